/*
 * Runs the given export step and turns whatever it throws into a result carrying a message, so
 * callers see failures as values.
 */
#include "zentrova/export_error.h"

#include <exception>
#include <new>

namespace zentrova {

ExportResult captureExport(const std::function<void()>& write) noexcept {
    try {
        write();
        return {};
    } catch (const std::bad_alloc&) {
        return {"Not enough memory to generate the file.", {}};
    } catch (const std::exception& e) {
        return {e.what(), {}};
    } catch (...) {
        return {"Unknown error.", {}};
    }
}

}  // namespace zentrova
