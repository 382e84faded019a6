#include <QApplication>
#include <QFileInfo>
#include <QIcon>

#include "main_window.h"
#include "qt_display_geometry.h"
#include "qt_file_dialogs.h"
#include "qt_url_opener.h"
#include "zentrova/app_main.h"
#include "zentrova/curl_fetcher.h"
#include "zentrova/desktop_calendar_store.h"
#include "zentrova/home_screen.h"
#include "zentrova/qt_worker.h"
#include "zentrova/store_calendar_source.h"
#include "zentrova/zentrova.h"

// The arguments are calendar files (what a file manager's "Open With" passes).
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Lets the desktop match the window to its launcher entry (and its icon) under Wayland; on X11 the
    // installed icon theme supplies the window's icon.
    QGuiApplication::setDesktopFileName(ZENTROVA_APP_ID);
    QApplication::setWindowIcon(QIcon::fromTheme(ZENTROVA_APP_ID));
    zentrova::MainWindow window;
    zentrova::QtFileDialogs fileDialogs(&window);
    zentrova::QtDisplayGeometry displayGeometry;
    zentrova::QtUrlOpener urlOpener;
    // The store is read as a job of this worker, and the records come back through this thread's event loop,
    // so the window never waits for the desktop calendar. Declared before the source: it outlives the reads.
    zentrova::QtWorker storeWorker;
    zentrova::StoreCalendarSource calendarSource(zentrova::DesktopCalendarStore::opener(), storeWorker);
    // Links and calendar servers are read through libcurl, registered here as the store is.
    zentrova::CurlFetcher fetcher;
    const zentrova::PlatformServices services{&fileDialogs, &displayGeometry, &urlOpener,
                                              &window,      &calendarSource,  &fetcher};

    QStringList files;
    for (const QString& argument : QApplication::arguments().mid(1))
        files << QFileInfo(argument).absoluteFilePath();
    zentrova::Zentrova* root = zentrova::appMain(services, files);
    window.onClosing = [root] { root->homeScreen()->shutDown(); };
    const int status = application.exec();
    // The screen goes first, while the services it was given still exist; it waits for running work, and so
    // does the store's worker after it.
    delete window.takeCentralWidget();
    return status;
}
