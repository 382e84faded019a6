// Links read from a local HTTPS server whose throwaway certificate is the client's only trusted authority.
#include <gtest/gtest.h>

#include <atomic>

#include "file_test_support.h"
#include "server_process.h"
#include "zentrova/curl_fetcher.h"
#include "zentrova/link_reader.h"
#include "zentrova/workspace.h"

namespace zentrova {
namespace {

using testing::ServerProcess;
using testing::TempDir;

constexpr const char* kCalendar =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nX-WR-CALNAME:Team\r\n"
    "BEGIN:VEVENT\r\nUID:a\r\nDTSTART:20250105T100000Z\r\nDTEND:20250105T110000Z\r\nSUMMARY:One\r\nEND:"
    "VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:b\r\nDTSTART:20250106T100000Z\r\nDTEND:20250106T110000Z\r\nSUMMARY:Two\r\nEND:"
    "VEVENT\r\n"
    "END:VCALENDAR\r\n";

class HttpsLinkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!testing::onPath("openssl") || !testing::onPath("python3")) return;
        dir = new TempDir;
        const std::string cert = dir->file("cert.pem"), key = dir->file("key.pem");
        const std::string make =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
            "-addext subjectAltName=IP:127.0.0.1 -keyout " +
            key + " -out " + cert + " >" + dir->file("openssl.log") + " 2>&1";
        if (std::system(make.c_str()) != 0) return;
        testing::writeBytes(dir->file("basic.ics"), kCalendar);
        port = testing::freeLoopbackPort();
        server = new ServerProcess;
        server->start(
            {"python3", ZENTROVA_HTTPS_SERVER, std::to_string(port), cert, key, dir->file("basic.ics")}, port,
            dir->file("server.log"));
        caFile = cert;
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
        delete dir;
        dir = nullptr;
    }
    // openssl and python3 come from scripts/install-deps.sh: without them the tests fail.
    void SetUp() override {
        ASSERT_FALSE(caFile.empty()) << "openssl or python3 missing, or the test server did not start";
    }

    static std::string url(const std::string& path) {
        return "https://127.0.0.1:" + std::to_string(port) + path;
    }
    static FetchRequest get(const std::string& path) {
        FetchRequest request;
        request.url = url(path);
        return request;
    }
    static CurlFetcher fetcher() {
        CurlFetcher::Settings settings;
        settings.caFile = caFile;
        settings.connectTimeoutSeconds = 60;
        settings.timeoutSeconds = 120;
        return CurlFetcher(settings);
    }
    // The text the link's download fails with; empty when it gave a calendar.
    static std::string failureOf(const std::string& path) {
        CurlFetcher f = fetcher();
        try {
            auto body = f.open(get(path), kMaxInputBytes, nullptr, {});
            char buffer[4096];
            while (body->read(buffer, sizeof buffer) > 0) {
            }
            return {};
        } catch (const FetchError& e) {
            return e.what();
        }
    }

    static TempDir* dir;
    static ServerProcess* server;
    static int port;
    static std::string caFile;
};

TempDir* HttpsLinkTest::dir = nullptr;
ServerProcess* HttpsLinkTest::server = nullptr;
int HttpsLinkTest::port = 0;
std::string HttpsLinkTest::caFile;

// A link goes through the file import: records, the calendar's own name, and the link's segment in the
// result as a file's name would be.
TEST_F(HttpsLinkTest, LinkImportsLikeAFile) {
    for (const char* path : {"/basic.ics", "/redirect-https"}) {
        SCOPED_TRACE(path);
        CurlFetcher f = fetcher();
        LinkReader reader(f, {});
        Workspace workspace;
        InlineWorker worker;
        IcsImportResult result;
        workspace.importSources({{"basic.ics", url(path)}}, reader, worker, {}, {},
                                [&result](IcsImportResult r) { result = std::move(r); });
        ASSERT_TRUE(result.failures.empty()) << result.failures.front().reason;
        EXPECT_EQ(result.recordsImported, 2u);
        EXPECT_EQ(workspace.allCalendars().items(), std::vector<std::string>{"Team"});
    }
}

TEST_F(HttpsLinkTest, RefusedLinksSayWhy) {
    struct Case {
        const char* path;
        const char* failure;
    };
    const Case cases[] = {
        {"/redirect-http", "to an address that is not https://; the redirect was not followed."},
        {"/huge.ics", "larger than the 2147483648 bytes that can be read"},
        {"/page.html", "The address did not give a calendar: the server sent something else (text/html)."},
        {"/missing.ics", "The server answered 404 Not Found: check the address."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_NE(failureOf(c.path).find(c.failure), std::string::npos) << failureOf(c.path);
    }
}

// The huge body is refused from its headers: nothing of it is taken.
TEST_F(HttpsLinkTest, DeclaredLengthAboveTheCapReadsNothing) {
    CurlFetcher f = fetcher();
    std::atomic<uint64_t> received{0};
    EXPECT_THROW(f.open(get("/huge.ics"), kMaxInputBytes, nullptr,
                        [&received](uint64_t bytes, uint64_t) { received = bytes; }),
                 FetchError);
    EXPECT_EQ(received.load(), 0u);
}

TEST_F(HttpsLinkTest, CertificateNotTrustedIsRefused) {
    CurlFetcher system;  // the system's store does not know the throwaway authority
    try {
        system.open(get("/basic.ics"), kMaxInputBytes, nullptr, {});
        FAIL() << "an untrusted certificate was accepted";
    } catch (const FetchError& e) {
        EXPECT_NE(std::string(e.what()).find("The secure connection to 127.0.0.1 could not be made"),
                  std::string::npos)
            << e.what();
    }
}

#ifdef ZENTROVA_EXPORT_BINARY
// The command line reads a link where a file goes, with the system's authorities only: the throwaway one is
// unknown to it, so the link is refused like an unreadable file, not read unchecked.
TEST_F(HttpsLinkTest, CommandLineChecksTheCertificate) {
    const std::string out = testing::commandOutput(std::string(ZENTROVA_EXPORT_BINARY) + " -o - " +
                                                   url("/basic.ics") + " 2>&1; echo status=$?");
    EXPECT_NE(out.find("zentrova-export: cannot read " + url("/basic.ics") +
                       ": The secure connection to 127.0.0.1 could not be made"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("status=2"), std::string::npos) << out;
}
#endif

// Cancel stops a body that never ends; the import lists the link with the reason and keeps nothing of it.
TEST_F(HttpsLinkTest, CancelStopsASlowBody) {
    CurlFetcher f = fetcher();
    LinkReader reader(f, {});
    std::atomic<bool> cancel{false};
    reader.setCancelFlag(&cancel);
    reader.setProgress([&cancel](const std::string&, uint64_t received, uint64_t) {
        if (received > 0) cancel = true;
    });
    Workspace workspace;
    InlineWorker worker;
    IcsImportResult result;
    workspace.importSources({{"slow.ics", url("/slow.ics")}}, reader, worker, {}, {},
                            [&result](IcsImportResult r) { result = std::move(r); });
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures.front().reason, "The download was cancelled.");
    EXPECT_TRUE(workspace.importedEvents().empty());
}

}  // namespace
}  // namespace zentrova
