#include "zentrova/link_reader.h"

#include "zentrova/caldav_client.h"

namespace zentrova {

std::unique_ptr<ByteSource> LinkReader::open(const std::string& url, std::string& error) {
    if (_cancel && _cancel->load()) {
        error = "The download was cancelled.";
        return nullptr;
    }
    const auto calendar = _calendars.find(url);
    if (calendar != _calendars.end()) {
        CalDavClient client(_fetcher, _credentials, _cancel, _maxBytes);
        std::string text = client.query(url, calendar->second.start, calendar->second.end);
        if (_progress) _progress(text.size(), text.size());
        return std::make_unique<StringSource>(std::move(text));
    }
    FetchRequest request;
    request.url = url;
    request.credentials = _credentials;
    return _fetcher.open(request, _maxBytes, _cancel, _progress);
}

}  // namespace zentrova
