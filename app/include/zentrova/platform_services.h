#pragma once

namespace zentrova {

class CalendarChannel;
class DisplayGeometry;
class FileDialogs;
class UrlOpener;
class WindowControl;

// What the host registers for the application: none of these is owned here, all outlive the window.
struct PlatformServices {
    FileDialogs* fileDialogs = nullptr;
    DisplayGeometry* displayGeometry = nullptr;
    UrlOpener* urlOpener = nullptr;
    WindowControl* windowControl = nullptr;
    // The other end of "Import from Calendar App"; without it the request gets the not-implemented reply.
    CalendarChannel* calendarChannel = nullptr;
};

}  // namespace zentrova
