#!/usr/bin/python3
"""Peer for the comparison: an .ics -> CSV converter written on the python3-icalendar package.

It writes the columns an import selects by default (calendar, summary, description, start, end, duration,
participants, location, status, transparency, reminder, created, last modified, all-day, recurrence, zone),
with the same header names, quoting and display forms (local "yyyy-MM-dd HH:mm" dates, Busy/Free, Yes/No,
"Name <address>" participants), so that both sides do comparable work.

usage: icalendar_to_csv.py INPUT.ics OUTPUT.csv
"""
import csv
import datetime
import sys

import icalendar

HEADER = [
    "Calendar", "Event Name", "Description", "Start Date/Time", "End Date/Time", "Duration (HH:MM)",
    "Participants", "Location", "Status", "Transparency", "Has Reminder", "Created", "Last Modified",
    "All-Day Event", "Recurrence Rule", "Timezone",
]


def local_datetime(value):
    """A date or date-time property as an aware local datetime, or None."""
    if value is None:
        return None
    try:
        dt = value.dt
    except AttributeError:
        return None
    if isinstance(dt, datetime.datetime):
        return dt.astimezone() if dt.tzinfo else dt.replace(tzinfo=None).astimezone()
    if isinstance(dt, datetime.date):
        return datetime.datetime(dt.year, dt.month, dt.day).astimezone()
    return None


def fmt_datetime(dt):
    return dt.strftime("%Y-%m-%d %H:%M") if dt else ""


def fmt_elapsed(start, end):
    if not start or not end:
        return ""
    seconds = int((end - start).total_seconds())
    sign = "-" if seconds < 0 else ""
    seconds = abs(seconds)
    return "%s%d:%02d" % (sign, seconds // 3600, seconds % 3600 // 60)


def fmt_email(text):
    text = str(text)
    lowered = text.lower()
    while "mailto:" in lowered:
        i = lowered.index("mailto:")
        text = text[:i] + text[i + 7:]
        lowered = text.lower()
    at = text.find("@")
    if at <= 0:
        return text
    local, domain = text[:at], text[at + 1:]
    name = " ".join(p[:1].upper() + p[1:].lower() for p in local.replace(".", " ").split(" ")).strip()
    return "%s <%s@%s>" % (name, local, domain)


def fmt_attendees(value):
    if value is None:
        return ""
    items = value if isinstance(value, list) else [value]
    return ", ".join(fmt_email(v) for v in items)


def tone_down(text):
    letters = [c for c in text if c.isascii() and c.isalpha()]
    if letters and all(c.isupper() for c in letters):
        lowered = text.lower()
        return lowered[:1].upper() + lowered[1:]
    return text


DAYS = {"MO": "Monday", "TU": "Tuesday", "WE": "Wednesday", "TH": "Thursday", "FR": "Friday",
        "SA": "Saturday", "SU": "Sunday"}
BASE = {"DAILY": "Every day", "WEEKLY": "Every week", "MONTHLY": "Every month", "YEARLY": "Every year"}


def fmt_rrule(value):
    if value is None:
        return ""
    text = value.to_ical().decode() if hasattr(value, "to_ical") else str(value)
    parts = {}
    for piece in text.split(";"):
        name, _, rest = piece.upper().partition("=")
        parts[name] = rest
    base = BASE.get(parts.get("FREQ", ""), text)
    day = parts.get("BYDAY", "")
    if day:
        base += " on " + DAYS.get(day[-2:], day[-2:])
    until = parts.get("UNTIL", "")
    if until:
        base += " until " + until
    return base.strip()


def one_line(text):
    return str(text).replace("\r", " ").replace("\n", " ")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], "rb") as f:
        calendar = icalendar.Calendar.from_ical(f.read())
    calname = str(calendar.get("X-WR-CALNAME", ""))
    zone = str(calendar.get("X-WR-TIMEZONE", ""))
    with open(sys.argv[2], "w", encoding="utf-8", newline="") as out:
        writer = csv.writer(out, quoting=csv.QUOTE_ALL, lineterminator="\n")
        writer.writerow(HEADER)
        for event in calendar.walk("VEVENT"):
            start = local_datetime(event.get("DTSTART"))
            end = local_datetime(event.get("DTEND"))
            raw_start = event.get("DTSTART")
            all_day = raw_start is not None and not isinstance(raw_start.dt, datetime.datetime)
            has_alarm = any(c.name == "VALARM" for c in event.subcomponents)
            transp = str(event.get("TRANSP", ""))
            transp = {"OPAQUE": "Busy", "TRANSPARENT": "Free"}.get(transp.upper(), tone_down(transp))
            writer.writerow([
                calname,
                one_line(tone_down(str(event.get("SUMMARY", "")))),
                one_line(event.get("DESCRIPTION", "")),
                fmt_datetime(start),
                fmt_datetime(end),
                fmt_elapsed(start, end),
                fmt_attendees(event.get("ATTENDEE")),
                one_line(tone_down(str(event.get("LOCATION", "")))),
                tone_down(str(event.get("STATUS", ""))),
                transp,
                "Yes" if has_alarm else "",
                fmt_datetime(local_datetime(event.get("CREATED"))),
                fmt_datetime(local_datetime(event.get("LAST-MODIFIED"))),
                "Yes" if all_day else "No",
                fmt_rrule(event.get("RRULE")),
                zone,
            ])


if __name__ == "__main__":
    main()
