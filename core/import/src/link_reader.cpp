/*
 * Turns a URL into a byte source: a URL registered as a calendar is queried over CalDAV and held
 * whole in memory, while others go to the fetcher, with the same credentials, byte cap and cancel
 * flag.
 */
#include "zentrova/link_reader.h"

#include "zentrova/caldav_client.h"
#include "zentrova/link_address.h"

namespace zentrova {

std::unique_ptr<ByteSource> LinkReader::open(const std::string& url, std::string& error) {
    if (_cancel && _cancel->load()) {
        error = "The download was cancelled.";
        return nullptr;
    }
    if (originOf(url).empty()) {
        error = "Only https:// and http:// addresses can be read.";
        return nullptr;
    }
    const auto calendar = _calendars.find(url);
    if (calendar != _calendars.end()) {
        CalDavClient client(_fetcher, _credentials, _cancel, _maxBytes);
        std::string text =
            client.query(url, calendar->second.start, calendar->second.end, calendar->second.name);
        // The text is already complete here, so progress is reported once, with received equal to
        // total.
        if (_progress) _progress(url, text.size(), text.size());
        return std::make_unique<StringSource>(std::move(text));
    }
    FetchRequest request;
    request.url = url;
    request.credentials = _credentials;
    FetchProgress progress;
    if (_progress) {
        // Captures the URL by value, as the callback may run after open returns; this reader must
        // outlive such calls.
        progress = [this, url](uint64_t received, uint64_t total) { _progress(url, received, total); };
    }
    return _fetcher.open(request, _maxBytes, _cancel, std::move(progress));
}

}  // namespace zentrova
