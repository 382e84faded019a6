#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zentrova/event_record.h"
#include "zentrova/grid_row.h"

namespace zentrova {

class TextArena;

// Turns a recurring event of a file into its occurrences in a range of time. Each occurrence shows the
// master's record (or that of a changed instance standing for the later ones) with the occurrence's "dtstart"
// and "dtend" (the master's length; an all-day event keeps its days) and "recurrence-id" set to the
// occurrence's original start as iCalendar text.
class RecurrenceExpander {
public:
    // A series stops here, so that a rule like FREQ=SECONDLY can neither hang the screen nor exhaust memory.
    static constexpr size_t kMaxOccurrences = 10'000;

    struct Series {
        std::vector<Occurrence> occurrences;    // in start order
        bool capped = false;                    // more occurrences fell in the range than kMaxOccurrences
        std::vector<std::string> ignoredRules;  // RRULE texts that are not valid rules and gave nothing
    };

    // A changed instance of a series: its RECURRENCE-ID text and, when it changes every later occurrence as
    // well (RANGE=THISANDFUTURE), its record, whose move and fields those occurrences take.
    struct ChangedInstance {
        std::string_view id;
        const EventRecord* laterOnes = nullptr;
    };

    // Why a rule (an RRULE value as written) is not applied, in words; empty when it is applied.
    static std::string ruleFault(std::string_view rule);
    // Whether the record is a series a file defined (RRULE or RDATE). Records of the calendar store are
    // occurrences already.
    static bool isSeries(const EventRecord& record);
    // Whether the record is a changed instance that stands for the later occurrences too.
    static bool changesLaterOccurrences(const EventRecord& record);
    // The occurrences that start inside [from, to] (instants), without the excluded dates and without those
    // that `changedInstances` (the series' changed instances) replace. The recurrence-id texts are stored in
    // `arena`; the occurrences point to the master and to the changed instances, which must outlive them.
    static Series expand(const EventRecord& master, int64_t from, int64_t to,
                         std::span<const ChangedInstance> changedInstances,
                         const std::shared_ptr<TextArena>& arena);
};

}  // namespace zentrova
