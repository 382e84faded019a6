/*
 * Lets fetching code be tested without a network: both ways of asking share one lookup, which logs
 * each request before answering, so unmatched ones are recorded too.
 */
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "zentrova/fetch_port.h"

namespace zentrova::testing {

// Answers requests from a table of "METHOD URL" to status and body, and records what was asked with whose
// credentials. Called on the worker.
class FakeFetcher : public Fetcher {
public:
    // Fill this before requests start, since a test writing here doesn't hold the mutex that
    // lookups take.
    std::map<std::string, FetchResponse> answers;

    FetchResponse fetch(const FetchRequest& request, uint64_t, const std::atomic<bool>*) override {
        return _answer(request);
    }
    std::unique_ptr<ByteSource> open(const FetchRequest& request, uint64_t, const std::atomic<bool>*,
                                     FetchProgress progress) override {
        FetchResponse response = _answer(request);
        // An unlisted request therefore throws here, while fetch() returns its 404 as an ordinary
        // response.
        if (response.status != 200) throw FetchError(httpStatusText(response.status));
        // Reports once, as complete: 10 bytes give (10, 10). It must come before the body is moved
        // away.
        if (progress) progress(response.body.size(), response.body.size());
        return std::make_unique<StringSource>(std::move(response.body));
    }
    std::vector<std::string> asked() const {
        // The copy is made under the lock, so later requests can't alter it.
        std::lock_guard lock(_mutex);
        return _asked;
    }

private:
    FetchResponse _answer(const FetchRequest& request) {
        std::lock_guard lock(_mutex);
        const std::string key = request.method + " " + request.url;
        _asked.push_back(key + " as " + request.credentials.user + ":" + request.credentials.password);
        const auto found = answers.find(key);
        return found == answers.end() ? FetchResponse{404, "", ""} : found->second;
    }
    mutable std::mutex _mutex;
    std::vector<std::string> _asked;
};

}  // namespace zentrova::testing
