#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "zentrova/feedback.h"

namespace zentrova::testing {

// What a flow showed, as a list: "progress: Title / body", "body: text", "close", "error: Title / content"
// (likewise "success: " and "notice: "). Pauses end at once.
class RecordingFeedback : public Feedback {
public:
    std::vector<std::string> seen;
    bool shown = true;

    void showProgress(std::string_view title, std::string_view body, ProgressBody) override {
        seen.push_back("progress: " + std::string(title) + " / " + std::string(body));
    }
    void setProgressBody(std::string_view body) override { seen.push_back("body: " + std::string(body)); }
    void closeProgress() override { seen.push_back("close"); }
    void showDialog(const FeedbackDialog& dialog) override {
        static constexpr const char* kKinds[] = {"success: ", "error: ", "notice: "};
        seen.push_back(kKinds[static_cast<int>(dialog.kind)] + dialog.title + " / " + dialog.content);
    }
    void pause(int, std::function<void()> then) override { then(); }
    bool isScreenShown() const override { return shown; }
};

}  // namespace zentrova::testing
