/*
 * Checks how WebDAV and CalDAV replies become DavResponse values, how the hrefs in them become
 * full addresses and how UTC stamps are written. The replies are literal texts given straight to
 * the parser, so no server is needed. A multistatus gives one entry for each response element, in
 * document order; a text that cannot be read as one ends in a FetchError.
 */
#include <gtest/gtest.h>

#include "zentrova/caldav_client.h"

namespace zentrova {
namespace {

// Both responses use the DAV: namespace, one as the default and one through the prefix x. The
// second also holds an element called calendar from another namespace, which must not make it a
// calendar. The home set stands empty under a 404 status, so no home address is expected.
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
    // The entity is decoded and the spaces around the name are trimmed.
    EXPECT_EQ(responses[0].displayName, "Work & Co");
    EXPECT_EQ(responses[0].components, std::vector<std::string>{"VEVENT"});
    EXPECT_TRUE(responses[0].homeHref.empty());
    EXPECT_FALSE(responses[1].isCalendar);
    EXPECT_TRUE(responses[1].isCollection);
    EXPECT_EQ(responses[1].principalHref, "/principals/alice/");
}

// Three ways to fail: well-formed markup with another root, a multistatus that is cut off, and a
// document that declares an external entity.
TEST(DavReply, ReplyThatIsNoMultistatusIsRefused) {
    for (const char* reply : {"<html><body>Login</body></html>", "<multistatus xmlns=\"DAV:\"><response>",
                              "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><x>&e;</x>"}) {
        SCOPED_TRACE(reply);
        EXPECT_THROW(parseDavMultistatus(reply), FetchError);
    }
}

TEST(DavReply, HrefsResolveAgainstTheirAddress) {
    const std::pair<const char*, const char*> cases[] = {
        {"/cal/team/", "https://h:8443/cal/team/"},
        {"team/", "https://h:8443/dav/team/"},
        {"../other/", "https://h:8443/other/"},
        {"/a/./b/../c/", "https://h:8443/a/c/"},
        {"?y=2", "https://h:8443/dav/?y=2"},
        {"//other:1/x/", "https://other:1/x/"},
        {"https://other/x/", "https://other/x/"},
        // Another scheme stays another scheme, with or without "//": never a path on this server.
        {"file:/etc/passwd", "file:/etc/passwd"},
        {"file:///etc/passwd", "file:///etc/passwd"},
        {"xyz://h/cal/", "xyz://h/cal/"},
    };
    // The base path is /dav/, and its query x=1 is not carried over. "../other/" climbs out of
    // /dav/, and "/a/./b/../c/" shrinks to /a/c/. Host and port stay unless the href names its
    // own.
    for (const auto& [href, resolved] : cases)
        EXPECT_EQ(resolveHref("https://h:8443/dav/?x=1", href), resolved) << href;
}

// The status of a response itself, as a server that limits its results gives it.
TEST(DavReply, StatusOfTheResponseIsRead) {
    const std::vector<DavResponse> responses = parseDavMultistatus(
        R"(<d:multistatus xmlns:d="DAV:"><d:response><d:href>/cal/</d:href>)"
        R"(<d:status>HTTP/1.1 507 Insufficient Storage</d:status></d:response></d:multistatus>)");
    ASSERT_EQ(responses.size(), 1u);
    // This status stands directly in the response, with no propstat around it. The number is read
    // from it, and the text drops the HTTP version.
    EXPECT_EQ(responses[0].status, 507);
    EXPECT_EQ(responses[0].statusText, "507 Insufficient Storage");
}

// A calendar of many events is one text far above libxml2's default limit of 10 MB; a broken reply is
// refused without libxml2 printing lines of it.
TEST(DavReply, LargeCalendarDataIsReadAndErrorsPrintNothing) {
    // 11,000,000 characters exceed the limit whether a megabyte is counted as 1000 * 1000 or 1024
    // * 1024 bytes.
    const std::string data(11 * 1000 * 1000, 'x');
    const std::vector<DavResponse> responses = parseDavMultistatus(
        R"(<d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav"><d:response><d:href>/a</d:href>)"
        R"(<d:propstat><d:prop><c:calendar-data>)" +
        data +
        R"(</c:calendar-data></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>)"
        R"(</d:multistatus>)");
    ASSERT_EQ(responses.size(), 1u);
    // Sizes are compared instead of texts, so a failure does not print millions of characters.
    EXPECT_EQ(responses[0].calendarData.size(), data.size());
    ::testing::internal::CaptureStderr();
    // The response element is never closed, so parsing fails in the middle of event text, just
    // what libxml2 would quote in its message.
    EXPECT_THROW(
        parseDavMultistatus("<d:multistatus xmlns:d=\"DAV:\"><d:response>SUMMARY:Private</d:multistatus>"),
        FetchError);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(DavReply, TimeRangeStampsAreUtc) {
    EXPECT_EQ(utcStamp(0), "19700101T000000Z");
    // Takes microseconds. One hour before midnight UTC, this instant is already 1 February in
    // Berlin, so a conversion in local time would show another day.
    EXPECT_EQ(utcStamp(int64_t{1706742000} * 1000000), "20240131T230000Z");
}

}  // namespace
}  // namespace zentrova
