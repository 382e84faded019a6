// The window's exports write the same bytes whatever the process locale: a desktop session in German or
// French sets it (QApplication calls setlocale(LC_ALL, "")), and nothing written to a file may follow it.
#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <map>

#include "app_fakes.h"
#include "file_test_support.h"
#include "test_support.h"
#include "zentrova/home_screen.h"
#include "zentrova/log.h"
#include "zentrova/overlay_dialog.h"
#include "zentrova/summary_view.h"
#include "zentrova/view_switch.h"

using namespace zentrova;

namespace {

const QString kFixtures = QStringLiteral(ZENTROVA_FIXTURES "/app/");

// A file's parts: the file itself, or each part of a workbook but the one that holds the time it was made.
using Parts = std::map<std::string, std::string>;

// Returns a map from part name to bytes, so that a mismatch can be reported by part. A plain file
// becomes a single entry named "file". A workbook is listed first and then unpacked one part at a
// time, so the comparison sees uncompressed contents.
Parts partsOf(const QString& path, bool workbook) {
    const std::string file = path.toStdString();
    if (!workbook) return {{"file", testing::readBytes(file)}};
    Parts parts;
    std::string names = testing::commandOutput("unzip -Z1 '" + file + "'");
    for (size_t at = 0; at < names.size();) {
        const size_t end = names.find('\n', at);
        // For a last name with no newline after it, end is npos; substr cuts the huge length down
        // to what is left, and the next line moves past the end to stop the loop.
        const std::string name = names.substr(at, end - at);
        at = end == std::string::npos ? names.size() : end + 1;
        if (name.empty() || name == "docProps/core.xml") continue;
        std::string pattern;  // unzip reads "[" as a wildcard
        // For example, "[Content_Types].xml" is asked for as "[[]Content_Types].xml", a set
        // holding only the bracket, which matches the name literally.
        for (char c : name) pattern += c == '[' ? std::string("[[]") : std::string(1, c);
        parts[name] = testing::commandOutput("unzip -p '" + file + "' '" + pattern + "'");
        if (parts[name].empty()) parts.erase(name);  // compared by count below, so a lost part fails
    }
    return parts;
}

}  // namespace

// One window and one import serve all data rows, so the view and the choices a row leaves behind
// are still there for the next row. The test therefore checks the current view before it switches.
class ProcessLocaleTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::FakeServices> _fakes;
    std::unique_ptr<HomeScreen> _screen;
    QTemporaryDir _dir;
    // Numbers the output files 1, 2, 3 and so on, so no export can be mistaken for one an earlier
    // call left in the folder.
    int _exports = 0;

    template <class W>
    W* named(const QString& name) {
        for (W* widget : _screen->findChildren<W*>()) {
            if (widget->accessibleName() == name) return widget;
        }
        return nullptr;
    }
    // QVERIFY2 returns only from this helper: after a failure here the calling test still runs on.
    void choose(const QString& comboName, const QString& text) {
        QComboBox* box = named<QComboBox>(comboName);
        QVERIFY2(box, qPrintable(comboName));
        const int index = box->findText(text);
        QVERIFY2(index >= 0, qPrintable(text));
        // Choosing the current entry again emits no change signal, so a wait for a new summary
        // would time out.
        if (box->currentIndex() == index) return;
        QSignalSpy shown(_screen->summaryView(), &SummaryView::summaryShown);
        box->setCurrentIndex(index);
        // Only the Summary view is waited for. The spy exists before the change, so a summary
        // shown during the call itself counts too.
        if (_screen->currentView() == HomeScreen::View::Summary) {
            QVERIFY(shown.count() > 0 || shown.wait(5000));
            QTRY_VERIFY(!_screen->summaryView()->isComputing());
        }
    }
    // Exports what is shown as `format` and returns the written parts.
    Parts exportParts(const QString& format) {
        // Each way to fail gives an empty map, which callers must check before comparing.
        QComboBox* formats = named<QComboBox>("Export Format");
        if (!formats) return {};
        formats->setCurrentIndex(formats->findText(format));
        const QString path = _dir.filePath(QString::number(++_exports));
        _fakes->files.saveAnswer = path;
        QSignalSpy finished(_screen.get(), &HomeScreen::exportFinished);
        for (QPushButton* b : _screen->findChildren<QPushButton*>()) {
            if (b->text() == "Export") b->click();
        }
        // The count is looked at first because wait() only notices a signal emitted after it
        // starts.
        if (finished.count() == 0 && !finished.wait(10000)) return {};
        OverlayDialog* dialog = OverlayDialog::topmost(_screen.get());
        if (!dialog || dialog->title() != "Export Successful") return {};
        // A dialog left open would still be there when the next export looks for the topmost one.
        dialog->dismiss();
        return partsOf(path, format == "Excel");
    }

private slots:
    void initTestCase() {
        setLogSink([](std::string_view) {});
        QVERIFY(_dir.isValid());
        _fakes = std::make_unique<testing::FakeServices>();
        _screen = std::make_unique<HomeScreen>(_fakes->services());
        _screen->resize(1600, 1000);
        _screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(_screen.get()));
        _fakes->files.openAnswers.push_back({kFixtures + "work.ics", kFixtures + "home.ics"});
        QSignalSpy finished(_screen.get(), &HomeScreen::importFinished);
        _screen->importFromIcsFiles();
        QVERIFY(finished.count() == 1 || finished.wait(5000));
    }
    void cleanupTestCase() {
        // The window was built from the services of the fakes, so it goes first.
        _screen.reset();
        _fakes.reset();
    }

    void exportsAreTheSameInEveryLocale_data() {
        QTest::addColumn<bool>("summary");
        QTest::addColumn<QString>("format");
        for (const bool summary : {false, true}) {
            for (const char* format : {"CSV", "JSON", "Excel"}) {
                QTest::addRow("%s, %s", summary ? "summary by calendar" : "events", format)
                    << summary << QString(format);
            }
        }
    }
    void exportsAreTheSameInEveryLocale() {
        QFETCH(bool, summary);
        QFETCH(QString, format);
        const HomeScreen::View view = summary ? HomeScreen::View::Summary : HomeScreen::View::Events;
        if (_screen->currentView() != view) {
            QSignalSpy shown(_screen->summaryView(), &SummaryView::summaryShown);
            _screen->viewSwitch()->segment(summary ? 1 : 0)->click();
            if (summary) QVERIFY(shown.count() > 0 || shown.wait(5000));
            QTRY_VERIFY(!_screen->summaryView()->isComputing());
        }
        if (summary) {
            // Not by week: the week's first day follows the locale on purpose.
            choose("Group by", "Calendar");
            choose("then by", "Nothing");
        }
        // The reference is taken before the loop sets up any test locale.
        const Parts expected = exportParts(format);
        QVERIFY(!expected.empty());
        for (const char* name : testing::kTestLocales) {
            const testing::ProcessLocale locale(name);
            QVERIFY2(locale.available(),
                     qPrintable(QString(name) + " is missing: scripts/install-deps.sh generates it"));
            const Parts written = exportParts(format);
            QVERIFY2(!written.empty(), name);
            for (const auto& [part, bytes] : expected) {
                QVERIFY2(written.count(part), qPrintable(QString("%1: no %2").arg(name, part.c_str())));
                QVERIFY2(written.at(part) == bytes,
                         qPrintable(QString("%1: %2 differs:\n%3")
                                        .arg(name, part.c_str(), written.at(part).substr(0, 600).c_str())));
            }
            // The loop above finds parts that are lost or changed; equal counts also rule out
            // additional ones.
            QCOMPARE(written.size(), expected.size());
        }
    }
};

QTEST_MAIN(ProcessLocaleTest)
#include "process_locale_test.moc"
