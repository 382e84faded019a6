/*
 * Chooses the calendar store at build time: ZENTROVA_HAVE_EDS decides both the answer of
 * available() and the class the opener creates, so the two agree.
 */
#include "zentrova/desktop_calendar_store.h"

#include "zentrova/unavailable_calendar_store.h"
#ifdef ZENTROVA_HAVE_EDS
#include "zentrova/eds_calendar_store.h"
#endif

namespace zentrova {

bool DesktopCalendarStore::available() {
#ifdef ZENTROVA_HAVE_EDS
    return true;
#else
    return false;
#endif
}

CalendarStore::Opener DesktopCalendarStore::opener() {
    // Nothing is connected until the opener is called.
    return []() -> std::unique_ptr<CalendarStore> {
#ifdef ZENTROVA_HAVE_EDS
        return std::make_unique<EdsCalendarStore>();
#else
        return std::make_unique<UnavailableCalendarStore>(
            "this build has no desktop calendar store (built without libecal-2.0)");
#endif
    };
}

}  // namespace zentrova
