/*
 * Opens a fetched answer as a byte source and puts HTTP statuses into words for error messages.
 * openAnswer() goes through fetch(), so the whole body is in memory before its first byte is read.
 */
#include "zentrova/fetch_port.h"

#include <utility>

namespace zentrova {

std::unique_ptr<ByteSource> Fetcher::openAnswer(
    const FetchRequest& request, uint64_t maxBytes, const std::atomic<bool>* cancel,
    FetchProgress progress) {  // NOLINT(performance-unnecessary-value-param): an override may keep it
    FetchResponse response = fetch(request, maxBytes, cancel);
    // Keeps an error page or an unfollowed redirect from being read as a calendar: just 200 to 299
    // pass.
    if (response.status < 200 || response.status >= 300) throw FetchError(httpStatusText(response.status));
    // The body is complete by now, so progress is told once, with equal numbers such as 5000 of
    // 5000. This has to precede the move below, which takes the body away.
    if (progress) progress(response.body.size(), response.body.size());
    return std::make_unique<StringSource>(std::move(response.body));
}

std::string httpStatusText(long status) {
    switch (status) {
        case 400:
            return "The server answered 400 Bad Request.";
        case 401:
            return "The server answered 401 Unauthorized: check the user name and password.";
        case 403:
            return "The server answered 403 Forbidden: this user may not read it.";
        case 404:
            return "The server answered 404 Not Found: check the address.";
        case 405:
            return "The server answered 405 Method Not Allowed.";
        case 407:
            return "The server answered 407 Proxy Authentication Required.";
        case 410:
            return "The server answered 410 Gone: the calendar is no longer there.";
        case 429:
            return "The server answered 429 Too Many Requests: try again later.";
        case 500:
            return "The server answered 500 Internal Server Error.";
        case 501:
            return "The server answered 501 Not Implemented.";
        case 502:
            return "The server answered 502 Bad Gateway.";
        case 503:
            return "The server answered 503 Service Unavailable: try again later.";
        case 504:
            return "The server answered 504 Gateway Timeout.";
        // Also covers successes a caller cannot use: a CalDAV request answered with 200 instead of
        // 207 reads "The server answered 200."
        default:
            return "The server answered " + std::to_string(status) + ".";
    }
}

}  // namespace zentrova
