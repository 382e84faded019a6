// Answers a calendar server should not give, from a scripted server on 127.0.0.1 (hostile_server.py): the
// password stays with the server it was typed for, nothing local is read, and a cut or partial answer is
// never taken as whole.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "file_test_support.h"
#include "server_process.h"
#include "zentrova/caldav_client.h"
#include "zentrova/curl_fetcher.h"
#include "zentrova/date_time.h"
#include "zentrova/link_reader.h"
#include "zentrova/workspace.h"

namespace zentrova {
namespace {

using testing::ServerProcess;
using testing::TempDir;

class HostileServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir;
        const std::string cert = dir->file("cert.pem"), key = dir->file("key.pem");
        const std::string make =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
            "-addext subjectAltName=IP:127.0.0.1 -keyout " +
            key + " -out " + cert + " >" + dir->file("openssl.log") + " 2>&1";
        if (std::system(make.c_str()) != 0) return;
        // The calendar a file: href names; nothing may read it.
        testing::writeBytes(
            dir->file("secret.ics"),
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:s\r\nDTSTART:20250105T100000Z\r\n"
            "SUMMARY:Secret event\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        port = testing::freeLoopbackPort();
        otherPort = testing::freeLoopbackPort();
        tlsPort = testing::freeLoopbackPort();
        server = new ServerProcess;
        server->start(
            {"python3", ZENTROVA_HOSTILE_SERVER, std::to_string(port), std::to_string(otherPort),
             std::to_string(tlsPort), cert, key, dir->file("requests.log"), dir->file("secret.ics")},
            port, dir->file("server.log"));
        caFile = cert;
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
        delete dir;
        dir = nullptr;
    }
    // The tests need python3 and openssl, which scripts/install-deps.sh installs: without them they fail.
    void SetUp() override {
        ASSERT_FALSE(caFile.empty()) << "openssl or python3 missing, or the server did not start";
    }

    static std::string url(const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    static Credentials alice() { return {"alice", "secret"}; }
    static CurlFetcher fetcher() {
        CurlFetcher::Settings settings;
        settings.caFile = caFile;
        settings.connectTimeoutSeconds = 60;
        settings.timeoutSeconds = 120;
        settings.stallSeconds = 2;  // the server that stalls holds on for 30 s
        return CurlFetcher(settings);
    }

    // What an import of a server's calendars (or of one link) gave.
    struct Outcome {
        std::string error;                   // discovery failed
        std::vector<std::string> refused;    // calendars not fetched
        std::vector<std::string> failures;   // sources not imported
        std::vector<std::string> summaries;  // of the imported events, sorted
        size_t events = 0;
    };
    static Outcome import(const std::string& path, bool server) {
        Outcome outcome;
        CurlFetcher f = fetcher();
        LinkReader reader(f, alice());
        std::vector<PickedFile> sources;
        if (server) {
            try {
                for (const CalDavCalendar& c :
                     CalDavClient(f, alice()).discover(url(path), &outcome.refused)) {
                    reader.addCalendar(c.url, utcMicrosFromCivil({2024, 1, 1, 0, 0, 0, 0}),
                                       utcMicrosFromCivil({2026, 1, 1, 0, 0, 0, 0}), c.displayName);
                    sources.push_back({c.displayName, c.url});
                }
            } catch (const FetchError& e) {
                outcome.error = e.what();
                return outcome;
            }
        } else {
            sources.push_back({"link", url(path)});
        }
        Workspace workspace;
        InlineWorker worker;
        IcsImportResult result;
        workspace.importSources(sources, reader, worker, {}, {},
                                [&result](IcsImportResult r) { result = std::move(r); });
        for (const auto& failure : result.failures) outcome.failures.push_back(failure.reason);
        outcome.events = workspace.importedEvents().size();
        if (outcome.events < 10) {
            for (size_t i = 0; i < outcome.events; ++i)
                outcome.summaries.emplace_back(workspace.importedEvents()[i].find("summary")->asText());
        }
        std::sort(outcome.summaries.begin(), outcome.summaries.end());
        return outcome;
    }
    // The requests the other server received with an Authorization header.
    static std::vector<std::string> passwordsToOtherServer() {
        std::ifstream log(dir->file("requests.log"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(log, line);) {
            if (line.rfind(std::to_string(otherPort) + " ", 0) == 0 &&
                line.find(" AUTH") != std::string::npos)
                lines.push_back(line);
        }
        return lines;
    }

    static TempDir* dir;
    static ServerProcess* server;
    static int port;
    static int otherPort;
    static int tlsPort;
    static std::string caFile;
};

TempDir* HostileServerTest::dir = nullptr;
ServerProcess* HostileServerTest::server = nullptr;
int HostileServerTest::port = 0;
int HostileServerTest::otherPort = 0;
int HostileServerTest::tlsPort = 0;
std::string HostileServerTest::caFile;

TEST_F(HostileServerTest, MisbehavioursAreToldAndNothingWrongIsImported) {
    const std::string other = std::to_string(otherPort);
    struct Case {
        const char* path;
        bool server;  // a CalDAV address, else a link
        std::string error;
        std::vector<std::string> refused;
        std::string failure;
        std::vector<std::string> summaries;
        size_t events;
    };
    const Case cases[] = {
        // Absolute hrefs to another port, by number and by name: only the calendar of this server is read.
        {"/abs/",
         true,
         "",
         {"The calendar \u201COther port\u201D is on another server (http://127.0.0.1:" + other +
              ") and was not fetched.",
          "The calendar \u201COther name\u201D is on another server (http://localhost:" + other +
              ") and was not fetched."},
         "",
         {"Local event"},
         1},
        {"/elsewhere/",
         true,
         url("/elsewhere/") + " redirected to another server (http://localhost:" + other +
             "); the password was not sent there.",
         {},
         "",
         {},
         0},
        {"/abs-home/",
         true,
         "The calendar home is on another server (http://localhost:" + other + ") and was not fetched.",
         {},
         "",
         {},
         0},
        // A file: href and an unknown scheme never reach a reader.
        {"/file-href/",
         true,
         "",
         {"The calendar \u201CLocal file\u201D is on another server (file:) and was not fetched.",
          "The calendar \u201COdd scheme\u201D is on another server (xyz:) and was not fetched."},
         "",
         {},
         0},
        {"/partial/",
         true,
         "",
         {},
         "The server returned only part of Limited (507 Insufficient Storage); nothing of it was imported.",
         {},
         0},
        // One calendar-data of 33,401 events (11 MB), above libxml2's default limit for a text (10 MB).
        {"/huge/", true, "", {}, "", {}, 33401},
        {"/contacts/", true, url("/contacts/") + " is an address book, not a calendar.", {}, "", {}, 0},
        {"/inbox/", true, url("/inbox/") + " is a mailbox of invitations, not a calendar.", {}, "", {}, 0},
        {"/broken/", true, "", {}, "The server's answer is not valid XML.", {}, 0},
        {"/one-event", true, url("/one-event") + " is one event: import it as a link.", {}, "", {}, 0},
        // http -> https of the same host is followed, the password with it.
        {"/upgrade/cal/", true, "", {}, "", {"Upgraded event"}, 1},
        {"/upgrade/whole.ics", false, "", {}, "", {"First", "Second"}, 2},
        {"/whole.ics", false, "", {}, "", {"First", "Second"}, 2},
        // A body cut inside its second event, with and without Content-Length.
        {"/cut-open.ics",
         false,
         "",
         {},
         "The download was cut off inside an event; nothing of it was imported.",
         {},
         0},
        {"/cut-short.ics",
         false,
         "",
         {},
         "The download was cut off inside an event; nothing of it was imported.",
         {},
         0},
        {"/stall.ics", false, "", {}, "The server stopped sending (no data for 2 s).", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Outcome got = import(c.path, c.server);
        EXPECT_EQ(got.error, c.error);
        EXPECT_EQ(got.refused, c.refused);
        EXPECT_EQ(got.failures.empty() ? "" : got.failures.front(), c.failure);
        EXPECT_EQ(got.summaries, c.summaries);
        EXPECT_EQ(got.events, c.events);
    }
    // The other server never saw the password.
    EXPECT_EQ(passwordsToOtherServer(), std::vector<std::string>{});
}

#ifdef ZENTROVA_EXPORT_BINARY
// What the command line shows of addresses: no password, no token; exit 2 for what was not read.
TEST_F(HostileServerTest, CommandLineShowsNoSecretAndFailsWhatItDidNotRead) {
    const std::string tool = ZENTROVA_EXPORT_BINARY;
    const std::string report = dir->file("report.json");
    const std::string withPassword =
        testing::commandOutput(tool + " -o - http://bob:Hunter2pw@127.0.0.1:" + std::to_string(port) +
                               "/cal.ics 2>&1; echo status=$?");
    EXPECT_NE(withPassword.find("http://bob:***@127.0.0.1:"), std::string::npos) << withPassword;
    const std::string tokens = testing::commandOutput(
        tool + " --report " + report + " -o - '" + url("/404?token=SECRETTOKEN") + "' " +
        url("/calendar/0123456789abcdef0123/x.ics") + " " + url("/whole.ics") + " 2>&1; echo status=$?");
    EXPECT_NE(tokens.find("/404?token=***: The server answered 404"), std::string::npos) << tokens;
    EXPECT_NE(tokens.find("/calendar/***/x.ics"), std::string::npos) << tokens;
    // An http:// link is said to be unencrypted, with no password too.
    EXPECT_NE(tokens.find("is not encrypted (http://)"), std::string::npos) << tokens;
    EXPECT_NE(tokens.find("status=2"), std::string::npos) << tokens;
    const std::string written = testing::readBytes(report);
    EXPECT_NE(written.find("token=***"), std::string::npos) << written;
    for (const std::string& text : {withPassword, tokens, written}) {
        EXPECT_EQ(text.find("Hunter2pw"), std::string::npos) << text;
        EXPECT_EQ(text.find("SECRETTOKEN"), std::string::npos) << text;
        EXPECT_EQ(text.find("0123456789abcdef0123"), std::string::npos) << text;
    }

    // A file: href in a listing: said, exit 2, and the local calendar it names is not read.
    const std::string base = " --user alice --password-env PW -o - ";
    const std::string fileHref = testing::commandOutput("PW=secret " + tool + base + "--caldav " +
                                                        url("/file-href/") + " 2>&1; echo status=$?");
    // In the window's words: no calendar here, then the one kept elsewhere.
    EXPECT_NE(
        fileHref.find("zentrova-export: The server has no calendars of events at " + url("/file-href/") +
                      ".\nzentrova-export: The calendar \u201CLocal file\u201D is on another server (file:)"),
        std::string::npos)
        << fileHref;
    EXPECT_EQ(fileHref.find("Secret event"), std::string::npos) << fileHref;
    EXPECT_NE(fileHref.find("status=2"), std::string::npos) << fileHref;

    // Listing the calendars asks for no events.
    testing::writeBytes(dir->file("requests.log"), "");
    const std::string listed = testing::commandOutput(
        "PW=secret " + tool + base + "--list-calendars --caldav " + url("/abs/") + " 2>/dev/null");
    EXPECT_EQ(listed, "Local\n");
    const std::string requests = testing::readBytes(dir->file("requests.log"));
    EXPECT_EQ(requests.find("REPORT /abs/home/local/"), std::string::npos) << requests;

    // libxml2 prints nothing of a broken answer.
    const std::string broken = testing::commandOutput("PW=secret " + tool + base + "--caldav " +
                                                      url("/broken/") + " 2>&1; echo status=$?");
    EXPECT_NE(broken.find("The server's answer is not valid XML."), std::string::npos) << broken;
    EXPECT_EQ(broken.find("Private lunch"), std::string::npos) << broken;
    EXPECT_NE(broken.find("status=2"), std::string::npos) << broken;

    // --caldav names a server: one event's address is told and nothing of it is imported.
    const std::string oneEvent = testing::commandOutput("PW=secret " + tool + base + "--caldav " +
                                                        url("/one-event") + " 2>&1; echo status=$?");
    EXPECT_NE(
        oneEvent.find("zentrova-export: " + url("/one-event") + " is one event: import it as a link.\n"),
        std::string::npos)
        << oneEvent;
    EXPECT_NE(oneEvent.find("status=2"), std::string::npos) << oneEvent;

    // A cut download fails the run.
    const std::string cut =
        testing::commandOutput(tool + " -o - " + url("/cut-open.ics") + " 2>&1; echo status=$?");
    EXPECT_NE(cut.find("cut off inside an event"), std::string::npos) << cut;
    EXPECT_NE(cut.find("status=2"), std::string::npos) << cut;
    EXPECT_EQ(passwordsToOtherServer(), std::vector<std::string>{});
}
#endif

}  // namespace
}  // namespace zentrova
