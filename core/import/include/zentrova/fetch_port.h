#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zentrova/byte_source.h"

namespace zentrova {

// Who the user is to a server that asks. Held in memory only: never logged, written or passed to a program.
struct Credentials {
    std::string user;
    std::string password;
    bool empty() const { return user.empty() && password.empty(); }
};

// One request to a calendar server.
struct FetchRequest {
    std::string url;
    std::string method = "GET";        // or PROPFIND, REPORT (and MKCALENDAR, PUT in tests)
    std::vector<std::string> headers;  // "Depth: 1", "Content-Type: ..."
    std::string body;
    Credentials credentials;
};

// A whole answer (the XML replies of a calendar server are read whole).
struct FetchResponse {
    long status = 0;
    std::string body;
    std::string contentType;
    std::string url = {};  // the address that answered, after redirects; empty: the one asked
};

// A request that failed; the text says why in the user's terms. A FileReadError, so that an import lists
// the link as one that could not be read, as it does a file.
class FetchError : public FileReadError {
public:
    using FileReadError::FileReadError;
};

// What a download reports while it runs: the bytes received so far and those announced (0: unknown).
using FetchProgress = std::function<void(uint64_t received, uint64_t total)>;

// How the import stage reaches the network. Every request checks the server's certificate, follows
// redirects only within the scheme it started with (and from http:// to https:// of the same host, which
// only makes the connection safer), and fails with a FetchError on a connection that cannot
// be made, on time running out and on an HTTP error.
class Fetcher {
public:
    virtual ~Fetcher() = default;
    // The answer of any status (the caller judges it), at most `maxBytes` long. Throws FetchError when no
    // answer came, or when it was cancelled.
    virtual FetchResponse fetch(const FetchRequest& request, uint64_t maxBytes,
                                const std::atomic<bool>* cancel = nullptr) = 0;
    // A GET whose body is read as it arrives. Returns once the server has answered with success and its
    // headers; throws FetchError for an error status, a declared length above `maxBytes` and a body that is
    // not iCalendar data. `cancel` and `progress` are used while the body is read; both must outlive it.
    virtual std::unique_ptr<ByteSource> open(const FetchRequest& request, uint64_t maxBytes,
                                             const std::atomic<bool>* cancel, FetchProgress progress) = 0;
    // Any request whose answer (a success) is read as it arrives, whatever it holds: the long XML answers of
    // a calendar server are parsed while they come in, never held whole. Throws FetchError as fetch() does,
    // and for an error status. This one reads the answer whole first, for fetchers that cannot stream.
    virtual std::unique_ptr<ByteSource> openAnswer(const FetchRequest& request, uint64_t maxBytes,
                                                   const std::atomic<bool>* cancel, FetchProgress progress);
};

// The text of an HTTP error status as the user sees it.
std::string httpStatusText(long status);

}  // namespace zentrova
