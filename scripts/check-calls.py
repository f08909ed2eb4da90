#!/usr/bin/env python3
"""Checks that the library's folders call only functions of the floors below them.

The include check (check-layering.py) sees headers; this one sees the linker's
view: for every object file of the library it lists the symbols the object
needs (nm -u) and the folder whose object defines each one. A call into a
folder on the same floor or a higher one fails the check unless CALLS_ALLOWED
lists that edge with its reason; a listed edge that no longer exists fails it
too, so the list stays true. The floors are those of check-layering.py.

Usage: check-calls.py OBJECT...   (object files named <folder>/<file>.o)
"""
from __future__ import annotations

import pathlib
import runpy
import subprocess
import sys

# Calls that run sideways or up: (from, to): reason.
CALLS_ALLOWED: dict[tuple[str, str], str] = {
    ("serial", "net"): "the network link seam: serial/net_link.h declares it, net implements it",
}


def load_floors():
    """floor_of() of check-layering.py, which holds the one list of floors."""
    layering = runpy.run_path(str(pathlib.Path(__file__).resolve().parent / "check-layering.py"))
    return layering["floor_of"]


def symbols(obj: pathlib.Path, *flags: str) -> list[tuple[str, str]]:
    out = subprocess.run(["nm", "--format=posix", *flags, str(obj)],
                         capture_output=True, text=True, check=True).stdout
    result = []
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 2:
            result.append((parts[0], parts[1]))
    return result


def folder_of(obj: pathlib.Path) -> str:
    return obj.parent.name


def main() -> int:
    floor_of = load_floors()
    objects = [pathlib.Path(a) for a in sys.argv[1:] if a.endswith(".o")]
    if not objects:
        print("check-calls: no object files given", file=sys.stderr)
        return 2
    defined: dict[str, str] = {}
    for obj in objects:
        for name, kind in symbols(obj, "--defined-only"):
            if kind in "TDBRVW":
                defined.setdefault(name, folder_of(obj))
    found: dict[tuple[str, str], set[str]] = {}
    for obj in objects:
        source = folder_of(obj)
        for name, _ in symbols(obj, "--undefined-only"):
            target = defined.get(name)
            if target is None or target == source:
                continue
            if floor_of(target) >= floor_of(source):
                found.setdefault((source, target), set()).add(f"{obj.name}: {name}")
    problems = []
    for edge, uses in sorted(found.items()):
        if edge not in CALLS_ALLOWED:
            problems.append(f"{edge[0]} -> {edge[1]}: calls up: " + ", ".join(sorted(uses)[:5]))
    for edge in sorted(set(CALLS_ALLOWED) - set(found)):
        problems.append(f"{edge[0]} -> {edge[1]}: listed as allowed but gone; take it off the list")
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        return 1
    print(f"calls: {len(objects)} objects, every call between folders runs down or is listed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
