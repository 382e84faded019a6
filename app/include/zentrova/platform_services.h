#pragma once

namespace zentrova {

class CalendarSource;
class DisplayGeometry;
class Fetcher;
class FileDialogs;
class UrlOpener;
class WindowControl;

// What the host registers for the application: none of these is owned here, all outlive the window.
struct PlatformServices {
    FileDialogs* fileDialogs = nullptr;
    DisplayGeometry* displayGeometry = nullptr;
    UrlOpener* urlOpener = nullptr;
    WindowControl* windowControl = nullptr;
    // Where "Import from Calendar App" reads; without it the import fails with a reason.
    CalendarSource* calendarSource = nullptr;
    // Where "Import from Link…" downloads; without it every link fails with a reason.
    Fetcher* fetcher = nullptr;
};

}  // namespace zentrova
