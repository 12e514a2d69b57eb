#!/usr/bin/env python3
"""Writes the offset history of every zone of the IANA time-zone database as
the system's zoneinfo files hold it (Debian's tzdata, with each zone's own
history before 1970), for make_data to turn into the atlas's zone rows:

    zone_transitions.py <zoneinfo folder> <output file>

Output, tab separated:
    # version <the database's release, e.g. 2026f>
    Z  <zone name>
    <UTC seconds of the change, "-" for the zone's earliest offset>  <UTC offset, seconds>  <summer-time part, seconds>
A change is listed when the offset or its summer-time part changes; changes
run up to the end of LastYear, beyond the files' own list through the
zone's rule for later years.
"""
import sys
import zoneinfo
from datetime import datetime, timezone
from zoneinfo import _common

LAST_YEAR = 2050
END = int(datetime(LAST_YEAR + 1, 1, 1, tzinfo=timezone.utc).timestamp())


def state(tz, t):
    local = datetime.fromtimestamp(t, tz)
    return int(local.utcoffset().total_seconds()), int(local.dst().total_seconds())


def later_changes(tz, start):
    """Changes after the files' last listed one, found day by day and then
    narrowed to the second."""
    t, s = start, state(tz, start)
    while t < END:
        n = min(t + 86400, END)
        sn = state(tz, n)
        if sn != s:
            lo, hi = t, n
            while hi - lo > 1:
                mid = (lo + hi) // 2
                if state(tz, mid) == s:
                    lo = mid
                else:
                    hi = mid
            yield hi
            sn = state(tz, hi)
            n = hi
        t, s = n, sn


def zone_lines(folder, name):
    tz = zoneinfo.ZoneInfo(name)
    with open(f"{folder}/{name}", "rb") as f:
        _, utc_list, _, _, _, tz_str = _common.load_data(f)
    first = min(list(utc_list[:1]) + [-5364662400]) - 1  # before 1800 or the first change
    lines = []
    last = state(tz, first)
    lines.append(f"-\t{last[0]}\t{last[1]}")
    changes = [t for t in utc_list if t < END]
    if tz_str and b"," in tz_str:
        changes += list(later_changes(tz, max(changes[-1] if changes else first, first) + 1))
    for t in changes:
        now = state(tz, t)
        if now != last:
            lines.append(f"{t}\t{now[0]}\t{now[1]}")
            last = now
    return lines


def main():
    folder, out_path = sys.argv[1], sys.argv[2]
    zoneinfo.reset_tzpath([folder])
    with open(f"{folder}/tzdata.zi", encoding="utf-8") as f:
        version = f.readline().split()[-1]
    names = sorted(n for n in zoneinfo.available_timezones() if "/" in n or n == "UTC")
    with open(out_path, "w", encoding="utf-8") as out:
        out.write(f"# version {version}\n")
        for name in names:
            out.write(f"Z\t{name}\n")
            out.write("\n".join(zone_lines(folder, name)) + "\n")
    print(f"Zone histories of tzdata {version}: {len(names)} zones", file=sys.stderr)


if __name__ == "__main__":
    main()
