#include <gtest/gtest.h>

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

// What messages, the log and the report show of an address: no password, no query value, no long segment
// (the tokens of private links), so that two feeds stay apart and no secret shows.
TEST(LinkAddress, ShownAddressHoldsNoSecret) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://bob:Hunter2pw@host/cal.ics", "http://bob:***@host/cal.ics"},
        {"https://host/calendar/0123456789abcdef0123/basic.ics?token=SECRET&x=",
         "https://host/calendar/***/basic.ics?token=***&x="},
        {"https://alice@cal.example.org/ical/private-9f8e7d/basic.ics?s3cret#frag",
         "https://alice@cal.example.org/ical/private-9f8e7d/basic.ics?***#***"},
        {"http://127.0.0.1:5232/", "http://127.0.0.1:5232/"},
        {"/home/alice/calendars/a-long-file-name-here.ics",
         "/home/alice/calendars/a-long-file-name-here.ics"},
    };
    for (const auto& [url, shown] : cases) EXPECT_EQ(maskedLink(url), shown) << url;
}

TEST(LinkAddress, OriginHasSchemeHostAndPort) {
    EXPECT_EQ(originOf("HTTPS://Cal.Example.org/dav/?x"), "https://cal.example.org:443");
    EXPECT_EQ(originOf("http://bob@127.0.0.1:5232/x/"), "http://127.0.0.1:5232");
    EXPECT_EQ(originOf("http://[::1]/"), "http://[::1]:80");
    EXPECT_EQ(originOf("file:///etc/passwd"), "");
    EXPECT_EQ(originOf("/dav/"), "");
}

}  // namespace
}  // namespace zentrova
