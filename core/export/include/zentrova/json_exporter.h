#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "zentrova/export_error.h"
#include "zentrova/export_options.h"
#include "zentrova/grid_rows.h"

namespace zentrova {

// Writes the grid's rows as a JSON array with one object per row: field keys as member names, cell texts as
// string values, UTF-8 without byte-order mark.
class JsonExporter {
public:
    // Generates and writes the file (replacing it atomically); never throws.
    static ExportResult exportFile(const GridRows& dataSource, const JsonOptions& options,
                                   const std::string& path);
    // The same; throws ExportError.
    static void writeFile(const GridRows& dataSource, const JsonOptions& options, const std::string& path);
    // Receives the bytes of a document in order, a piece at a time.
    using Sink = std::function<void(std::string_view bytes)>;
    // Generates the document into a sink (standard output, a pipe); exceptions of the sink pass through.
    // Rows are formatted and written `blockRows` at a time.
    static void writeTo(const GridRows& dataSource, const JsonOptions& options, const Sink& sink,
                        size_t blockRows = kExportBlockRows);
    // The whole document.
    static std::string generate(const GridRows& dataSource, const JsonOptions& options,
                                size_t blockRows = kExportBlockRows);
};

}  // namespace zentrova
