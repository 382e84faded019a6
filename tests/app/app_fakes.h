/*
 * Stands in for the platform services a screen needs: tests set the answers beforehand and
 * afterwards look at what was asked. The dialogs, the link opener and the window are plain state
 * here, with nothing real behind them. FakeServices holds one of each and hands out plain
 * pointers, so it must outlive the screen built on them.
 */
#pragma once

#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "fake_fetcher.h"
#include "zentrova/display_geometry.h"
#include "zentrova/file_dialogs.h"
#include "zentrova/platform_services.h"
#include "zentrova/url_opener.h"
#include "zentrova/window_control.h"

namespace zentrova::testing {

// Answers the open and save dialogs with what the test queued, and records the titles asked for.
class FakeFileDialogs : public FileDialogs {
public:
    std::deque<QStringList> openAnswers;
    QString saveAnswer;
    QStringList saveRequests;      // "title|suggested name"
    std::function<void()> onOpen;  // runs while the open dialog would be up

    QStringList openIcsFiles() override {
        // The hook runs before an answer is taken, so a test can look at the screen as it stands
        // while the dialog would be open.
        if (onOpen) onOpen();
        // An empty queue gives no files, as a cancelled dialog does; otherwise each call uses up
        // one queued answer.
        if (openAnswers.empty()) return {};
        QStringList answer = openAnswers.front();
        openAnswers.pop_front();
        return answer;
    }
    QString saveFile(const QString& title, const QString& suggestedName) override {
        saveRequests << title + "|" + suggestedName;
        return saveAnswer;
    }
};

class FakeDisplayGeometry : public DisplayGeometry {
public:
    DisplayInfo primary{{1920, 1080}, QRect(0, 0, 1920, 1080)};
    DisplayInfo primaryDisplay() const override { return primary; }
    std::vector<DisplayInfo> displays() const override { return {primary}; }
    QPoint pointerPosition() const override { return {10, 10}; }
};

class FakeUrlOpener : public UrlOpener {
public:
    bool handlerExists = false;
    bool opens = true;  // false: the handler is there but fails to start
    QList<QUrl> opened;
    bool canOpen(const QUrl&) override { return handlerExists; }
    bool open(const QUrl& url) override {
        // A failed start is not recorded, so the list holds only links that were opened.
        if (!opens) return false;
        opened << url;
        return true;
    }
};

class FakeWindowControl : public WindowControl {
public:
    QSize current{800, 600};
    QPoint position;
    bool maximized = false;
    QRect frame;  // the last area asked to be covered
    void setContent(QWidget*) override {}
    void makeNormal() override { maximized = false; }
    QSize size() const override { return current; }
    void resize(QSize size) override { current = size; }
    void move(QPoint topLeft) override { position = topLeft; }
    void setMinimumSize(QSize) override {}
    void showAndFocus() override {}
    void minimize() override {}
    void maximize() override { maximized = true; }
    bool isMaximized() const override { return maximized; }
    // Covering an area ends the maximised state, so a test finds a normal window afterwards.
    void setFrameGeometry(QRect area) override {
        maximized = false;
        frame = area;
    }
    void close() override {}
};

struct FakeServices {
    FakeFileDialogs files;
    FakeDisplayGeometry displays;
    FakeUrlOpener urls;
    FakeWindowControl window;
    FakeFetcher fetcher;
    PlatformServices services() { return {&files, &displays, &urls, &window, nullptr, &fetcher}; }
};

}  // namespace zentrova::testing
