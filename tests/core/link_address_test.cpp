#include <gtest/gtest.h>

#include "zentrova/caldav_client.h"
#include "zentrova/link_address.h"

namespace zentrova {
namespace {

TEST(LinkAddress, TypedAddressesAreMadeReadyOrRefused) {
    struct Case {
        const char* typed;
        const char* url;  // nullptr: refused
    };
    const Case cases[] = {
        {"webcal://example.org/cal/basic.ics", "https://example.org/cal/basic.ics"},
        {"WEBCAL://example.org/x.ics", "https://example.org/x.ics"},
        {"  https://example.org/x.ics \n", "https://example.org/x.ics"},
        {"example.org/dav/", "https://example.org/dav/"},
        {"webcal://example.org", "https://example.org/"},
        {"http://127.0.0.1:5232/", "http://127.0.0.1:5232/"},
        {"https://alice@example.org/dav/", "https://alice@example.org/dav/"},
        {"https://alice:secret@example.org/dav/", nullptr},
        {"ftp://example.org/x.ics", nullptr},
        {"file:///etc/passwd", nullptr},
        {"https:///x.ics", nullptr},
        {"https://example.org/a b.ics", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string error;
        const auto url = normalizeLink(c.typed, error);
        if (c.url) {
            EXPECT_EQ(url, std::optional<std::string>(c.url));
        } else {
            EXPECT_FALSE(url);
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(LinkAddress, NameIsTheLastSegmentDecoded) {
    EXPECT_EQ(linkName("https://example.org/cal/basic.ics?token=1"), "basic.ics");
    EXPECT_EQ(linkName("https://example.org/dav/alice/My%20Work/"), "My Work");
    EXPECT_EQ(linkName("https://alice@example.org/"), "example.org");
}

// What the log shows of a private address: no token of its path or query, no user.
TEST(LinkAddress, LogShowsNoSecretOfTheAddress) {
    EXPECT_EQ(linkForLog("https://alice@cal.example.org/ical/a1b2/private-9f8e7d/basic.ics?key=s3cret"),
              "https://cal.example.org/…/basic.ics");
    EXPECT_EQ(linkForLog("http://127.0.0.1:5232/"), "http://127.0.0.1:5232/");
}

TEST(DavReply, PropertiesAreReadByNamespaceWhateverThePrefix) {
    // Two servers' ways of writing the same: default namespace vs. prefixes, a property not found.
    const std::string reply = R"(<?xml version="1.0"?>
<multistatus xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav">
 <response><href>/dav/team/</href>
  <propstat><prop><resourcetype><collection/><C:calendar/></resourcetype><displayname> Work &amp; Co </displayname>
   <C:supported-calendar-component-set><C:comp name="VEVENT"/></C:supported-calendar-component-set></prop>
   <status>HTTP/1.1 200 OK</status></propstat>
  <propstat><prop><C:calendar-home-set/></prop><status>HTTP/1.1 404 Not Found</status></propstat>
 </response>
 <x:response xmlns:x="DAV:"><x:href>/dav/</x:href><x:propstat><x:prop>
   <x:current-user-principal><x:href>/principals/alice/</x:href></x:current-user-principal>
   <x:resourcetype><x:collection/></x:resourcetype><calendar xmlns="other:ns"/></x:prop>
  <x:status>HTTP/1.1 200 OK</x:status></x:propstat></x:response>
</multistatus>)";
    const std::vector<DavResponse> responses = parseDavMultistatus(reply);
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_EQ(responses[0].href, "/dav/team/");
    EXPECT_TRUE(responses[0].isCalendar);
    EXPECT_EQ(responses[0].displayName, "Work & Co");
    EXPECT_EQ(responses[0].components, std::vector<std::string>{"VEVENT"});
    EXPECT_TRUE(responses[0].homeHref.empty());
    EXPECT_FALSE(responses[1].isCalendar);
    EXPECT_TRUE(responses[1].isCollection);
    EXPECT_EQ(responses[1].principalHref, "/principals/alice/");
}

TEST(DavReply, ReplyThatIsNoMultistatusIsRefused) {
    for (const char* reply : {"<html><body>Login</body></html>", "<multistatus xmlns=\"DAV:\"><response>",
                              "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><x>&e;</x>"}) {
        SCOPED_TRACE(reply);
        EXPECT_THROW(parseDavMultistatus(reply), FetchError);
    }
}

TEST(DavReply, HrefsResolveAgainstTheirAddress) {
    EXPECT_EQ(resolveHref("https://h:8443/dav/?x=1", "/cal/team/"), "https://h:8443/cal/team/");
    EXPECT_EQ(resolveHref("https://h/dav/alice/", "team/"), "https://h/dav/alice/team/");
    EXPECT_EQ(resolveHref("https://h/dav/", "https://other/x/"), "https://other/x/");
}

TEST(DavReply, TimeRangeStampsAreUtc) {
    EXPECT_EQ(utcStamp(0), "19700101T000000Z");
    EXPECT_EQ(utcStamp(int64_t{1706742000} * 1000000), "20240131T230000Z");
}

}  // namespace
}  // namespace zentrova
