#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_fetcher.h"
#include "zentrova/link_import.h"

namespace zentrova {
namespace {

using ::testing::ElementsAre;
using testing::FakeFetcher;

FetchResponse multistatus(const std::string& responses) {
    return {207,
            "<d:multistatus xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\">" + responses +
                "</d:multistatus>",
            "application/xml"};
}

const std::string kOk = "<d:status>HTTP/1.1 200 OK</d:status>";

std::string collection(const std::string& href, const std::string& type, const std::string& name) {
    return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop><d:resourcetype><d:collection/>" +
           type + "</d:resourcetype><d:displayname>" + name + "</d:displayname></d:prop>" + kOk +
           "</d:propstat></d:response>";
}

// What the window and the command line both say about an address, looked at as each of them does.
TEST(LinkImport, ProbeTellsLinksServersAndFailuresInTheWindowsWords) {
    FakeFetcher f;
    // Not a server at all (PROPFIND not found): a link.
    // A server whose address is a calendar; and a calendar listing that also names another server.
    f.answers["PROPFIND https://dav.example.org/cal/office/"] =
        multistatus(collection("/cal/office/", "<c:calendar/>", "Work"));
    f.answers["PROPFIND https://dav.example.org/book/"] = multistatus(
        collection("/book/", "<e:addressbook xmlns:e=\"urn:ietf:params:xml:ns:carddav\"/>", "Contacts"));
    f.answers["PROPFIND https://dav.example.org/broken/"] = {207, "<d:multistatus", "application/xml"};
    f.answers["PROPFIND https://dav.example.org/e1"] = multistatus(
        "<d:response><d:href>/e1</d:href><d:propstat><d:prop><d:resourcetype/><d:getcontenttype>text/calendar"
        "</d:getcontenttype></d:prop>" +
        kOk + "</d:propstat></d:response>");
    f.answers["PROPFIND https://locked.example.org/"] = {401, "", ""};

    struct Case {
        std::string url;
        bool askFirst;
        Credentials credentials;
        LinkProbe::Kind kind;
        std::vector<std::string> calendars;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"https://example.org/feed", true, {}, LinkProbe::Kind::Link, {}, ""},
        {"https://dav.example.org/cal/office/", true, {}, LinkProbe::Kind::Server, {"Work"}, ""},
        {"https://dav.example.org/cal/office/", false, {}, LinkProbe::Kind::Server, {"Work"}, ""},
        // One event on a server is the link it is, asked first or not.
        {"https://dav.example.org/e1",
         true,
         {},
         LinkProbe::Kind::Link,
         {},
         "https://dav.example.org/e1 is one event: import it as a link."},
        {"https://dav.example.org/e1",
         false,
         {},
         LinkProbe::Kind::Link,
         {},
         "https://dav.example.org/e1 is one event: import it as a link."},
        // A broken answer: no server to the window's look; named as such when a server was expected.
        {"https://dav.example.org/broken/", true, {}, LinkProbe::Kind::Link, {}, ""},
        {"https://dav.example.org/broken/",
         false,
         {},
         LinkProbe::Kind::Failed,
         {},
         "This link could not be imported:\nhttps://dav.example.org/broken/ (The server's answer is not "
         "valid "
         "XML.)"},
        // Refused credentials are said; without credentials the address is still tried as a link.
        {"https://locked.example.org/",
         true,
         {"alice", "pw"},
         LinkProbe::Kind::Failed,
         {},
         "This link could not be imported:\nhttps://locked.example.org/ (The server answered 401 "
         "Unauthorized: "
         "check the user name and password.)"},
        {"https://locked.example.org/", true, {}, LinkProbe::Kind::Link, {}, ""},
    };
    for (const Case& c : cases) {
        const LinkProbe probe = LinkImport::probe(f, c.url, c.credentials, c.askFirst);
        EXPECT_EQ(probe.kind, c.kind) << c.url << " askFirst=" << c.askFirst;
        std::vector<std::string> names;
        for (const CalDavCalendar& calendar : probe.calendars) names.push_back(calendar.displayName);
        EXPECT_EQ(names, c.calendars) << c.url;
        EXPECT_EQ(probe.error, c.error) << c.url;
    }
    // An address book is said in one sentence about the address, without the link import's frame.
    const LinkProbe book = LinkImport::probe(f, "https://dav.example.org/book/", {}, true);
    EXPECT_EQ(book.kind, LinkProbe::Kind::Failed);
    EXPECT_EQ(book.error.find("This link could not be imported"), std::string::npos) << book.error;
    EXPECT_NE(book.error.find("https://dav.example.org/book/"), std::string::npos) << book.error;
}

TEST(LinkImport, WhatIsReadAtOnceAndWhatASourceIsCalled) {
    EXPECT_TRUE(LinkImport::readsAtOnce(" WebCal://example.org/feed", "https://example.org/feed"));
    EXPECT_TRUE(LinkImport::readsAtOnce("https://example.org/a.ICS?x=1", "https://example.org/a.ICS?x=1"));
    EXPECT_FALSE(LinkImport::readsAtOnce("https://example.org/a.ics/", "https://example.org/a.ics/"));
    EXPECT_FALSE(LinkImport::readsAtOnce("dav.example.org", "https://dav.example.org"));

    EXPECT_EQ(LinkImport::noCalendarsText("https://dav.example.org/", {}),
              "The server has no calendars of events at https://dav.example.org/.");
    EXPECT_EQ(LinkImport::noCalendarsText("https://dav.example.org/", {"One.", "Two."}),
              "The server has no calendars of events at https://dav.example.org/.\nOne.\nTwo.");

    FakeFetcher f;
    LinkImport import(f, {"alice", "pw"});
    import.addLink("https://example.org/team/basic.ics");
    import.addCalendar({"https://dav.example.org/cal/home/", "Home"}, 0, 1);
    std::vector<std::string> sources;
    for (const PickedFile& source : import.sources()) sources.push_back(source.name + " " + source.path);
    EXPECT_THAT(sources, ElementsAre("basic.ics https://example.org/team/basic.ics",
                                     "Home https://dav.example.org/cal/home/"));
}

}  // namespace
}  // namespace zentrova
