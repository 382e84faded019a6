#pragma once

#include <functional>
#include <string_view>

#include "zentrova/feedback.h"

namespace zentrova {

// A flow's feedback without a screen (the command line, benchmarks): nothing to draw, nothing to wait for,
// and the screen that started the flow is always there. Override what is worth telling.
class QuietFeedback : public Feedback {
public:
    void showProgress(std::string_view, std::string_view, ProgressBody) override {}
    void setProgressBody(std::string_view) override {}
    void closeProgress() override {}
    void showDialog(const FeedbackDialog&) override {}
    void pause(int, std::function<void()> then) override { then(); }
    bool isScreenShown() const override { return true; }
};

}  // namespace zentrova
