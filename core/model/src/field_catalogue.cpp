/*
 * Gives the names shown for calendar field keys and the order their columns take. A key's name is
 * sought first in the fixed catalogue, through a hash index, then among the computed columns, and
 * a key found in neither stands for itself. Column order comes from a second list: its fields,
 * each followed by the computed columns placed after it, precede everything else, which is ordered
 * by key text. Both derived tables are function-local statics, so they are built on first use,
 * without any set-up call, and are only read afterwards.
 */
#include "zentrova/field_catalogue.h"

#include <algorithm>
#include <unordered_map>

#include "zentrova/computed_columns.h"
#include "zentrova/text_util.h"

namespace zentrova {

// Keys are in lower case and the index compares them byte for byte, so "summary" is found here and
// "SUMMARY" is not. Display names are not unique: "last-modified" and "lastmodified" both give
// "Last Modified", so a name can't be turned back into its key. Adding an entry means raising the
// array size with it: more entries than the size don't compile, and fewer leave empty entries at
// the end, which would be indexed under an empty key. The order here has no effect on the column
// order.
const std::array<CatalogueEntry, 192> fieldCatalogue = {{
    {"x-wr-calname", "Calendar"},
    {"x-wr-caldesc", "Calendar Description"},
    {"summary", "Event Name"},
    {"dtstart", "Start Date/Time"},
    {"dtstart_raw", "Start Date/Time (Raw)"},
    {"dtend", "End Date/Time"},
    {"dtend_raw", "End Date/Time (Raw)"},
    {"duration", "Duration (HH:MM)"},
    {"attendee", "Participants"},
    {"description", "Description"},
    {"location", "Location"},
    {"last-modified", "Last Modified"},
    {"lastmodified", "Last Modified"},
    {"lastmodified_raw", "Last Modified (Raw)"},
    {"created", "Created"},
    {"created_raw", "Created (Raw)"},
    {"status", "Status"},
    {"transp", "Transparency"},
    {"has_reminder", "Has Reminder"},
    {"dtstamp", "Timestamp"},
    {"dtstamp_raw", "Timestamp (Raw)"},
    {"allday", "All-Day Event"},
    {"organizer", "Organizer"},
    {"categories", "Categories"},
    {"url", "URL"},
    {"sequence", "Sequence"},
    {"rrule", "Recurrence Rule"},
    {"recurrence-id", "Recurrence ID"},
    {"rdate", "Recurrence Date(s)"},
    {"exdate", "Exception Dates"},
    {"calscale", "Calendar Scale"},
    {"class", "Classification"},
    {"component_type", "Type"},
    {"version", "Version"},
    {"uid", "Unique Identifier"},
    {"prodid", "Product ID"},
    {"trigger", "Trigger"},
    {"action", "Action"},
    {"method", "Method"},
    {"calendar-color", "Calendar Color"},
    {"x-wr-timezone", "Timezone"},
    {"x-wr-timezone-raw", "Timezone (Raw)"},
    {"x-wr-timezone-identifier", "Timezone Identifier"},
    {"x-wr-timezone-identifier-raw", "Timezone Identifier (Raw)"},
    {"x-wr-timezone-name", "Timezone Name"},
    {"x-wr-timezone-name-raw", "Timezone Name (Raw)"},
    {"x-wr-timezone-offsetfrom", "Timezone Offset From"},
    {"x-wr-timezone-offsetfrom-raw", "Timezone Offset From (Raw)"},
    {"x-wr-timezone-offsetto", "Timezone Offset To"},
    {"x-wr-timezone-offsetto-raw", "Timezone Offset To (Raw)"},
    {"x-wr-alarmuid", "Alarm UID"},
    {"tzid", "Time Zone ID"},
    {"tzname", "Time Zone Name"},
    {"tzoffsetfrom", "Time Zone Offset From"},
    {"tzoffsetto", "Time Zone Offset To"},
    {"priority", "Priority"},
    {"acknowledged", "Acknowledged (Alarm status/timestamp)"},
    {"attach", "Attachment (URI/Content)"},
    {"related-to", "Related To"},
    {"x-alt-desc", "Alternate Description"},
    {"geo", "Geographic Position"},
    {"comment", "Comment"},
    {"contact", "Contact"},
    {"due", "Due Date/Time"},
    {"exrule", "Exception Rule"},
    {"freebusy", "Free/Busy Times"},
    {"percent-complete", "Percent Complete"},
    {"request-status", "Request Status"},
    {"resources", "Resources"},
    {"tzurl", "Time Zone URL"},
    {"x-aim", "AIM"},
    {"x-entourage_uuid", "Entourage UUID"},
    {"x-lic-location", "Location (License)"},
    {"x-lic-organizer", "Organizer (License)"},
    {"x-lic-status", "Status (License)"},
    {"x-lic-uid", "Unique Identifier (License)"},
    {"x-apple-calendar-color", "Calendar Color (Apple)"},
    {"x-apple-travel-advisory-behavior", "Travel Advisory Behavior (Apple)"},
    {"x-apple-suggestion-info-unique-key", "Suggestion Info Key (Apple)"},
    {"x-apple-suggestion-info-timestamp", "Suggestion Info Timestamp (Apple)"},
    {"x-apple-suggestion-info-opaque-key", "Suggestion Info Opaque Key (Apple)"},
    {"x-apple-suggestion-info-changes-acknowledged", "Suggestion Changes Acknowledged (Apple)"},
    {"x-apple-suggestion-info-changed-fields", "Suggestion Changed Fields (Apple)"},
    {"x-apple-structured-data", "Structured Data (Apple)"},
    {"x-apple-structured-location", "Structured Location (Apple)"},
    {"x-apple-default-alarm", "Default Alarm Setting (Apple)"},
    {"x-apple-creator-identity", "Creator Identity (Apple)"},
    {"x-google-htmlembed", "HTML Embed (Google)"},
    {"x-google-kpimode", "KPI Mode (Google)"},
    {"x-google-kpimodified", "KPI Modified (Google)"},
    {"x-google-kpishown", "KPI Shown (Google)"},
    {"x-google-kpistatus", "KPI Status (Google)"},
    {"x-google-reminder", "Reminder (Google)"},
    {"x-google-sender", "Sender (Google)"},
    {"x-google-tid", "TID (Google)"},
    {"x-google-uid", "UID (Google)"},
    {"x-google-calendar-organizer", "Calendar Organizer (Google)"},
    {"x-google-calendar-id", "Calendar ID (Google)"},
    {"x-google-calendar-content-display", "Calendar Content Display (Google)"},
    {"x-google-calendar-private", "Calendar Private (Google)"},
    {"x-google-calendar-title", "Calendar Title (Google)"},
    {"x-google-calendar-color", "Calendar Color (Google)"},
    {"x-google-calendar-content-icon", "Calendar Content Icon (Google)"},
    {"x-google-conference", "Conference (Google)"},
    {"x-google-rrule", "Recurrence Rule (Google)"},
    {"x-microsoft-cdo-alldayevent", "All-Day Event (Microsoft)"},
    {"x-microsoft-cdo-busystatus", "Busy Status (Microsoft)"},
    {"x-microsoft-cdo-importance", "Importance (Microsoft)"},
    {"x-microsoft-cdo-intendedstatus", "Intended Status (Microsoft)"},
    {"x-microsoft-cdo-ownerapptid", "Owner Appointment ID (Microsoft)"},
    {"x-microsoft-cdo-ownercriticalchange", "Owner Critical Change (Microsoft)"},
    {"x-microsoft-cdo-reminderoffset", "Reminder Offset (Microsoft)"},
    {"x-microsoft-cdo-replyname", "Reply Name (Microsoft)"},
    {"x-microsoft-cdo-appt-sequence", "Appointment Sequence (Microsoft)"},
    {"x-microsoft-cdo-insttype", "Instance Type (Microsoft)"},
    {"x-microsoft-disallow-counter", "Disallow Counter (Microsoft)"},
    {"x-microsoft-isorganizer", "Is Organizer (Microsoft)"},
    {"x-microsoft-locations", "Locations (Microsoft)"},
    {"x-microsoft-meetingtype", "Meeting Type (Microsoft)"},
    {"x-microsoft-organizerid", "Organizer ID (Microsoft)"},
    {"x-microsoft-ownercriticalchange", "Owner Critical Change (Microsoft)"},
    {"x-microsoft-ownertenantid", "Owner Tenant ID (Microsoft)"},
    {"x-microsoft-ownertype", "Owner Type (Microsoft)"},
    {"x-microsoft-donotforwardmeeting", "Do Not Forward Meeting (Microsoft)"},
    {"x-microsoft-donotmodifyattendees", "Do Not Modify Attendees (Microsoft)"},
    {"x-microsoft-donotorganize", "Do Not Organize (Microsoft)"},
    {"x-microsoft-donotsendresponse", "Do Not Send Response (Microsoft)"},
    {"x-microsoft-donotsendcancel", "Do Not Send Cancel (Microsoft)"},
    {"x-microsoft-donotsendforward", "Do Not Send Forward (Microsoft)"},
    {"x-microsoft-eventpropertiestodelete", "Event Properties to Delete (Microsoft)"},
    {"x-microsoft-exchange-cdo-all-day-event", "All-Day Event (Exchange)"},
    {"x-microsoft-isrecurring", "Is Recurring (Microsoft)"},
    {"x-microsoft-rtf", "RTF (Microsoft)"},
    {"x-microsoft-rtfval", "RTF Value (Microsoft)"},
    {"x-microsoft-isresponserequested", "Is Response Requested (Microsoft)"},
    {"x-microsoft-latitude", "Latitude (Microsoft)"},
    {"x-microsoft-longitude", "Longitude (Microsoft)"},
    {"x-microsoft-locationsource", "Location Source (Microsoft)"},
    {"x-microsoft-locationsourcevalue", "Location Source Value (Microsoft)"},
    {"x-microsoft-meetingid", "Meeting ID (Microsoft)"},
    {"x-microsoft-locationcity", "Location City (Microsoft)"},
    {"x-microsoft-locationcountry", "Location Country (Microsoft)"},
    {"x-microsoft-locationdisplayname", "Location Display Name (Microsoft)"},
    {"x-microsoft-locationemailaddress", "Location Email Address (Microsoft)"},
    {"x-microsoft-locationfulladdress", "Location Full Address (Microsoft)"},
    {"x-microsoft-locationlocationuri", "Location Location URI (Microsoft)"},
    {"x-microsoft-locationphone", "Location Phone (Microsoft)"},
    {"x-microsoft-locationpostalcode", "Location Postal Code (Microsoft)"},
    {"x-microsoft-locationregion", "Location Region (Microsoft)"},
    {"x-microsoft-locationstate", "Location State (Microsoft)"},
    {"x-microsoft-locationstreet", "Location Street (Microsoft)"},
    {"x-microsoft-locationuri", "Location URI (Microsoft)"},
    {"x-microsoft-locationuriaddress", "Location URI Address (Microsoft)"},
    {"x-microsoft-locationuriaddressvalue", "Location URI Address Value (Microsoft)"},
    {"x-microsoft-locationuriaddressdisplayname", "Location URI Address Display Name (Microsoft)"},
    {"x-microsoft-locationuriaddresslocationuri", "Location URI Address Location URI (Microsoft)"},
    {"x-microsoft-locationuriaddresslocationurivalue", "Location URI Address Location URI Value (Microsoft)"},
    {"x-microsoft-locationuriaddresslocationuridisplayname",
     "Location URI Address Location URI Display Name (Microsoft)"},
    {"x-microsoft-onlinemeetingtype", "Online Meeting Type (Microsoft)"},
    {"x-microsoft-onlinemeetingid", "Online Meeting ID (Microsoft)"},
    {"x-microsoft-onlinemeetingurl", "Online Meeting URL (Microsoft)"},
    {"x-microsoft-onlinemeetingconflink", "Online Meeting Conf Link (Microsoft)"},
    {"x-microsoft-onlinemeetingexternaldirectory", "Online Meeting External Directory (Microsoft)"},
    {"x-microsoft-onlinemeetingexternaldirectoryvalue",
     "Online Meeting External Directory Value (Microsoft)"},
    {"x-microsoft-onlinemeetingexternallink", "Online Meeting External Link (Microsoft)"},
    {"x-microsoft-onlinemeetinginformation", "Online Meeting Information (Microsoft)"},
    {"x-microsoft-requestedattendancemode", "Requested Attendance Mode (Microsoft)"},
    {"x-microsoft-requestedresponse", "Requested Response (Microsoft)"},
    {"x-microsoft-allownewtimeproposal", "Allow New Time Proposal (Microsoft)"},
    {"x-microsoft-allowcounterproposal", "Allow Counter Proposal (Microsoft)"},
    {"x-microsoft-allowdelegation", "Allow Delegation (Microsoft)"},
    {"x-microsoft-allowprivatecomment", "Allow Private Comment (Microsoft)"},
    {"x-microsoft-allowresponsecounter", "Allow Response Counter (Microsoft)"},
    {"x-microsoft-allowtentativecounter", "Allow Tentative Counter (Microsoft)"},
    {"x-microsoft-allowcounterproposalvalue", "Allow Counter Proposal Value (Microsoft)"},
    {"x-microsoft-allowdelegationvalue", "Allow Delegation Value (Microsoft)"},
    {"x-microsoft-allowprivatecommentvalue", "Allow Private Comment Value (Microsoft)"},
    {"x-microsoft-allowresponsecountervalue", "Allow Response Counter Value (Microsoft)"},
    {"x-microsoft-allowtentativecountervalue", "Allow Tentative Counter Value (Microsoft)"},
    {"x-microsoft-allowcounterproposalvaluevalue", "Allow Counter Proposal Value Value (Microsoft)"},
    {"x-microsoft-allowdelegationvaluevalue", "Allow Delegation Value Value (Microsoft)"},
    {"x-microsoft-schedulingservuceupdateurl", "Scheduling Service Update URL (Microsoft)"},
    {"x-microsoft-schedulingservuceupdateurlvalue", "Scheduling Service Update URL Value (Microsoft)"},
    {"x-microsoft-skypeconferenceid", "Skype Conference ID (Microsoft)"},
    {"x-microsoft-skypeconferenceidvalue", "Skype Conference ID Value (Microsoft)"},
    {"x-microsoft-skypeconferenceidtype", "Skype Conference ID Type (Microsoft)"},
    {"x-microsoft-skypeteamsmeetingurl", "Skype Teams Meeting URL (Microsoft)"},
    {"x-microsoft-skypeteamsmeetingurlvalue", "Skype Teams Meeting URL Value (Microsoft)"},
    {"x-microsoft-skypeteamsmeetingurltype", "Skype Teams Meeting URL Type (Microsoft)"},
    {"x-microsoft-teamsmeetingid", "Teams Meeting ID (Microsoft)"},
    {"x-microsoft-schedulingserviceupdateurl", "Scheduling Service Update URL (Microsoft)"},
    {"x-microsoft-skypeteamsproperties", "Skype Teams Properties (Microsoft)"},
}};

// These sixteen fields also appear in leadingFields, in the same relative order; that list adds
// eight more, such as the raw dates. Column sorting reads that list and not this one, so moving a
// field here leaves the sort as it is.
const std::array<std::string_view, 16> commonFields = {
    "x-wr-calname",  "summary",  "description", "dtstart",       "dtend",        "duration",
    "attendee",      "location", "status",      "transp",        "has_reminder", "created",
    "last-modified", "allday",   "rrule",       "x-wr-timezone",
};

// The order here becomes the order of the columns: leadingIndex() derives positions from it and
// sortColumnOrder() sorts by them. A position is not always the index in this array, since
// computed columns are slotted in between. A field left out is still sorted, but after all of
// these and by its key text.
const std::array<std::string_view, 24> leadingFields = {
    "x-wr-calname", "x-wr-caldesc", "summary",       "description", "dtstart",       "dtstart_raw",
    "dtend",        "dtend_raw",    "duration",      "attendee",    "location",      "status",
    "transp",       "has_reminder", "created",       "created_raw", "last-modified", "lastmodified_raw",
    "allday",       "rrule",        "recurrence-id", "rdate",       "x-wr-timezone", "x-wr-timezone-raw",
};
namespace {

// Maps a key to its display name without owning any text: both views refer to what fieldCatalogue
// holds, which is constant and lives as long as the program. Filling the map from temporary
// strings would leave its keys dangling.
struct CatalogueIndex {
    std::unordered_map<std::string_view, std::string_view> byKey;
    CatalogueIndex() {
        // The first entry of a key wins; the catalogue holds no duplicate keys anyway.
        for (const auto& e : fieldCatalogue) byKey.emplace(e.key, e.displayName);
    }
};

const CatalogueIndex& catalogueIndex() {
    // A function-local static is initialised once even when several threads arrive together, and
    // the map is only read after that, so lookups need no lock.
    static const CatalogueIndex index;
    return index;
}

}  // namespace

// Also true for the program's computed columns, which need no entry in fieldCatalogue. The hash
// lookup runs first, so computedColumn() is asked only about keys the catalogue lacks.
bool isCatalogued(std::string_view key) {
    return catalogueIndex().byKey.count(key) != 0 || computedColumn(key) != nullptr;
}

// The result is a view whose lifetime depends on where the name was found. For an unknown key it
// is the caller's own view, so "x-foo" gives back "x-foo", and the caller must keep that text
// alive while it uses the name; with a temporary string the result would dangle.
std::string_view displayName(std::string_view key) {
    const auto& idx = catalogueIndex().byKey;
    auto it = idx.find(key);
    // A key known to both tables gets the catalogue's name, because the computed columns are asked
    // only after this return.
    if (it != idx.end()) return it->second;
    if (const ComputedColumn* c = computedColumn(key)) return c->displayName;
    return key;
}

// An unknown key yields key.text() itself, so callers get something to show for every key and need
// not check isCatalogued() first.
std::string_view displayName(FieldKey key) {
    return displayName(key.text());
}

// Position of a key among the leading columns, counted with the computed columns slotted in, or -1
// when it is not one of them. The search is linear over a short list, yet still worth doing once
// per key, which is why sortColumnOrder() stores the result instead of calling this from its
// comparison.
int leadingIndex(FieldKey key) {
    // Built by the first call and reused by later ones. For example, "dtstart" is at index 4 of
    // leadingFields; if the only computed column were placed after it, that column would take
    // position 5 and "dtstart_raw" would move from 5 to 6.
    static const std::vector<FieldKey> leading = [] {
        std::vector<FieldKey> v;
        for (auto k : leadingFields) {
            // Interned once here so that the searches below compare FieldKey with FieldKey and
            // don't go back to the text.
            const FieldKey read = FieldKey::intern(k);
            v.push_back(read);
            // The program's own columns, next to the field they are made from.
            for (size_t i = 0; i < computedColumns.size(); ++i) {
                // computedColumns and computedColumnKeys() are read with the same index, so the
                // two must stay in the same order and of the same length. Several columns placed
                // after one field follow it in table order. A column whose placedAfter is not in
                // leadingFields, for instance another computed column, is not added and so gets
                // -1.
                if (computedColumns[i].placedAfter == read) v.push_back(computedColumnKeys()[i]);
            }
        }
        return v;
    }();
    for (size_t i = 0; i < leading.size(); ++i) {
        // Zero is a valid position, that of "x-wr-calname", so callers must test for >= 0 and not
        // for a non-zero result.
        if (leading[i] == key) return static_cast<int>(i);
    }
    return -1;
}

// Sorts in place into two groups: the leading columns by position, then the others by key text,
// not by display name. For example, "uid", "summary", "comment", "dtstart" becomes "summary",
// "dtstart", "comment", "uid". Keys are neither added nor dropped; a repeated key stays repeated,
// and an empty list stays empty.
void sortColumnOrder(std::vector<FieldKey>& keys) {
    // One key with its sort criteria worked out beforehand, so that the comparison only reads
    // fields however often the sort calls it.
    struct Item {
        int leading;
        std::string_view text;
        FieldKey key;
    };
    std::vector<Item> items;
    items.reserve(keys.size());
    // The view in text is taken from the loop's copy of the key and used after that copy is gone,
    // so FieldKey::text() has to refer to text kept outside the FieldKey object.
    for (FieldKey k : keys) items.push_back({leadingIndex(k), k.text(), k});
    // std::sort needs a strict order, so equal items must compare false both ways. The strict < in
    // both final returns ensures that for repeated keys; <= there would be undefined behaviour.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        const bool al = a.leading >= 0, bl = b.leading >= 0;
        // Exactly one of the two is a leading column here, and a comes first if it is the one.
        // This has to precede the next tests: compared by number alone, the -1 of the other
        // columns would put them in front of position 0.
        if (al != bl) return al;
        if (al) return a.leading < b.leading;
        // Neither is a leading column, so both positions are -1 and only the text can tell them
        // apart.
        return compareUtf16(a.text, b.text) < 0;
    });
    // Overwriting keys is fine at this point, as each item carries its own copy of the key and
    // there are as many items as keys.
    for (size_t i = 0; i < items.size(); ++i) keys[i] = items[i].key;
}

}  // namespace zentrova
