#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zentrova/fetch_port.h"

namespace zentrova {

// One calendar collection on a server.
struct CalDavCalendar {
    std::string url;
    std::string displayName;  // the collection's own name, else the last segment of its address
};

// One <response> of a WebDAV multistatus reply, with the properties the calendar import asks for (those
// found with status 200).
struct DavResponse {
    std::string href;
    long status = 0;         // of the response itself (its own <status>); 0 when it has none
    std::string statusText;  // "507 Insufficient Storage"
    bool isCollection = false;
    bool isCalendar = false;
    bool isAddressBook = false;
    bool isInvitationBox = false;  // a scheduling inbox or outbox
    std::string displayName;
    std::string contentType;              // getcontenttype: "text/calendar" for one event
    std::string principalHref;            // current-user-principal
    std::string homeHref;                 // calendar-home-set
    std::vector<std::string> components;  // supported-calendar-component-set; empty when not given
    std::string calendarData;
};

// The responses of a multistatus reply, read with an XML parser; throws FetchError when the reply is not
// well-formed XML or no multistatus.
std::vector<DavResponse> parseDavMultistatus(std::string_view xml);

// `href` (absolute, server-absolute or relative) resolved against the address it was answered for, as a
// browser resolves a reference (dot segments included).
std::string resolveHref(const std::string& base, const std::string& href);

// The address given to discover() is no calendar to read: an address book, a mailbox of invitations, or a
// single resource (one event), which a link import reads as it is.
class NotACalendarError : public FetchError {
public:
    NotACalendarError(const std::string& what, bool singleResource)
        : FetchError(what), _singleResource(singleResource) {}
    bool singleResource() const { return _singleResource; }

private:
    bool _singleResource;
};

// Finds and reads calendars on a CalDAV server through a Fetcher. Throws FetchError with the user's text.
class CalDavClient {
public:
    CalDavClient(Fetcher& fetcher, Credentials credentials, const std::atomic<bool>* cancel = nullptr,
                 uint64_t maxBytes = kMaxInputBytes)
        : _fetcher(fetcher), _credentials(std::move(credentials)), _cancel(cancel), _maxBytes(maxBytes) {}

    // Whether the address answers as a WebDAV server does (a multistatus to PROPFIND). With credentials, a
    // refusal of them (401, 403) is thrown; other refusals mean "no".
    bool speaksDav(const std::string& url);
    // The calendars of events reachable from the address: the address itself when it is a calendar,
    // otherwise those in the user's calendar home (current-user-principal, then calendar-home-set).
    // Every address the server names is followed only on the server of `url` (after an upgrade from
    // http:// to https:// of the same host, on that one): the password stays with the server it was typed
    // for. A calendar the listing puts elsewhere is not returned; `refused` (if given) gets a sentence
    // naming it. Throws NotACalendarError for an address book, an inbox or one event.
    std::vector<CalDavCalendar> discover(const std::string& url, std::vector<std::string>* refused = nullptr);
    // The calendar-data of the collection's events that touch [start, end) (instants, microseconds), one
    // object after another: a text the iCalendar parser reads as one file, read while the answer arrives
    // (neither the answer nor its XML tree is held whole). An answer the server marks as partial (507, or
    // any error for the collection itself) is thrown as a FetchError naming `name`, by the read that meets
    // it.
    std::unique_ptr<ByteSource> open(const std::string& collectionUrl, int64_t start, int64_t end,
                                     const std::string& name = {}, FetchProgress progress = {});

private:
    std::vector<DavResponse> _propfind(const std::string& url, int depth, std::string_view props,
                                       std::string* answeredBy = nullptr);
    // `href` resolved against `base`, when it is on the server of the typed address; empty otherwise.
    std::string _onServer(const std::string& base, const std::string& href) const;
    std::string _origin;  // of the typed address (after an allowed upgrade), set by discover()
    Fetcher& _fetcher;
    Credentials _credentials;
    const std::atomic<bool>* _cancel;
    uint64_t _maxBytes;
};

// A UTC instant as iCalendar writes it in a time range: "20240131T230000Z".
std::string utcStamp(int64_t micros);

}  // namespace zentrova
