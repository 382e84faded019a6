#include "zentrova/c_locale_scope.h"

namespace zentrova {
namespace {

locale_t cLocale() {
    // Made once and never freed: every scope of every thread shares it.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

}  // namespace

CLocaleScope::CLocaleScope() : _previous(uselocale(cLocale())) {}

CLocaleScope::~CLocaleScope() {
    uselocale(_previous);
}

}  // namespace zentrova
