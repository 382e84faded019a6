// CalDAV against a real server: Radicale on 127.0.0.1 with a folder of its own and one htpasswd user, seeded
// through CalDAV itself.
#include <gtest/gtest.h>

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

// A complete calendar around a single one-hour event, as each PUT stores one event under its own
// address. The start is a UTC time such as 20250105T100000Z. There is no calendar name in it, so a
// name seen after an import comes from elsewhere.
std::string event(const std::string& uid, const std::string& start, const std::string& summary) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:" + uid +
           "\r\nDTSTAMP:20250101T000000Z\r\nDTSTART:" + start + "\r\nDURATION:PT1H\r\nSUMMARY:" + summary +
           "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// The name goes into the XML as it is and must already be escaped: "Home &amp; Garden" is stored
// as "Home & Garden". The component says what the calendar may hold, VEVENT for events or VTODO
// for tasks.
std::string mkcalendar(const std::string& name, const std::string& component) {
    return R"(<?xml version="1.0"?><c:mkcalendar xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav">)"
           "<d:set><d:prop><d:displayname>" +
           name + "</d:displayname><c:supported-calendar-component-set><c:comp name=\"" + component +
           "\"/></c:supported-calendar-component-set></d:prop></d:set></c:mkcalendar>";
}

// Midnight UTC at the start of the day, the form in which the ranges of the imports are given.
int64_t utc(int year, int month, int day) {
    return utcMicrosFromCivil({year, month, day, 0, 0, 0, 0});
}

// Generous: a loaded machine answers slowly.
CurlFetcher::Settings serverSettings() {
    CurlFetcher::Settings s;
    s.connectTimeoutSeconds = 60;
    s.timeoutSeconds = 120;
    return s;
}

class CalDavServerTest : public ::testing::Test {
protected:
    // Runs once before the tests of the suite: writes the configuration, starts the server,
    // creates the calendars and then the events. Any early return or exception leaves `ready`
    // false, which SetUp turns into a failure of each test. The tests only read from the server,
    // so they can share it in any order.
    static void SetUpTestSuite() {
        if (!testing::onPath("radicale")) return;
        dir = new TempDir;
        // Chosen before the configuration is written, since the server's settings and every
        // address made by url() must name the same port.
        port = testing::freeLoopbackPort();
        // Radicale 3.1 reads the htpasswd file's encryption from its configuration; plain text is enough
        // here.
        testing::writeBytes(dir->file("users"), "alice:secret\n");
        // With owner_only rights a user reaches only the collections below the user's own name,
        // which is why all the addresses here begin with /alice/.
        testing::writeBytes(
            dir->file("config"),
            "[server]\nhosts = 127.0.0.1:" + std::to_string(port) +
                "\n[auth]\ntype = htpasswd\nhtpasswd_filename = " + dir->file("users") +
                "\nhtpasswd_encryption = plain\n[storage]\nfilesystem_folder = " + dir->file("collections") +
                "\n[rights]\ntype = owner_only\n"
                "[logging]\nlevel = warning\n");
        server = new ServerProcess;
        server->start({"radicale", "--config", dir->file("config")}, port, dir->file("radicale.log"));
        CurlFetcher fetcher(settings());
        // Sends one request as alice. Creating a calendar or an event is answered with 201, or 204
        // when there is no content to return; any other status stops the seeding with an exception
        // instead of leaving a test to fail later on missing data.
        auto send = [&fetcher](const std::string& method, const std::string& path, const std::string& body,
                               const char* type) {
            FetchRequest request{url(path), method, {std::string("Content-Type: ") + type}, body, alice()};
            const long status = fetcher.fetch(request, 1 << 20).status;
            if (status != 201 && status != 204) throw std::runtime_error(method + " " + path + " failed");
        };
        // The calendars come before the events, because a PUT needs its collection to exist. The
        // one for tasks is there to be left out by the discovery.
        send("MKCALENDAR", "/alice/office/", mkcalendar("Work", "VEVENT"), "application/xml");
        send("MKCALENDAR", "/alice/home/", mkcalendar("Home &amp; Garden", "VEVENT"), "application/xml");
        send("MKCALENDAR", "/alice/tasks/", mkcalendar("Tasks", "VTODO"), "application/xml");
        send("PUT", "/alice/office/standup.ics", event("standup", "20250105T100000Z", "Standup"),
             "text/calendar");
        // Each calendar of events gets one event inside the range of the import tests, 2024 to
        // 2026, and one outside it: 1980 here and 2040 in the other. A range ignored at either end
        // therefore shows up as an extra event.
        send("PUT", "/alice/office/old.ics", event("old", "19800601T100000Z", "Old meeting"),
             "text/calendar");
        send("PUT", "/alice/home/dentist.ics", event("dentist", "20250301T080000Z", "Dentist"),
             "text/calendar");
        send("PUT", "/alice/home/far.ics", event("far", "20400101T080000Z", "Far away"), "text/calendar");
        // Set last, so that it stands for a server that is running and fully seeded.
        ready = true;
    }
    static void TearDownTestSuite() {
        // The server goes before the folder, as its configuration, its log and its collections are
        // in there. Both pointers are still null when the suite never started, and deleting null
        // does nothing.
        delete server;
        server = nullptr;
        delete dir;
        dir = nullptr;
    }
    // Radicale comes from scripts/install-deps.sh: without it the tests fail.
    void SetUp() override { ASSERT_TRUE(ready) << "radicale is not installed or did not start"; }

    // The path must begin with a slash. The port is 0 until SetUpTestSuite has run.
    static std::string url(const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    // Must match the line written to the users file.
    static Credentials alice() { return {"alice", "secret"}; }
    static CurlFetcher::Settings settings() { return serverSettings(); }

    // Static, because googletest makes a new fixture object for each test while the server
    // outlives them all.
    static TempDir* dir;
    static ServerProcess* server;
    static int port;
    static bool ready;
};

TempDir* CalDavServerTest::dir = nullptr;
ServerProcess* CalDavServerTest::server = nullptr;
int CalDavServerTest::port = 0;
bool CalDavServerTest::ready = false;

// From the server, the user's principal or one calendar: the calendars of events with their own names (the
// calendar of tasks is left out).
TEST_F(CalDavServerTest, DiscoversCalendarsFromAnyStartingPoint) {
    // The expected names are listed in sorted order, since the found ones are sorted before they
    // are compared.
    struct Case {
        const char* path;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"/", {"Home & Garden", "Work"}},
        {"/alice/", {"Home & Garden", "Work"}},
        {"/alice/office/", {"Work"}},
    };
    CurlFetcher fetcher(settings());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<std::string> names;
        for (const CalDavCalendar& calendar : CalDavClient(fetcher, alice()).discover(url(c.path))) {
            names.push_back(calendar.displayName);
            // rfind with position 0 looks only at the beginning, so this checks that the address
            // is absolute, with scheme, host and port, and lies below the user's own folder.
            EXPECT_EQ(calendar.url.rfind(url("/alice/"), 0), 0u) << calendar.url;
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names);
    }
}

// Each calendar is one source of the import, named by the server, holding only the events of the range.
TEST_F(CalDavServerTest, ImportsTheEventsOfTheRangeOneCalendarPerCollection) {
    CurlFetcher fetcher(settings());
    LinkReader reader(fetcher, alice());
    std::vector<PickedFile> sources;
    for (const CalDavCalendar& calendar : CalDavClient(fetcher, alice()).discover(url("/"))) {
        // The reader has to know the calendar and its range before the import asks for it; the
        // source below carries the same address, which ties the two together.
        reader.addCalendar(calendar.url, utc(2024, 1, 1), utc(2026, 1, 1));
        sources.push_back({calendar.displayName, calendar.url});
    }
    Workspace workspace;
    // The result is read as soon as importSources returns, so the work has to be done within that
    // call. A worker that finished later would leave an empty result here.
    InlineWorker worker;
    IcsImportResult result;
    workspace.importSources(sources, reader, worker, {}, {},
                            [&result](IcsImportResult r) { result = std::move(r); });
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    ASSERT_TRUE(result.failures.empty()) << result.failures.front().reason;
    std::vector<std::string> seen;
    for (size_t i = 0; i < workspace.importedEvents().size(); ++i) {
        const EventRecord& record = workspace.importedEvents()[i];
        seen.push_back(std::string(record.find("x-wr-calname")->asText()) + ": " +
                       std::string(record.find("summary")->asText()));
    }
    std::sort(seen.begin(), seen.end());
    // "Old meeting" of 1980 and "Far away" of 2040 lie outside the range and must be missing, and
    // each event must carry the name of its own calendar.
    EXPECT_EQ(seen, (std::vector<std::string>{"Home & Garden: Dentist", "Work: Standup"}));
}

TEST_F(CalDavServerTest, WrongPasswordAndMissingCalendarAreNamed) {
    CurlFetcher fetcher(settings());
    // Discovery reports a refusal by throwing. FAIL leaves the test when nothing is thrown, and an
    // exception of another type is not caught here and fails the test as well.
    try {
        CalDavClient(fetcher, {"alice", "wrong"}).discover(url("/"));
        FAIL() << "a wrong password was accepted";
    } catch (const FetchError& e) {
        EXPECT_STREQ(e.what(), "The server answered 401 Unauthorized: check the user name and password.");
    }
    LinkReader reader(fetcher, alice());
    // Discovery would never name a calendar that doesn't exist, so its address is given to the
    // reader by hand. Here the error doesn't arrive as an exception but as an entry among the
    // failures of the import.
    reader.addCalendar(url("/alice/missing/"), utc(2024, 1, 1), utc(2026, 1, 1));
    Workspace workspace;
    InlineWorker worker;
    IcsImportResult result;
    workspace.importSources({{"missing", url("/alice/missing/")}}, reader, worker, {}, {},
                            [&result](IcsImportResult r) { result = std::move(r); });
    // An assertion rather than an expectation, as front() below needs an entry.
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures.front().reason, "The server answered 404 Not Found: check the address.");
}

// A second server whose discovery and XML differ: the root is no collection, names come in other prefixes,
// the calendar home is found through the principal alone, and an address book sits beside the calendar.
class XandikosTest : public ::testing::Test {
protected:
    // The server is started with a default calendar and address book and without users, so nothing
    // is created before the events and no request carries credentials. As in the other suite,
    // `ready` is set only after both events were accepted.
    static void SetUpTestSuite() {
        if (!testing::onPath("xandikos")) return;
        dir = new TempDir;
        port = testing::freeLoopbackPort();
        server = new ServerProcess;
        server->start({"xandikos", "-d", dir->file("data"), "--defaults", "-l", "127.0.0.1", "-p",
                       std::to_string(port)},
                      port, dir->file("xandikos.log"));
        CurlFetcher fetcher(serverSettings());
        // The first of each pair is both the UID and the file name, so "standup" is stored as
        // /user/calendars/calendar/standup.ics, an address that a later test uses.
        for (const auto& [name, body] :
             {std::pair{"standup", event("standup", "20250105T100000Z", "Standup")},
              std::pair{"old", event("old", "19800601T100000Z", "Old meeting")}}) {
            FetchRequest request{url(std::string("/user/calendars/calendar/") + name + ".ics"),
                                 "PUT",
                                 {"Content-Type: text/calendar"},
                                 body,
                                 {}};
            const long status = fetcher.fetch(request, 1 << 20).status;
            if (status != 201 && status != 204)
                throw std::runtime_error(std::string("PUT ") + name + " failed");
        }
        ready = true;
    }
    static void TearDownTestSuite() {
        // Stopped before its folder is deleted, as its data and log are in there.
        delete server;
        server = nullptr;
        delete dir;
        dir = nullptr;
    }
    // Xandikos comes from scripts/install-deps.sh: without it the tests fail.
    void SetUp() override { ASSERT_TRUE(ready) << "xandikos is not installed or did not start"; }
    static std::string url(const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    static TempDir* dir;
    static ServerProcess* server;
    static int port;
    static bool ready;
};

TempDir* XandikosTest::dir = nullptr;
ServerProcess* XandikosTest::server = nullptr;
int XandikosTest::port = 0;
bool XandikosTest::ready = false;

TEST_F(XandikosTest, DiscoversAndImportsItsCalendarFromAnyStartingPoint) {
    CurlFetcher fetcher(serverSettings());
    // The root, the user's principal, the calendar home and the calendar itself must all lead to
    // the same single calendar.
    for (const char* path : {"/", "/user/", "/user/calendars/", "/user/calendars/calendar/"}) {
        SCOPED_TRACE(path);
        const std::vector<CalDavCalendar> calendars = CalDavClient(fetcher, {}).discover(url(path));
        // A count of two would mean that the address book had been taken for a calendar.
        ASSERT_EQ(calendars.size(), 1u);
        EXPECT_EQ(calendars.front().displayName, "calendar");
        EXPECT_EQ(calendars.front().url, url("/user/calendars/calendar/"));
    }
    LinkReader reader(fetcher, {});
    reader.addCalendar(url("/user/calendars/calendar/"), utc(2024, 1, 1), utc(2026, 1, 1), "calendar");
    Workspace workspace;
    InlineWorker worker;
    IcsImportResult result;
    workspace.importSources({{"calendar", url("/user/calendars/calendar/")}}, reader, worker, {}, {},
                            [&result](IcsImportResult r) { result = std::move(r); });
    ASSERT_TRUE(result.failures.empty()) << result.failures.front().reason;
    // Two events are stored, but the one of 1980 is before the range, so only "Standup" may
    // arrive.
    ASSERT_EQ(workspace.importedEvents().size(), 1u);
    EXPECT_EQ(workspace.importedEvents()[0].find("summary")->asText(), "Standup");
}

// Neither the address book nor one event's address imports every calendar of the user.
TEST_F(XandikosTest, AddressBookAndOneEventAreNoCalendar) {
    CurlFetcher fetcher(serverSettings());
    // Each text is only the end of the message, which begins with the full address; that holds the
    // port and is known only at run time.
    const std::pair<std::string, std::string> cases[] = {
        {"/user/contacts/addressbook/", " is an address book, not a calendar."},
        {"/user/calendars/calendar/standup.ics", " is one event: import it as a link."},
    };
    for (const auto& [path, told] : cases) {
        SCOPED_TRACE(path);
        try {
            CalDavClient(fetcher, {}).discover(url(path));
            // Unlike FAIL this doesn't leave the test, so the second address is still tried.
            ADD_FAILURE() << "calendars were found";
        } catch (const NotACalendarError& e) {
            EXPECT_EQ(e.what(), url(path) + told);
        }
    }
}

#ifdef ZENTROVA_EXPORT_BINARY
// The command line: the password from standard input or from a variable, never from an argument.
TEST_F(CalDavServerTest, CommandLineExportsAServersCalendars) {
    const std::string tool = ZENTROVA_EXPORT_BINARY;
    // The leading and trailing spaces keep the options apart when this is joined between the
    // program and the password option. "-o -" sends the export to standard output, where
    // commandOutput can read it.
    const std::string base =
        " --caldav " + url("/") + " --user alice --start 2024-01-01 --end 2025-12-31 -o - ";
    // The doubled backslash reaches the shell as \n, which printf turns into the line feed that
    // ends the password.
    const std::string all =
        testing::commandOutput("printf 'secret\\n' | " + tool + base + "--password-stdin");
    EXPECT_NE(all.find("\"Work\",\"Standup\""), std::string::npos) << all;
    EXPECT_NE(all.find("\"Home & Garden\",\"Dentist\""), std::string::npos) << all;
    EXPECT_EQ(all.find("Old meeting"), std::string::npos) << all;
    // The variable is set for this one command, and the argument holds only its name. Choosing
    // "Work" must leave out "Dentist", which is in the other calendar and within the range.
    const std::string one = testing::commandOutput("CALDAV_SECRET=secret " + tool + base +
                                                   "--password-env CALDAV_SECRET --calendars Work");
    EXPECT_NE(one.find("Standup"), std::string::npos) << one;
    EXPECT_EQ(one.find("Dentist"), std::string::npos) << one;
    // The refusal is written to standard error, so that is joined to the output being read.
    const std::string refused =
        testing::commandOutput("printf 'nope\\n' | " + tool + base + "--password-stdin 2>&1");
    // The message must name the address that was asked for and give the same reason as the
    // client's own exception, up to the end of the line.
    EXPECT_NE(refused.find("zentrova-export: This link could not be imported: " + url("/") +
                           " (The server answered 401 Unauthorized: check the user name and password.)\n"),
              std::string::npos)
        << refused;
}
#endif

}  // namespace
}  // namespace zentrova
