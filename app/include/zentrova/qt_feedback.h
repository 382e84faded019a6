#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

#include "zentrova/feedback.h"

class QWidget;

namespace zentrova {

class ProgressDialog;

// What the imports and the export show, drawn over the screen: the progress card, the alerts, and pauses
// through the event loop. Destroying it drops the steps still waiting for a pause.
class QtFeedback : public Feedback {
public:
    QtFeedback(QWidget* screen, std::function<bool()> isShown);
    ~QtFeedback() override;

    void showProgress(std::string_view title, std::string_view body, ProgressBody kind) override;
    void showCancellableProgress(std::string_view title, std::string_view body,
                                 std::function<void()> onCancel) override;
    void setProgressBody(std::string_view body) override;
    void closeProgress() override;
    void showDialog(const FeedbackDialog& dialog) override;
    void showDialogWithDetail(const FeedbackDialog& dialog, std::string_view detail) override;
    void pause(int milliseconds, std::function<void()> then) override;
    bool isScreenShown() const override { return _isShown(); }

private:
    QWidget* _screen;
    std::function<bool()> _isShown;
    QPointer<ProgressDialog> _progress;
    QObject _receiver;  // pauses end on it, so none ends once it is gone
};

}  // namespace zentrova
