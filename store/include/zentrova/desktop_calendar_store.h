#pragma once

#include "zentrova/calendar_store.h"

namespace zentrova {

// The desktop's calendar store: Evolution Data Server when this build has it, otherwise a store that
// refuses with a reason.
class DesktopCalendarStore {
public:
    static bool available();
    static CalendarStore::Opener opener();
};

}  // namespace zentrova
