/*
 * Turns a typed link into calendars to import. A caller can probe an address on the worker through
 * look, register what was chosen with addLink or addCalendar, and then call import, which hands
 * the collected sources and the configured reader to the session. Cancelling goes through an
 * atomic flag shared between the progress dialog and the background work.
 */
#include "zentrova/link_import.h"

#include <map>
#include <utility>

#include "zentrova/feedback.h"
#include "zentrova/link_address.h"
#include "zentrova/text_util.h"
#include "zentrova/work_session.h"
#include "zentrova/worker.h"

namespace zentrova {

bool LinkImport::readsAtOnce(std::string_view typed, const std::string& url) {
    // webcal:// names a subscription: a calendar file, never a server to browse.
    const std::string start = asciiLower(std::string(trim(typed).substr(0, 6)));
    if (start == "webcal") return true;
    const std::string path = url.substr(0, url.find_first_of("?#"));
    return path.size() >= 4 && asciiLower(path.substr(path.size() - 4)) == ".ics";
}

LinkProbe LinkImport::probe(Fetcher& fetcher, const std::string& url, const Credentials& credentials,
                            bool askFirst, const std::atomic<bool>* cancel) {
    LinkProbe probe;
    try {
        CalDavClient client(fetcher, credentials, cancel);
        // With askFirst, an address that does not speak DAV leaves the probe at its defaults with
        // no error, which look passes on as a result rather than a failure. Without it, discovery
        // runs straight away.
        if (!askFirst || client.speaksDav(url)) {
            probe.calendars = client.discover(url, &probe.refused);
            probe.kind = LinkProbe::Kind::Server;
        }
    } catch (const NotACalendarError& e) {
        // One event's address is read as the link it is; an address book or an inbox is said as such.
        if (e.singleResource()) {
            // Starting over drops any refusals discover had already written into the probe, and
            // the kind goes back to its default instead of Failed.
            probe = {};
            probe.error = e.what();  // the command line, which asked for a server, says so
        } else {
            probe = {LinkProbe::Kind::Failed, {}, {}, e.what()};
        }
    } catch (const std::exception& e) {
        probe = {LinkProbe::Kind::Failed,
                 {},
                 {},
                 "This link could not be imported:\n" + maskedLink(url) + " (" + e.what() + ")"};
    }
    return probe;
}

std::string LinkImport::noCalendarsText(const std::string& url, const std::vector<std::string>& refused) {
    std::string text = "The server has no calendars of events at " + maskedLink(url) + ".";
    for (const std::string& sentence : refused) text += "\n" + sentence;
    return text;
}

void LinkImport::look(const std::string& url, Worker& worker, Feedback& feedback,
                      std::function<void(std::optional<LinkProbe>)> found) {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    feedback.showCancellableProgress("Importing Calendar...",
                                     "Connecting to " + linkName(url.substr(0, url.find('/', 8))) + "...",
                                     [cancel] { *cancel = true; });
    // The job holds its own copies: the look may outlive this object (the screen closes meanwhile).
    worker.compute(
        [fetcher = &_fetcher, url, credentials = _credentials, cancel] {
            return probe(*fetcher, url, credentials, true, cancel.get());
        },
        [url, cancel, &feedback, found = std::move(found)](LinkProbe probe) {
            feedback.closeProgress();
            // Checked before the probe's error, because a cancelled request can itself come back
            // as Failed; the user who cancelled gets no error dialog.
            if (cancel->load()) {
                found(std::nullopt);
                return;
            }
            // The window reads one event's address as a link: its sentence is for the command line.
            std::string error = probe.kind == LinkProbe::Kind::Failed ? probe.error : std::string();
            // A server that answered but listed nothing is an error here, though probe reports it
            // as Server.
            if (probe.kind == LinkProbe::Kind::Server && probe.calendars.empty())
                error = noCalendarsText(url, probe.refused);
            if (!error.empty()) {
                feedback.showDialog({FeedbackDialog::Kind::Error, "Error", error, {"OK"}, true, {}});
                found(std::nullopt);
                return;
            }
            found(std::move(probe));
        });
}

void LinkImport::addLink(const std::string& url) {
    _sources.push_back({linkName(url), url});
}

void LinkImport::addCalendar(const CalDavCalendar& calendar, int64_t start, int64_t end) {
    // The reader gets the time range under the same url that goes into the sources.
    _reader.addCalendar(calendar.url, start, end, calendar.displayName);
    _sources.push_back({calendar.displayName, calendar.url});
}

void LinkImport::import(WorkSession& session, Worker& worker, Feedback& feedback,
                        std::function<void(const IcsImportResult&)> onDone) {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    _reader.setCancelFlag(cancel.get());
    std::map<std::string, std::string> names;
    // If two sources share a url, the later name wins. The map is copied into the progress
    // callback, so the downloading thread never touches _sources.
    for (const PickedFile& source : _sources) names[source.path] = source.name;
    // Called on the thread that downloads; the text is set on the caller's.
    _reader.setProgress(
        [&session, &worker, names](const std::string& url, uint64_t received, uint64_t total) {
            const auto named = names.find(url);
            const std::string name = named == names.end() ? url : named->second;
            worker.post([&session, name, received, total] {
                session.workspace().setImportProgressMessage(
                    WorkSession::downloadProgressText(name, received, total));
            });
        });
    // The reader holds only a raw pointer to the flag, so the completion callback captures the
    // shared pointer as well, keeping the flag alive as long as that callback exists.
    session.importFromLinks(_sources, _reader, worker, feedback, cancel,
                            [cancel, onDone = std::move(onDone)](const IcsImportResult& result) {
                                if (onDone) onDone(result);
                            });
}

}  // namespace zentrova
