#!/usr/bin/env python3
"""Checks that the library's folders include only the floors below them.

Each folder of sdk/ sits on a floor; a source file may include headers of its
own folder and of folders on lower floors. The few edges that run another way
are listed in ALLOWED with the reason they exist; the check fails on any other
edge, and on a listed edge that no longer exists (so the list stays true).

Usage: check-layering.py [SDK_FOLDER]   (default: sdk/ beside this script)
"""
from __future__ import annotations

import pathlib
import re
import sys

# Lowest floor first. Folders on one floor do not include each other.
FLOORS: list[tuple[str, ...]] = [
    ("include",),                 # the public header
    ("platform",),                # clock, sleep, environment, modules, file helpers
    ("core",),                    # state, device table, record, dispatch rule
    ("usb", "serial"),            # HID devices; the serial port and its text protocol
    ("net",),                     # sockets, bridge queries (a serial port's network side)
    ("table",),                   # the device table's entries and what they hold open
    ("protocol",),                # kaVeno exchanges over any transport
    ("files",),                   # template, secure, INI and BLE files
    ("lumaro", "pekudo"),         # the neighbouring families
    ("api",),                     # exports across families and transports
    ("sim",),                     # simulated readers, outside the library
]

# Edges that run sideways or up: (from, to): reason.
ALLOWED: dict[tuple[str, str], str] = {
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.MULTILINE)


def floor_of(folder: str) -> int:
    for level, folders in enumerate(FLOORS):
        if folder in folders:
            return level
    raise KeyError(folder)


def edges(sdk: pathlib.Path) -> dict[tuple[str, str], list[str]]:
    found: dict[tuple[str, str], list[str]] = {}
    for path in sorted(sdk.glob("*/*")):
        if path.suffix not in (".c", ".cpp", ".h") or path.parent.name == "exports":
            continue
        source = path.parent.name
        for target in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            if target != source:
                found.setdefault((source, target), []).append(path.name)
    return found


def main() -> int:
    sdk = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "sdk"
    problems: list[str] = []
    found = edges(sdk)
    for (source, target), files in sorted(found.items()):
        try:
            upward = floor_of(target) >= floor_of(source)
        except KeyError as unknown:
            problems.append(f"{source} -> {target}: folder {unknown} has no floor ({', '.join(files)})")
            continue
        if upward and (source, target) not in ALLOWED:
            problems.append(f"{source} -> {target}: not below {source} ({', '.join(sorted(set(files)))})")
    for edge in sorted(set(ALLOWED) - set(found)):
        problems.append(f"{edge[0]} -> {edge[1]}: listed as allowed but gone; take it off the list")
    for problem in problems:
        print(problem)
    if problems:
        print(f"layering: {len(problems)} problem(s)", file=sys.stderr)
        return 1
    print(f"layering: {len(found)} edges between folders, all downward or listed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
