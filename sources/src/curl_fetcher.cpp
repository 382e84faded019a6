#include "zentrova/curl_fetcher.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "zentrova/large_block.h"
#include "zentrova/text_util.h"

namespace zentrova {

namespace {

constexpr int kMaxRedirects = 10;
// A streamed body that is not kept whole holds at most this much that the reader has not let go of: a
// reader slower than the network holds back the download instead of the whole body piling up.
constexpr size_t kMaxBuffered = size_t{16} << 20;

// ASCII only, whatever the process locale: schemes and host names are compared.
std::string lowered(const std::string& text) {
    return asciiLower(text);
}

// A part of an address as libcurl reads it ("https", "example.org"); empty when it has none.
std::string urlPart(const std::string& url, CURLUPart part) {
    CURLU* handle = curl_url();
    std::string result;
    if (handle && curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* value = nullptr;
        if (curl_url_get(handle, part, &value, part == CURLUPART_PORT ? CURLU_DEFAULT_PORT : 0) ==
                CURLUE_OK &&
            value) {
            result = value;
        }
        curl_free(value);
    }
    curl_url_cleanup(handle);
    return part == CURLUPART_SCHEME || part == CURLUPART_HOST ? lowered(result) : result;
}

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One request and its answer, possibly over several redirects; shared by the thread that downloads and the
// reader of the body.
struct Transfer {
    // Set before the transfer starts.
    FetchRequest request;
    CurlFetcher::Settings settings;
    uint64_t maxBytes = kMaxInputBytes;
    bool streaming = false;  // GET of a body that is read as it arrives; errors end it at the headers
    bool inParts = true;     // a streamed body of known length may be kept whole, to be read in parts at once
    const std::atomic<bool>* cancel = nullptr;
    FetchProgress progress;

    std::mutex mutex;
    std::condition_variable changed;
    std::condition_variable drained;  // a reader let go of what it read
    // Guarded by the mutex.
    bool headersDone = false;  // the final answer's headers have arrived (or the transfer failed first)
    bool finished = false;
    std::string error;
    long status = 0;
    std::string contentType;
    std::string answeredBy;  // the address of the final answer
    uint64_t total = 0;      // the declared length, 0 when none
    bool keepAll = false;    // the body is kept whole, so that parts of it can be read at once
    std::string data;        // the body, from byte `dropped` on (when not kept whole)
    uint64_t dropped = 0;    // bytes already read and let go (when not kept whole)
    // A body kept whole: room for the declared length, filled front to back. Bytes below `received` never
    // change again, so they are copied out without the lock, and new ones are copied in without it.
    LargeBlock whole;
    uint64_t received = 0;  // bytes of the body so far
    std::atomic<bool> stop{false};
    int waiting = 0;  // readers waiting for more of the body (guarded by the mutex)

    // The hop in progress; only the downloading thread touches these.
    long hopStatus = 0;
    std::string hopLocation;
    std::string hopType;
    uint64_t hopLength = 0;
    bool redirecting = false;
    uint64_t lastReported = 0;

    bool cancelled() const { return stop.load() || (cancel && cancel->load()); }

    void fail(std::string text) {
        std::lock_guard lock(mutex);
        if (error.empty()) error = std::move(text);
        headersDone = true;
        changed.notify_all();
    }
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.substr(0, 5) == "HTTP/") {
        const size_t space = line.find(' ');
        t.hopStatus =
            space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1)).c_str());
        t.hopLocation.clear();
        t.hopType.clear();
        t.hopLength = 0;
        return n;
    }
    if (!line.empty()) {
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) return n;
        const std::string name = lowered(std::string(line.substr(0, colon)));
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        if (name == "location") t.hopLocation = value;
        if (name == "content-type") t.hopType = value;
        if (name == "content-length") t.hopLength = std::strtoull(std::string(value).c_str(), nullptr, 10);
        return n;
    }
    // The end of one answer's headers. An interim answer (100 Continue) is followed by the real one.
    if (t.hopStatus < 200) return n;
    t.redirecting = t.hopStatus >= 300 && t.hopStatus < 400 && !t.hopLocation.empty();
    if (t.redirecting) return n;
    std::unique_lock lock(t.mutex);
    t.status = t.hopStatus;
    t.contentType = t.hopType;
    t.total = t.hopLength;
    t.headersDone = true;
    if (t.streaming && (t.status < 200 || t.status >= 300)) {
        t.error = httpStatusText(t.status);
        t.changed.notify_all();
        return 0;  // the body of an error page is not wanted
    }
    // Refused before a byte of the body is taken.
    if (t.total > t.maxBytes) {
        t.error = inputTooLargeText(t.maxBytes);
        t.changed.notify_all();
        return 0;
    }
    // With its length known a body can be read in parts at once, as a file is.
    t.keepAll = t.streaming && t.inParts && t.total > 0;
    // In huge pages where it is large: page faults would otherwise cost as much as the download.
    if (t.keepAll) {
        // Nothing may be thrown through libcurl's frames.
        try {
            t.whole = makeLargeBlock(static_cast<size_t>(t.total));
        } catch (const std::bad_alloc&) {
            t.error = "Not enough memory to read this calendar.";
            t.changed.notify_all();
            return 0;
        }
    }
    t.changed.notify_all();
    return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t.redirecting) return n;
    if (t.cancelled()) return 0;
    uint64_t received = 0;
    {
        // Only this thread writes `received` and `whole`; readers read them under the lock.
        const uint64_t before = t.received;
        const bool fits = t.keepAll ? before + n <= t.total : before + n <= t.maxBytes;
        if (fits && t.keepAll) std::memcpy(t.whole.get() + before, data, n);
        std::unique_lock lock(t.mutex);
        while (t.streaming && !t.keepAll && t.data.size() >= kMaxBuffered && !t.cancelled())
            t.drained.wait_for(lock, std::chrono::milliseconds(100));
        if (t.cancelled()) return 0;
        if (!fits) {
            // A body longer than it declared is no consistent answer either.
            if (t.error.empty())
                t.error = t.keepAll ? "The server sent more than the length it announced."
                                    : inputTooLargeText(t.maxBytes);
            t.changed.notify_all();
            return 0;
        }
        if (!t.keepAll) t.data.append(data, n);
        t.received += n;
        received = t.received;
        if (t.waiting > 0) t.changed.notify_all();
    }
    // Reported at the first piece and then every quarter of a megabyte, not for every piece the network
    // gives.
    if (t.progress && (t.lastReported == 0 || received - t.lastReported >= (256u << 10))) {
        t.lastReported = received;
        t.progress(received, t.total);
    }
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->cancelled() ? 1 : 0;
}

// The reason a transfer failed, in the user's terms.
std::string failureText(CURLcode code, CURL* handle, const Transfer& t, const std::string& url,
                        const char* detail) {
    const std::string host = urlPart(url, CURLUPART_HOST);
    const std::string reason = detail && *detail ? detail : curl_easy_strerror(code);
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: {
            curl_off_t connected = 0;
            curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connected);
            if (connected == 0)
                return "Could not connect to " + host + " within " +
                       std::to_string(t.settings.connectTimeoutSeconds) + " seconds.";
            // The same code ends a transfer that stalled; it did so before the total limit.
            curl_off_t elapsed = 0;
            curl_easy_getinfo(handle, CURLINFO_TOTAL_TIME_T, &elapsed);
            if (elapsed < static_cast<curl_off_t>(t.settings.timeoutSeconds) * 1000000)
                return "The server stopped sending (no data for " + std::to_string(t.settings.stallSeconds) +
                       " s).";
            return "The server " + host + " did not send its whole answer within " +
                   std::to_string(t.settings.timeoutSeconds) + " seconds.";
        }
        case CURLE_COULDNT_RESOLVE_HOST:
            return "Could not find the server " + host + ".";
        case CURLE_COULDNT_CONNECT:
            return "Could not connect to " + host + " (" + reason + ").";
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CONNECT_ERROR:
            return "The secure connection to " + host + " could not be made: " + reason + ".";
        case CURLE_ABORTED_BY_CALLBACK:
            return "The download was cancelled.";
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "Only https:// and http:// addresses can be read.";
        default:
            return "Could not download from " + host + ": " + reason + ".";
    }
}

// Runs the transfer to its end on the calling thread, redirects included; the outcome is in `t`.
void runTransfer(Transfer& t) {
    initCurlOnce();
    std::string scheme = urlPart(t.request.url, CURLUPART_SCHEME);
    const std::string host = urlPart(t.request.url, CURLUPART_HOST);
    std::string port = urlPart(t.request.url, CURLUPART_PORT);
    std::string url = t.request.url;
    CURL* handle = curl_easy_init();
    if (!handle) {
        t.fail("Could not start a download.");
        return;
    }
    curl_slist* headers = nullptr;
    // No "Expect: 100-continue" pause before a request body.
    headers = curl_slist_append(headers, "Expect:");
    for (const std::string& header : t.request.headers) headers = curl_slist_append(headers, header.c_str());
    char detail[CURL_ERROR_SIZE];
    for (int hop = 0;; ++hop) {
        if (hop > kMaxRedirects) {
            t.fail("The server redirected more than " + std::to_string(kMaxRedirects) + " times.");
            break;
        }
        curl_easy_reset(handle);
        detail[0] = '\0';
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        // Redirects are followed here, so that each is checked against the scheme the link started with.
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!t.settings.caFile.empty()) {
            curl_easy_setopt(handle, CURLOPT_CAINFO, t.settings.caFile.c_str());
            curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
        }
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, t.settings.connectTimeoutSeconds);
        curl_easy_setopt(handle, CURLOPT_TIMEOUT, t.settings.timeoutSeconds);
        // A server that stops sending ends the transfer long before the total limit, which is there for
        // slow but moving downloads.
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, t.settings.stallSeconds);
        curl_easy_setopt(handle, CURLOPT_USERAGENT, "Zentrova");
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
        // Pieces of 2 MiB, not 16 KiB: fewer reads of the socket and wake-ups of the reader on a fast line.
        curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 2L << 20);
        if (t.request.method != "GET")
            curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, t.request.method.c_str());
        if (!t.request.body.empty() || t.request.method == "PUT" || t.request.method == "PROPFIND" ||
            t.request.method == "REPORT") {
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, t.request.body.c_str());
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(t.request.body.size()));
        }
        // The password goes only to the server it was given for, never to one a redirect names.
        const bool sameServer = urlPart(url, CURLUPART_HOST) == host && urlPart(url, CURLUPART_PORT) == port;
        if (!t.request.credentials.empty() && sameServer) {
            curl_easy_setopt(handle, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
            curl_easy_setopt(handle, CURLOPT_USERNAME, t.request.credentials.user.c_str());
            curl_easy_setopt(handle, CURLOPT_PASSWORD, t.request.credentials.password.c_str());
        }
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &t);
        t.redirecting = false;
        t.hopStatus = 0;
        t.hopLocation.clear();
        // The declared length is known once the headers are in; it is checked before any body is taken.
        curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.maxBytes));
        const CURLcode code = curl_easy_perform(handle);
        if (code == CURLE_OK && t.redirecting) {
            char* next = nullptr;
            curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &next);
            const std::string target = next ? next : "";
            if (target.empty()) {
                t.fail("The server redirected to an address that cannot be read.");
                break;
            }
            const std::string targetScheme = urlPart(target, CURLUPART_SCHEME);
            // http:// to https:// of the same host only makes the connection safer (the most common redirect
            // of subscription hosts); the password goes along, to the same host.
            const bool upgrade =
                scheme == "http" && targetScheme == "https" && urlPart(target, CURLUPART_HOST) == host;
            if (targetScheme != scheme && !upgrade) {
                t.fail("The server redirected " + scheme + "://" + host + " to an address that is not " +
                       scheme + "://; the redirect was not followed.");
                break;
            }
            if (upgrade) {
                scheme = targetScheme;
                port = urlPart(target, CURLUPART_PORT);
            }
            url = target;
            continue;
        }
        if (code == CURLE_FILESIZE_EXCEEDED) {
            t.fail(inputTooLargeText(t.maxBytes));
        } else if (code != CURLE_OK) {
            bool ownError = false;
            {
                std::lock_guard lock(t.mutex);
                ownError = !t.error.empty();
            }
            if (!ownError)
                t.fail(t.cancel && t.cancel->load() ? "The download was cancelled."
                                                    : failureText(code, handle, t, url, detail));
        }
        break;
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(handle);
    if (t.progress) t.progress(t.received, t.total);
    std::lock_guard lock(t.mutex);
    t.answeredBy = url;
    t.finished = true;
    t.headersDone = true;
    t.changed.notify_all();
}

// Reads a body as it arrives, from `offset` on, at most `size` bytes.
class BodyReader : public ByteSource {
public:
    BodyReader(std::shared_ptr<Transfer> transfer, uint64_t offset, uint64_t size)
        : _t(std::move(transfer)), _pos(offset), _end(offset + size) {}

    size_t read(char* data, size_t size) override {
        if (_pos >= _end) return 0;
        std::unique_lock lock(_t->mutex);
        ++_t->waiting;
        _t->changed.wait(lock, [this] {
            return !_t->error.empty() || _t->finished ||
                   _t->dropped + (_t->keepAll ? _t->received : _t->data.size()) > _pos;
        });
        --_t->waiting;
        if (!_t->error.empty()) throw FetchError(_t->error);
        const uint64_t available = _t->dropped + (_t->keepAll ? _t->received : _t->data.size());
        if (available <= _pos) return 0;
        const size_t n = static_cast<size_t>(std::min<uint64_t>({size, available - _pos, _end - _pos}));
        if (_t->keepAll) {
            lock.unlock();
            std::memcpy(data, _t->whole.get() + _pos, n);
            _pos += n;
            return n;
        }
        std::memcpy(data, _t->data.data() + (_pos - _t->dropped), n);
        _pos += n;
        // A body that is not kept whole lets go of what has been read, a few megabytes at a time.
        if (!_t->keepAll && _pos - _t->dropped >= (4u << 20)) {
            _t->data.erase(0, static_cast<size_t>(_pos - _t->dropped));
            _t->dropped = _pos;
            _t->drained.notify_all();
        }
        return n;
    }
    uint64_t sizeHint() const override { return _t->keepAll ? _t->total : 0; }
    std::unique_ptr<ByteSource> part(uint64_t offset, uint64_t size) const override {
        if (!_t->keepAll) return nullptr;
        const uint64_t from = std::min(offset, _t->total);
        return std::make_unique<BodyReader>(_t, from, std::min(size, _t->total - from));
    }

protected:
    std::shared_ptr<Transfer> _t;
    uint64_t _pos;
    uint64_t _end;
};

// The whole body; it owns the thread that downloads it and stops it when dropped.
class Download : public BodyReader {
public:
    Download(std::shared_ptr<Transfer> transfer, std::thread thread)
        : BodyReader(std::move(transfer), 0, UINT64_MAX), _thread(std::move(thread)) {}
    ~Download() override {
        {
            std::lock_guard lock(_t->mutex);
            _t->stop = true;
            _t->drained.notify_all();
        }
        if (_thread.joinable()) _thread.join();
    }

private:
    std::thread _thread;
};

bool startsLikeCalendar(std::string_view text, bool complete) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    // A body in a wider encoding is left to the reader, which converts it.
    if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF") return true;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    constexpr std::string_view kBegin = "begin:vcalendar";
    if (text.size() < kBegin.size())
        return !complete && lowered(std::string(text)) == kBegin.substr(0, text.size());
    return lowered(std::string(text.substr(0, kBegin.size()))) == kBegin;
}

// Starts the transfer on a thread of its own and waits until `ready` holds (or it failed).
template <typename Ready>
std::unique_ptr<BodyReader> startDownload(std::shared_ptr<Transfer> t, Ready ready) {
    std::thread thread([t] { runTransfer(*t); });
    auto download = std::make_unique<Download>(t, std::move(thread));
    std::unique_lock lock(t->mutex);
    ++t->waiting;
    t->changed.wait(lock, [&] { return !t->error.empty() || t->finished || ready(*t); });
    --t->waiting;
    if (!t->error.empty()) throw FetchError(t->error);
    return download;
}

}  // namespace

CurlFetcher::CurlFetcher() : CurlFetcher(Settings{}) {}

CurlFetcher::CurlFetcher(Settings settings) : _settings(std::move(settings)) {}

FetchResponse CurlFetcher::fetch(const FetchRequest& request, uint64_t maxBytes,
                                 const std::atomic<bool>* cancel) {
    Transfer t;
    t.request = request;
    t.settings = _settings;
    t.maxBytes = maxBytes;
    t.cancel = cancel;
    runTransfer(t);
    if (!t.error.empty()) throw FetchError(t.error);
    return {t.status, std::move(t.data), std::move(t.contentType), std::move(t.answeredBy)};
}

std::unique_ptr<ByteSource> CurlFetcher::open(const FetchRequest& request, uint64_t maxBytes,
                                              const std::atomic<bool>* cancel, FetchProgress progress) {
    auto t = std::make_shared<Transfer>();
    t->request = request;
    t->settings = _settings;
    t->maxBytes = maxBytes;
    t->streaming = true;
    t->cancel = cancel;
    t->progress = std::move(progress);
    // Waits for the answer, and for enough of the body to tell a calendar from a web page.
    auto download = startDownload(t, [](const Transfer& transfer) { return transfer.received >= 64; });
    std::unique_lock lock(t->mutex);
    const std::string_view start = t->keepAll
                                       ? std::string_view(t->whole.get(), static_cast<size_t>(t->received))
                                       : std::string_view(t->data);
    if (!startsLikeCalendar(start, t->finished)) {
        const std::string type = t->contentType.empty() ? std::string() : " (" + t->contentType + ")";
        throw FetchError("The address did not give a calendar: the server sent something else" + type + ".");
    }
    return download;
}

std::unique_ptr<ByteSource> CurlFetcher::openAnswer(const FetchRequest& request, uint64_t maxBytes,
                                                    const std::atomic<bool>* cancel, FetchProgress progress) {
    auto t = std::make_shared<Transfer>();
    t->request = request;
    t->settings = _settings;
    t->maxBytes = maxBytes;
    t->streaming = true;
    // Read front to back by a parser: what has been read is let go.
    t->inParts = false;
    t->cancel = cancel;
    t->progress = std::move(progress);
    return startDownload(t, [](const Transfer& transfer) { return transfer.headersDone; });
}

}  // namespace zentrova
