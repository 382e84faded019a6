#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "zentrova/fetch_port.h"
#include "zentrova/import_ports.h"

namespace zentrova {

// Reads calendars from links as PosixFileReader reads files, so that a link goes through the file import
// (the same parse, size cap, naming of calendars and report): the "path" of a picked link is its address.
// A calendar collection that was added is read with a query limited to its time range; any other address
// with a GET whose body is parsed as it arrives. Only http:// and https:// addresses are read: a name of
// another scheme never reaches a file.
class LinkReader : public FileReader {
public:
    LinkReader(Fetcher& fetcher, Credentials credentials, uint64_t maxBytes = kMaxInputBytes)
        : _fetcher(fetcher), _credentials(std::move(credentials)), _maxBytes(maxBytes) {}

    // Set before the import starts; read on the worker. Cancelling stops the transfer under way and every
    // one after it.
    void setCancelFlag(const std::atomic<bool>* cancel) { _cancel = cancel; }
    // Called from the thread that downloads, with the address being read and its bytes received so far.
    using Progress = std::function<void(const std::string& url, uint64_t received, uint64_t total)>;
    void setProgress(Progress progress) { _progress = std::move(progress); }
    // `url` is a calendar collection: its events between `start` and `end` (instants, microseconds). `name`
    // is what messages call it.
    void addCalendar(const std::string& url, int64_t start, int64_t end, std::string name = {}) {
        _calendars[url] = {start, end, std::move(name)};
    }

    std::unique_ptr<ByteSource> open(const std::string& url, std::string& error) override;

private:
    struct Range {
        int64_t start;
        int64_t end;
        std::string name;
    };
    Fetcher& _fetcher;
    Credentials _credentials;
    uint64_t _maxBytes;
    const std::atomic<bool>* _cancel = nullptr;
    Progress _progress;
    std::map<std::string, Range> _calendars;
};

}  // namespace zentrova
