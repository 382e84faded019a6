#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "file_test_support.h"
#include "test_support.h"
#include "zentrova/export_context.h"
#include "zentrova/feedback.h"
#include "zentrova/grid_rows.h"
#include "zentrova/worker.h"

namespace zentrova::testing {

// Grid rows whose cells are exactly the given texts (records of texts, raw output).
inline std::shared_ptr<const GridRows> makeDataSource(const std::vector<std::string>& columns,
                                                      const std::vector<std::vector<std::string>>& rows) {
    // The rows point to the records: the source keeps them alive.
    auto records = std::make_shared<std::vector<EventRecord>>();
    for (const auto& row : rows) {
        RecordBuilder builder;
        for (size_t i = 0; i < columns.size() && i < row.size(); ++i) builder.text(columns[i], row[i]);
        records->push_back(builder.build());
    }
    auto gridRows = std::make_shared<std::vector<GridRow>>();
    for (const EventRecord& r : *records) gridRows->emplace_back(&r);
    std::vector<FieldKey> keys;
    for (const auto& c : columns) keys.push_back(FieldKey::intern(c));
    return std::make_shared<GridRows>(std::move(gridRows), keys, false,
                                      std::vector<std::shared_ptr<const void>>{records});
}

// Records what an export asks of the screen and of its worker, in one list in order. It stands for all three
// ports an export needs: exportToFile(context, context, context, rows).
class FakeExportContext : public ExportContext, public Feedback, public Worker {
public:
    std::optional<std::string> savePath;  // what the save dialog answers
    bool screenShown = true;
    // Runs after the file has been written (or has failed), before the flow goes on.
    std::function<void()> afterWork;

    std::vector<std::string> steps;  // "save Title|name", "show Title", "pause 2000", "close", "work"
    std::vector<std::string> progressBodies;
    std::vector<FeedbackDialog> dialogs;

    std::optional<std::string> saveFilePath(std::string_view title, std::string_view suggested) override {
        steps.push_back("save " + std::string(title) + "|" + std::string(suggested));
        return savePath;
    }
    void showProgress(std::string_view title, std::string_view body, ProgressBody) override {
        steps.push_back("show " + std::string(title));
        progressBodies.emplace_back(body);
    }
    void setProgressBody(std::string_view body) override { progressBodies.emplace_back(body); }
    void closeProgress() override { steps.push_back("close"); }
    void showDialog(const FeedbackDialog& dialog) override {
        steps.push_back("show " + dialog.title);
        dialogs.push_back(dialog);
    }
    void pause(int milliseconds, std::function<void()> then) override {
        steps.push_back("pause " + std::to_string(milliseconds));
        then();
    }
    bool isScreenShown() const override { return screenShown; }
    void run(std::function<void()> job, std::function<void()> done) override {
        steps.push_back("work");
        job();
        if (afterWork) afterWork();
        done();
    }
    void post(std::function<void()> task) override { task(); }
};

}  // namespace zentrova::testing
