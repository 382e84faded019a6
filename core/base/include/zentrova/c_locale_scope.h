#pragma once

#include <locale.h>

namespace zentrova {

// Puts the calling thread in the "C" locale for the scope's lifetime. The C libraries behind the core read
// the process locale, which a desktop session sets to the user's language: libxlsxwriter prints numbers with
// printf (a decimal comma in de_DE breaks every number cell) and libical compares names with strcasecmp (the
// dotless i of tr_TR breaks "begin:vtimezone"). Per thread, so a worker's scope never changes another thread.
class CLocaleScope {
public:
    CLocaleScope();
    ~CLocaleScope();
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t _previous;
};

}  // namespace zentrova
