#!/usr/bin/env python3
"""Runs two builds of zentrova-export over the same option sets and inputs and reports every difference in
the written bytes, the exit status and standard error.

    scripts/compare-outputs.py OLD/zentrova-export NEW/zentrova-export [EXTRA.ics ...]

The inputs are every calendar of tests/ and examples/, plus the extra files given (a large generated calendar,
say). Workbooks are compared part by part, leaving out docProps/core.xml (it holds the time of writing). Both
builds run in the same zone (TZ=Europe/Berlin) and the C locale. Exit status 0 when nothing differs."""

import concurrent.futures
import io
import os
import subprocess
import sys
import tempfile
import zipfile

OPTION_SETS = [
    [],
    ["--raw"],
    ["--fields", "all"],
    ["--fields", "all", "--raw"],
    ["--fields", "summary,dtstart,dtend,duration_hours,dtstart_utc,resolved_zone,zone_source,utc_offset"],
    ["--expand-recurrences"],
    ["--expand-recurrences", "--raw", "--fields", "all"],
    ["--timeframe", "Last 365 Days"],
    ["--start", "2024-01-01", "--end", "2024-12-31"],
    ["--no-all-day", "--only-with-participants"],
    ["--rows", "attendees"],
    ["--rows", "attendees", "--raw"],
    ["--merge-duplicates"],
    ["--match", "meeting"],
    ["--match", "summary=^[A-Z]"],
    ["--delimiter", "semicolon", "--line-terminator", "crlf", "--bom"],
    ["--csv-preset", "spreadsheet"],
    ["--encoding", "Unicode UTF-16"],
    ["--encoding", "ASCII (non-lossy)"],
    ["--encoding", "Windows-1252"],
    ["--no-quote", "--keep-linebreaks", "--formula-protection", "off"],
    ["--decimal-comma", "--fields", "summary,duration_hours"],
    ["-f", "json"],
    ["-f", "json", "--json", "minify", "--json-empty", "omit"],
    ["-f", "json", "--raw", "--fields", "all"],
    ["-f", "excel"],
    ["-f", "excel", "--excel-dates", "iso"],
    ["-f", "excel", "--summary-sheet", "calendar"],
    ["--summary", "calendar"],
    ["--summary", "week,calendar"],
    ["--summary", "month", "--measure", "events"],
    ["--summary", "name", "--all-day-hours", "8", "--overlaps", "sum"],
    ["--summary", "attendee", "--leave-out", "none"],
    ["--summary", "category,year"],
    ["--summary", "organizer", "-f", "json"],
    ["--summary", "calendar,month", "-f", "excel"],
    ["--list-calendars"],
    ["--report", "{report}"],
]

EXTENSIONS = {"json": ".json", "excel": ".xlsx"}


def inputs(root, extra):
    found = []
    for folder in ("tests", "examples"):
        for base, _, files in os.walk(os.path.join(root, folder)):
            found += [os.path.join(base, f) for f in files if f.endswith(".ics")]
    return sorted(found) + list(extra)


def output_path(folder, options):
    fmt = options[options.index("-f") + 1] if "-f" in options else "csv"
    return os.path.join(folder, "out" + EXTENSIONS.get(fmt, ".csv"))


def contents(path):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return {"(no file)": b""}
    if not data.startswith(b"PK"):
        return {"": data}
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        return {n: z.read(n) for n in z.namelist() if n != "docProps/core.xml"}


def run(tool, options, source):
    with tempfile.TemporaryDirectory() as folder:
        out = output_path(folder, options)
        report = os.path.join(folder, "report.json")
        args = [o.replace("{report}", report) for o in options]
        if "--list-calendars" not in args:
            args = ["-o", out] + args
        env = dict(os.environ, TZ="Europe/Berlin", LC_ALL="C", LANG="C")
        p = subprocess.run([tool] + args + [source], capture_output=True, env=env, timeout=600)
        written = contents(out) if "--list-calendars" not in args else {"stdout": p.stdout}
        if "--report" in options:
            written["report"] = contents(report).get("", b"")
        stderr = p.stderr.replace(folder.encode(), b"TMP")
        return p.returncode, stderr, written


def compare(old, new, options, source):
    a, b = run(old, options, source), run(new, options, source)
    what = []
    if a[0] != b[0]:
        what.append(f"exit {a[0]} -> {b[0]}")
    if a[1] != b[1]:
        what.append("stderr:\n    - " + a[1].decode(errors="replace").strip().replace("\n", "\n    - ") +
                    "\n    + " + b[1].decode(errors="replace").strip().replace("\n", "\n    + "))
    if a[2] != b[2]:
        parts = sorted(k for k in set(a[2]) | set(b[2]) if a[2].get(k) != b[2].get(k))
        what.append("output differs" + (f" in {', '.join(p or 'the file' for p in parts)}" if parts else ""))
    return what


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 1
    old, new, extra = sys.argv[1], sys.argv[2], sys.argv[3:]
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    cases = [(o, s) for s in inputs(root, extra) for o in OPTION_SETS]
    differences = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        results = pool.map(lambda c: (c, compare(old, new, *c)), cases)
        for (options, source), what in results:
            if what:
                differences += 1
                print(f"{os.path.relpath(source, root)} {' '.join(options)}:\n  " + "\n  ".join(what))
    print(f"{len(cases)} cases ({len(OPTION_SETS)} option sets x {len(cases) // len(OPTION_SETS)} inputs): "
          f"{differences} differ")
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
