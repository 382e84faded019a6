/*
 * Runs Workspace::exportToFile against a recording fake and checks the order of its steps, the
 * dialogs it ends in and what is left on disk. One FakeExportContext is passed for all three
 * collaborator arguments, so save dialogs, progress, pauses and the write land in a single steps
 * list whose order can be compared. A typical test sets the format through setExportSettings,
 * picks a target in a TempDir and exports rows from makeDataSource. The parameterised tests hold
 * for CSV, Excel and JSON alike; the plain ones cover special endings such as unknown formats, a
 * vanished screen and failed writes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "export_test_support.h"
#include "zentrova/workspace.h"

namespace zentrova {
namespace {

using ::testing::ElementsAre;
using testing::FakeExportContext;
using ::testing::HasSubstr;
using testing::makeDataSource;
using ::testing::StartsWith;

ExportSettings asFormat(ExportFormat format) {
    ExportSettings settings;
    settings.format = format;
    return settings;
}

// One row is enough to get past the "No Data" check, so the tests using it reach the save dialog.
std::shared_ptr<const GridRows> someRows() {
    return makeDataSource({"summary", "dtstart"}, {{"Stand-up", "2024-03-15 09:30"}});
}

// What differs between the formats in an otherwise identical run. saveStep is the fake's whole
// record of the save dialog, the title and the proposed file name joined by "|"; pause is the
// number expected in the "pause" step.
struct FormatCase {
    ExportFormat format;
    std::string saveStep;
    std::string progressMessage;
    int pause;
};

class ExportFlow : public ::testing::TestWithParam<FormatCase> {
protected:
    Workspace logic;
    FakeExportContext context;
    testing::TempDir dir;
    void SetUp() override { logic.setExportSettings(asFormat(GetParam().format)); }
};

// The steps are compared as a whole list, so an extra, missing or swapped step fails. Progress
// must be up before the pause and the work, and closed before the success dialog appears.
TEST_P(ExportFlow, SuccessShowsProgressThenThePath) {
    const FormatCase& c = GetParam();
    context.savePath = dir.file("chosen");
    logic.exportToFile(context, context, context, someRows());

    EXPECT_THAT(context.steps,
                ElementsAre(c.saveStep, "show Exporting...", "pause " + std::to_string(c.pause), "work",
                            "close", "show Export Successful"));
    EXPECT_THAT(context.progressBodies, ElementsAre(c.progressMessage));
    // The progress display is recorded in progressBodies and not in dialogs, which is why a
    // successful run leaves exactly one dialog here.
    ASSERT_EQ(context.dialogs.size(), 1u);
    const FeedbackDialog& success = context.dialogs[0];
    EXPECT_EQ(success.kind, FeedbackDialog::Kind::Success);
    EXPECT_EQ(success.content, "File exported to:\n" + dir.file("chosen"));
    EXPECT_THAT(success.buttons, ElementsAre("OK"));
    EXPECT_TRUE(success.dismissible);
    EXPECT_GT(std::filesystem::file_size(dir.file("chosen")), 0u);
}

TEST_P(ExportFlow, NoRowsShowsNoDataWithoutAskingForAFile) {
    logic.exportToFile(context, context, context, makeDataSource({}, {{}}));  // no active fields: no rows
    // A null source must be handled like one without rows. Both calls add a "show No Data" step
    // and no "save" step, so the check comes before the user is asked for a file.
    logic.exportToFile(context, context, context, nullptr);
    ASSERT_THAT(context.steps, ElementsAre("show No Data", "show No Data"));
    const FeedbackDialog& d = context.dialogs[0];
    EXPECT_EQ(d.kind, FeedbackDialog::Kind::Notice);
    EXPECT_EQ(d.content, "No events to export.");
    EXPECT_TRUE(d.buttons.empty());
    EXPECT_TRUE(d.dismissible);
}

TEST_P(ExportFlow, CancelledSaveOrGoneScreenDoNothing) {
    logic.exportToFile(context, context, context, someRows());  // dialog cancelled
    context.savePath = "";
    logic.exportToFile(context, context, context, someRows());
    // This time a path is chosen, so only the gone screen can stop the export. Its save dialog is
    // still recorded, which makes three steps for three calls.
    context.savePath = dir.file("never");
    context.screenShown = false;
    logic.exportToFile(context, context, context, someRows());
    EXPECT_EQ(context.steps.size(), 3u);  // the three save dialogs only
    EXPECT_TRUE(context.dialogs.empty());
    EXPECT_TRUE(dir.entries().empty());
}

TEST_P(ExportFlow, FailureClosesProgressAndNamesTheReason) {
    // The folder "missing" is never created, so opening the target fails only once the work has
    // begun. The progress display is therefore already up and has to be closed before the error is
    // shown.
    context.savePath = dir.file("missing/out");
    logic.exportToFile(context, context, context, someRows());
    EXPECT_THAT(context.steps,
                ElementsAre(GetParam().saveStep, "show Exporting...",
                            "pause " + std::to_string(GetParam().pause), "work", "close", "show Error"));
    const FeedbackDialog& error = context.dialogs.back();
    EXPECT_EQ(error.kind, FeedbackDialog::Kind::Error);
    EXPECT_EQ(error.content, "Failed to save:\nCannot create \"" + dir.file("missing/out") +
                                 "\": No such file or directory");
    EXPECT_THAT(error.buttons, ElementsAre("OK"));
    EXPECT_TRUE(error.dismissible);
}

// The label from kFormatChoices becomes the last part of each test's name. GoogleTest needs these
// names to be unique and made of letters, digits or underscores, so a label with a space would
// break this suite. Only the Excel case expects a pause other than 0, but the step is recorded for
// the other two as well.
INSTANTIATE_TEST_SUITE_P(
    Formats, ExportFlow,
    ::testing::Values(FormatCase{ExportFormat::Csv, "save Save CSV File|exported_calendar.csv",
                                 "Generating CSV...", 0},
                      FormatCase{ExportFormat::Excel, "save Save Excel File|exported_calendar.xlsx",
                                 "Generating Excel...\nPlease wait. This may take a while.", 2000},
                      FormatCase{ExportFormat::Json, "save Save JSON File|exported_calendar.json",
                                 "Generating JSON...", 0}),
    [](const auto& info) { return std::string(choiceFor(kFormatChoices, info.param.format).label); });

// A format no writer writes (only a cast makes one) ends in a dialog, not in a crash.
TEST(ExportDispatch, OtherFormatsAreNotImplemented) {
    Workspace logic;
    FakeExportContext context;
    logic.setExportSettings(asFormat(static_cast<ExportFormat>(99)));
    logic.exportToFile(context, context, context, someRows());
    // A single step means that neither a save dialog nor a progress display came before the
    // refusal.
    ASSERT_EQ(context.steps.size(), 1u);
    for (const FeedbackDialog& d : context.dialogs) {
        EXPECT_EQ(d.kind, FeedbackDialog::Kind::Error);  // nothing was written
        EXPECT_EQ(d.title, "Not Implemented");
        EXPECT_EQ(d.content, "Unsupported export format.");
        EXPECT_TRUE(d.buttons.empty());
        EXPECT_TRUE(d.dismissible);
    }
}

TEST(ExportDialogs, ProgressIsNotShownOnAGoneScreen) {
    Workspace logic;
    FakeExportContext context;
    context.screenShown = false;
    // The progress call checks the screen itself and leaves no step, while the error dialog below
    // is shown regardless. A caller that wants silence on a gone screen must check before calling
    // showExportErrorDialog.
    logic.showExportProgress(context, "x");
    logic.showExportErrorDialog(context, "boom");
    EXPECT_THAT(context.steps, ElementsAre("show Error"));
    ASSERT_EQ(context.dialogs.size(), 1u);
    EXPECT_EQ(context.dialogs[0].title, "Error");
    EXPECT_EQ(context.dialogs[0].content, "Failed to save:\nboom");
}

// The CSV writer alone stops quietly when the screen went away while it wrote; the file stays written.
TEST(ExportFlow, CsvStopsQuietlyWhenTheScreenIsGoneAfterWriting) {
    for (const ExportFormat format : {ExportFormat::Csv, ExportFormat::Json}) {
        Workspace logic;
        logic.setExportSettings(asFormat(format));
        FakeExportContext context;
        testing::TempDir dir;
        context.savePath = dir.file("out");
        // The screen goes away only after the work step, so the save dialog and the progress
        // display have already run normally. The hook stays installed for the second export below.
        context.afterWork = [&context] { context.screenShown = false; };
        logic.exportToFile(context, context, context, someRows());
        const std::string_view name = choiceFor(kFormatChoices, format).label;
        EXPECT_TRUE(std::filesystem::exists(dir.file("out"))) << name;
        // "work" as the last step means that CSV neither closes the progress display nor shows a
        // dialog, whereas JSON still reports its success.
        if (format == ExportFormat::Csv) {
            EXPECT_EQ(context.steps.back(), "work");
        } else {
            EXPECT_THAT(context.steps, ::testing::Contains("show Export Successful"));
        }

        // A failure that arrives while the screen is gone is not shown by the CSV writer either.
        context.steps.clear();
        // The hook has left the screen marked as gone. Without this reset the second export would
        // end after the save dialog and never reach the failing write.
        context.screenShown = true;
        context.savePath = dir.file("missing/out");
        logic.exportToFile(context, context, context, someRows());
        EXPECT_EQ(context.steps.back(), format == ExportFormat::Csv ? "work" : "show Error") << name;
    }
}

TEST(ExportFlow, EncoderFailureWritesNothing) {
    Workspace logic;
    ExportSettings settings;
    // Latin-1 has no euro sign, so the cell "5 €" below cannot be encoded. The directory must stay
    // empty afterwards, with neither a target nor a temporary file in it.
    settings.csv.encoding = TextEncoding::Latin1;
    logic.setExportSettings(settings);
    FakeExportContext context;
    testing::TempDir dir;
    context.savePath = dir.file("out.csv");
    logic.exportToFile(context, context, context, makeDataSource({"summary"}, {{"5 €"}}));
    ASSERT_EQ(context.dialogs.back().kind, FeedbackDialog::Kind::Error);
    EXPECT_THAT(context.dialogs.back().content, StartsWith("Failed to save:\n"));
    EXPECT_THAT(context.dialogs.back().content, HasSubstr("Contains invalid characters."));
    EXPECT_TRUE(dir.entries().empty());
}

// A cell longer than a workbook cell holds is cut and the export succeeds; the dialog says where and why.
TEST(ExportFlow, OverlongWorkbookCellIsCutWithANotice) {
    Workspace logic;
    logic.setExportSettings(asFormat(ExportFormat::Excel));
    FakeExportContext context;
    testing::TempDir dir;
    context.savePath = dir.file("out.xlsx");
    logic.exportToFile(
        context, context, context,
        makeDataSource({"summary", "description"},
                       {{"a", "b"}, {"c", std::string(40000, 'x')}, {"d", std::string(40000, 'y')}}));
    ASSERT_EQ(context.dialogs.back().kind, FeedbackDialog::Kind::Success);
    // The header is row 1 and {"a", "b"} is row 2, so the first cut cell is in row 3. Both
    // 40000-character descriptions exceed 32767, hence "2 cells", and the column goes by its
    // display name instead of its key.
    const std::string notice =
        "2 cells were cut to the 32767 characters a workbook cell holds (the first in row 3, column "
        "\"Description\"); CSV and JSON keep the full text.";
    EXPECT_EQ(context.dialogs.back().content, "File exported to:\n" + dir.file("out.xlsx") + "\n" + notice);
    EXPECT_EQ(context.dialogs.back().notice, notice);
}

// A failure after the temporary file was started leaves an existing target as it was, and no stray file.
TEST(ExportFlow, FailedWriteLeavesTheExistingTargetIntact) {
    Workspace logic;
    ExportSettings settings;
    settings.csv.encoding =
        TextEncoding::Ascii;  // the second row cannot be encoded: the first is already written
    logic.setExportSettings(settings);
    FakeExportContext context;
    testing::TempDir dir;
    testing::writeBytes(dir.file("out.csv"), "previous");
    context.savePath = dir.file("out.csv");
    // The 100000 characters of the first row encode as ASCII, but the é in the second does not, so
    // the error comes in the middle of the output.
    logic.exportToFile(context, context, context,
                       makeDataSource({"description"}, {{std::string(100000, 'x')}, {"Caf\xC3\xA9"}}));
    EXPECT_EQ(context.dialogs.back().kind, FeedbackDialog::Kind::Error);
    EXPECT_EQ(testing::readBytes(dir.file("out.csv")), "previous");
    // The listing shows that the temporary file was removed too, which the content check alone
    // would miss.
    EXPECT_THAT(dir.entries(), ElementsAre("out.csv"));
}

// The same for a target that cannot be written: an immutable file is refused before anything is written, even
// for root.
TEST(ExportFlow, UnreplaceableTargetIsLeftIntact) {
    testing::TempDir dir;
    const std::string target = dir.file("out.json");
    testing::writeBytes(target, "previous");
    // Setting the immutable flag needs privileges and a file system that supports it. Where the
    // command fails, the test is skipped because the target would be an ordinary writable file.
    if (std::system(("chattr +i '" + target + "' 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "chattr +i is not available here";
    }
    Workspace logic;
    logic.setExportSettings(asFormat(ExportFormat::Json));
    FakeExportContext context;
    context.savePath = target;
    // The flag is cleared right after this call and before the checks, because an immutable file
    // cannot be deleted when the directory is cleaned up.
    logic.exportToFile(context, context, context, someRows());
    (void)std::system(("chattr -i '" + target + "'").c_str());
    EXPECT_THAT(context.dialogs.back().content,
                StartsWith("Failed to save:\nCannot write \"" + target + "\": "));
    EXPECT_EQ(testing::readBytes(target), "previous");
    EXPECT_THAT(dir.entries(), ElementsAre("out.json"));
}

}  // namespace
}  // namespace zentrova
