#pragma once

#include <string>

#include "zentrova/fetch_port.h"

namespace zentrova {

// The Fetcher over libcurl. Certificates are always verified (the system's store); a body is read on a
// thread of its own, so that the parse works on what has arrived while the rest comes in.
class CurlFetcher : public Fetcher {
public:
    struct Settings {
        long connectTimeoutSeconds = 30;
        long timeoutSeconds = 30 * 60;  // a whole transfer; a large calendar on a slow line takes minutes
        // A transfer that receives nothing for this long ends ("the server stopped sending"); a cron job
        // must not wait for the total limit. Shortened only by tests.
        long stallSeconds = 60;
        // The only authority trusted instead of the system's store; for tests against a local server.
        std::string caFile;
    };

    CurlFetcher();
    explicit CurlFetcher(Settings settings);
    FetchResponse fetch(const FetchRequest& request, uint64_t maxBytes,
                        const std::atomic<bool>* cancel = nullptr) override;
    std::unique_ptr<ByteSource> open(const FetchRequest& request, uint64_t maxBytes,
                                     const std::atomic<bool>* cancel, FetchProgress progress) override;
    std::unique_ptr<ByteSource> openAnswer(const FetchRequest& request, uint64_t maxBytes,
                                           const std::atomic<bool>* cancel, FetchProgress progress) override;

private:
    Settings _settings;
};

}  // namespace zentrova
