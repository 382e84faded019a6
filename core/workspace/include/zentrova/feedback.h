#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova {

// One modal alert as a flow wants it shown; the texts are the product's own.
struct FeedbackDialog {
    enum class Kind { Success, Error, Notice };
    Kind kind;
    std::string title;
    std::string content;
    std::vector<std::string> buttons;  // e.g. {"OK"}; none for a notice
    bool dismissible = true;           // closes on a click outside
    std::string notice;  // success only: what the reader should know (also the content's last line)
};

// The error card of an import from the desktop calendar when its store cannot be reached.
inline constexpr std::string_view kCalendarStoreUnavailableText =
    "The desktop calendar is not running or not installed (Evolution Data Server). Install or start GNOME "
    "Calendar or Evolution, then try again.";

// How much room the progress card's body needs.
enum class ProgressBody {
    Short,      // a line or two that stay as they are
    FileNames,  // changes while the card is up and names the file being read
};

// What the import and export flows show the user while they run and when they end, on the screen (or on the
// command line, or in a test). Called on the caller's thread only.
class Feedback {
public:
    virtual ~Feedback() = default;
    // Opens the progress card without waiting for it: not dismissible, no buttons, a spinning indicator with
    // `body` below it.
    virtual void showProgress(std::string_view title, std::string_view body, ProgressBody kind) = 0;
    // The same with a Cancel button that calls `onCancel` (the card stays until closeProgress()). Where no
    // one could press it (the command line, most tests) it is the plain card.
    virtual void showCancellableProgress(
        std::string_view title, std::string_view body,
        std::function<void()> onCancel) {  // NOLINT(performance-unnecessary-value-param): a screen keeps it
        (void)onCancel;
        showProgress(title, body, ProgressBody::Short);
    }
    // Replaces the body of the open progress card.
    virtual void setProgressBody(std::string_view body) = 0;
    // Closes the progress card.
    virtual void closeProgress() = 0;
    // Shows an alert and returns without waiting for it.
    virtual void showDialog(const FeedbackDialog& dialog) = 0;
    // The same with a technical reason under the content, in smaller type where there is type; elsewhere it
    // is the content's last line.
    virtual void showDialogWithDetail(const FeedbackDialog& dialog, std::string_view detail) {
        FeedbackDialog withDetail = dialog;
        withDetail.content += "\n";
        withDetail.content += detail;
        showDialog(withDetail);
    }
    // Lets a dialog appear before going on: calls `then` after the pause (0: after one turn of the event
    // loop). A screen calls it later from its event loop; the command-line tool and tests call it at once.
    virtual void pause(int milliseconds, std::function<void()> then) = 0;
    // Whether the screen that started the flow is still shown.
    virtual bool isScreenShown() const = 0;
};

// The card of work that runs on a worker and may be cancelled: it appears only when the work has run for
// more than a moment (a quick step shows nothing), with Cancel. The work reads cancelled() from any thread;
// the rest is called on the caller's thread. The feedback must outlive it.
class CancellableProgress {
public:
    static std::shared_ptr<CancellableProgress> start(Feedback& feedback, std::string title,
                                                      std::string body) {
        auto progress = std::shared_ptr<CancellableProgress>(new CancellableProgress(feedback));
        constexpr int kQuietMilliseconds = 300;
        feedback.pause(kQuietMilliseconds, [progress, title = std::move(title), body = std::move(body)] {
            if (progress->_finished) return;
            progress->_shown = true;
            progress->_feedback.showCancellableProgress(title, body,
                                                        [progress] { progress->_cancelled = true; });
        });
        return progress;
    }
    bool cancelled() const { return _cancelled; }
    const std::atomic<bool>& cancelFlag() const { return _cancelled; }
    // Replaces the card's text while it is up.
    void setBody(std::string_view body) {
        if (_shown && !_finished) _feedback.setProgressBody(body);
    }
    // The work is done (or failed): the card goes, or never comes.
    void finish() {
        if (_finished) return;
        _finished = true;
        if (_shown) _feedback.closeProgress();
    }

private:
    explicit CancellableProgress(Feedback& feedback) : _feedback(feedback) {}
    Feedback& _feedback;
    std::atomic<bool> _cancelled{false};
    bool _shown = false;
    bool _finished = false;
};

}  // namespace zentrova
