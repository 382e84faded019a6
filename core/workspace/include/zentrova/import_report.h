#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "zentrova/ics_parser.h"

namespace zentrova {

// What one source of an import gave: a file, or a calendar of the desktop calendar store.
struct SourceReport {
    enum class Kind { File, Calendar };
    Kind kind = Kind::File;
    std::string name;  // the file's name as picked, or the calendar's name
    std::string path;  // files only
    uint64_t events = 0;
    std::string failure;         // why the file could not be imported; empty when it was
    IcsParser::FileReport file;  // files only: what the parse counted
};

// What an import read, repaired, set aside and guessed, per source; collected while it reads. The window
// shows its summary in a message bar and its rows in a card; the command line prints the summary and writes
// the JSON.
class ImportReport {
public:
    std::vector<SourceReport> sources;

    // Whether anything was repaired, set aside, read in a legacy encoding or read as local time for want
    // of its zone: an import without any of it shows no bar and prints nothing.
    bool worthTelling() const;
    // "2 files imported (4,312 events). 1 zone was unknown and read as local time; 3 characters were
    // repaired."
    std::string summary() const;
    struct Row {
        std::string source;
        std::string item;
        std::string detail;
    };
    // The whole report as a table, a source after another.
    std::vector<Row> rows() const;
    // The whole report as JSON (two-space indent, a final line break).
    std::string json() const;

    uint64_t events() const;
    uint64_t repairedCharacters() const;
    uint64_t unknownZones() const;  // distinct names over all sources
};

// What a text that ended inside an open component lost ("ends inside an event: the last event was left out;
// the calendar may be incomplete"); nullptr when it ended whole.
const char* cutOffText(const IcsParser::FileReport& file);
// "12,345 properties with 4,466 different X- names were left out".
std::string droppedPropertiesText(uint64_t properties, uint64_t names);
// "“Standup” (uid 42): FREQ=DAILY;UNTIL=20123456 — UNTIL=20123456 is not a date".
std::string ignoredRuleText(const IcsParser::FileReport::IgnoredRule& rule);
// "4,312".
std::string groupedNumber(uint64_t n);
// "12 to-dos, 3 journal entries not shown"; empty when nothing was set aside.
std::string setAsideText(const std::vector<std::pair<std::string, uint64_t>>& components);

}  // namespace zentrova
