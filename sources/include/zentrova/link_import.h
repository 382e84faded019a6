#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zentrova/caldav_client.h"
#include "zentrova/fetch_port.h"
#include "zentrova/import_ports.h"
#include "zentrova/link_reader.h"

namespace zentrova {

class Feedback;
class Worker;
class WorkSession;

// What a look at an address found: a calendar server's calendars, a link to read as it is, or why neither
// (in the words the user sees).
struct LinkProbe {
    enum class Kind { Link, Server, Failed };
    Kind kind = Kind::Link;
    std::vector<CalDavCalendar> calendars;  // Server: its calendars of events, in the server's order
    std::vector<std::string> refused;       // Server: a sentence for each calendar kept on another server
    std::string error;                      // Failed; Link: why a server's address was one event
};

// The import of calendars from an address, the same in the window and on the command line: look at the
// address (probe), find a server's calendars (discover), take those chosen, and import them. One object
// per import: it holds the credentials, and the reader that needs them, until the import is over.
class LinkImport {
public:
    LinkImport(Fetcher& fetcher, Credentials credentials)
        : _fetcher(fetcher), _credentials(credentials), _reader(fetcher, std::move(credentials)) {}

    // Whether a typed address is a calendar file to read at once, with no server to ask: a webcal://
    // subscription, or an address whose path ends in ".ics". `url` is the address made ready to fetch.
    static bool readsAtOnce(std::string_view typed, const std::string& url);

    // Looks at `url` (made ready to fetch): with `askFirst`, whether it speaks WebDAV at all (one that does
    // not is a link to read); without, it is taken for a server. A server's calendars are found; a server
    // address of one event is a link. Runs on any thread; throws nothing.
    static LinkProbe probe(Fetcher& fetcher, const std::string& url, const Credentials& credentials,
                           bool askFirst, const std::atomic<bool>* cancel = nullptr);
    // probe() on `worker` behind a progress card ("Connecting to host...") whose Cancel stops it. `found`
    // gets a link or a server with calendars; nullopt when the look was cancelled or failed, the failure (and
    // a server without calendars) then said in an error dialog.
    void look(const std::string& url, Worker& worker, Feedback& feedback,
              std::function<void(std::optional<LinkProbe>)> found);

    // The sentence for a server that lists no calendar of events, with those it keeps elsewhere.
    static std::string noCalendarsText(const std::string& url, const std::vector<std::string>& refused);

    // What the import reads: a link, or a chosen calendar of a server, read for [start, end) (instants,
    // microseconds).
    void addLink(const std::string& url);
    void addCalendar(const CalDavCalendar& calendar, int64_t start, int64_t end);
    const std::vector<PickedFile>& sources() const { return _sources; }
    // Reads what was added (links and calendars); a file import may read through it beside its files.
    LinkReader& reader() { return _reader; }

    // Imports what was added into the workspace, with a cancellable progress card that follows each
    // download. The object must outlive `onDone`.
    void import(WorkSession& session, Worker& worker, Feedback& feedback,
                std::function<void(const IcsImportResult&)> onDone);

private:
    Fetcher& _fetcher;
    Credentials _credentials;
    LinkReader _reader;
    std::vector<PickedFile> _sources;
};

}  // namespace zentrova
