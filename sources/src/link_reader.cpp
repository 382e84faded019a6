/*
 * Opens one link as a byte source: an address registered as a calendar goes through a CalDAV
 * client with its time range, any other is fetched directly. Cancellation and unreadable addresses
 * are reported through `error` and a null result.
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
    FetchProgress progress;
    if (_progress) {
        // Reports carry the url passed in, even after redirects, so a listener can look it up.
        // Capturing `this` means the reader must outlive the download.
        progress = [this, url](uint64_t received, uint64_t total) { _progress(url, received, total); };
    }
    if (calendar != _calendars.end()) {
        CalDavClient client(_fetcher, _credentials, _cancel, _maxBytes);
        return client.open(url, calendar->second.start, calendar->second.end, calendar->second.name,
                           std::move(progress));
    }
    FetchRequest request;
    request.url = url;
    request.credentials = _credentials;
    return _fetcher.open(request, _maxBytes, _cancel, std::move(progress));
}

}  // namespace zentrova
