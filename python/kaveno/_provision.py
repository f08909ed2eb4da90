"""The installer's bench: every reader that is plugged in gets one protected
configuration file, is read back and compared, and beeps the outcome.

A reader that already holds the file's configuration is left alone
(``unchanged``); a tampered or foreign file is refused before any reader is
touched; a reader pulled out during its write is ``failed`` and the bench goes
on with the next one.
"""
from __future__ import annotations

import json
import os
import sys
import tempfile
from dataclasses import dataclass, field
from typing import Callable, Iterable

from . import raw
from ._site import PathArg, Reader, Site, _fn, _path
from .errors import Error, FileError, TamperedFileError

# The first line of a kaVeno reader's configuration template.
_TEMPLATE_TITLE = b"/--- kaVeno and OEM Reader Configuration Template File ---"
# The first record of every configuration, and the section that BLE files
# carry instead.
_FIRST_RECORD = b"/ tsIDBitCnts"
_BLE_SECTION = b"BEGIN sFldBleData"
# The line that starts the checksum trailer of a protected file.
_TRAILER = b"/--- iEndOfHwgFile"
# Beeps that tell the installer the outcome at the reader.
_SUCCESS_BEEPS = 1
_FAILURE_BEEPS = 3


def _settings(path: PathArg) -> list[bytes]:
    """The configuration lines of a protected file: its text up to the trailer,
    without the header lines that name the library and firmware versions (":"),
    which differ between benches and readers holding the same settings."""
    with open(_path(path), "rb") as f:
        text = f.read()
    lines = text.split(b"\n")
    kept = []
    for line in lines:
        if line.startswith(_TRAILER):
            break
        if not line.startswith(b":"):
            kept.append(line.rstrip(b"\r"))
    return kept


def check_file(path: PathArg) -> list[bytes]:
    """Checks a protected configuration file before any reader is touched and returns
    its configuration lines. Raises :class:`kaveno.TamperedFileError` when its
    checksum does not match and :class:`kaveno.FileError` when it is no kaVeno
    reader configuration (another family's file, a BLE file, anything else)."""
    encoded = _path(path)
    if not os.path.isfile(encoded):
        raise FileError("check protected file", detail=f"{os.fsdecode(encoded)!r} is not a file")
    try:
        with open(encoded, "rb") as f:
            title = f.readline().rstrip(b"\r\n")
    except OSError as error:
        raise FileError("check protected file", detail=str(error)) from error
    with raw.lock:
        intact = bool(_fn("CheckTamperedFile")(encoded, 0))
    if not intact:
        raise TamperedFileError("check protected file",
                                detail="the file's checksum does not match")
    settings = _settings(encoded)
    # BLE data and key files share the title; a configuration has its records.
    if (title != _TEMPLATE_TITLE or _FIRST_RECORD not in settings
            or any(line.startswith(_BLE_SECTION) for line in settings)):
        raise FileError("check protected file",
                        detail="not a protected kaVeno reader configuration (.hwg+) file")
    return settings


@dataclass
class Outcome:
    """What the bench did with one reader."""

    path: str
    family: str
    luid: int
    status: str  # "written", "unchanged" or "failed: reason"

    def line(self) -> str:
        return f"{self.path} {self.family} {self.luid} {self.status}"

    def as_dict(self) -> dict[str, object]:
        return {"path": self.path, "family": self.family, "luid": self.luid,
                "status": self.status}


def _one_line(text: str) -> str:
    return " ".join(text.split())


def provision(reader: Reader, path: PathArg, settings: list[bytes]) -> Outcome:
    """Brings one reader to the file's configuration: compares what it holds, loads
    the file when it differs, reads it back and compares again, then beeps once
    (done) or three times (failed)."""
    encoded = _path(path)
    outcome = Outcome(reader.name, reader.family, reader.luid, "")
    try:
        if reader.family != "kaveno":
            raise FileError("provision", detail=f"the file is for kaVeno readers, this is a "
                            f"{reader.family} reader")
        with tempfile.TemporaryDirectory(prefix="kaveno-bench-") as folder:
            held = os.path.join(folder, "held.hwg+")
            reader.save_secure(held)
            if _settings(held) == settings:
                outcome.status = "unchanged"
            else:
                reader.load_secure(encoded)
                back = os.path.join(folder, "back.hwg+")
                reader.save_secure(back)
                if _settings(back) != settings:
                    raise FileError("provision", detail="the reader does not hold the file's "
                                    "configuration after the write")
                outcome.status = "written"
    except Error as error:
        outcome.status = f"failed: {_one_line(str(error))}"
    try:
        reader.beep(_FAILURE_BEEPS if outcome.status.startswith("failed") else _SUCCESS_BEEPS)
    except Error:
        pass  # a reader that was pulled out cannot beep
    return outcome


@dataclass
class Tally:
    """Readers handled by a bench run, by outcome."""

    outcomes: list[Outcome] = field(default_factory=list)

    def count(self, status: str) -> int:
        return sum(1 for o in self.outcomes if o.status.split(":")[0] == status)

    def summary(self) -> str:
        return (f"{len(self.outcomes)} reader(s): {self.count('written')} written, "
                f"{self.count('unchanged')} unchanged, {self.count('failed')} failed")


def run_bench(site: Site, path: PathArg, settings: list[bytes],
              report: Callable[[Outcome], None], tally: Tally,
              timeout: float | None = None) -> None:
    """Provisions the readers already on the site, then each one that arrives, until
    ``timeout`` seconds pass without a reader coming or going (``None``: until
    interrupted). Each outcome goes to ``report`` and into ``tally``."""
    def handle(readers: Iterable[Reader]) -> None:
        for reader in readers:
            outcome = provision(reader, path, settings)
            tally.outcomes.append(outcome)
            report(outcome)

    handle(list(site.readers))
    for event in site.watch(timeout):
        if event.kind == "arrival" and event.reader in site.readers:
            handle([event.reader])


def _ready(what: str) -> None:
    print(f"kaveno: {what} (Ctrl-C ends)", file=sys.stderr, flush=True)


def cli_watch(families: Iterable[str] | None, as_json: bool, timeout: float | None) -> int:
    """python3 -m kaveno watch: one line per reader that comes or goes (the readers
    connected at the start count as arrivals); Ctrl-C ends it."""
    from ._watch import DeviceEvent, open_bench

    def show(event: DeviceEvent) -> None:
        if as_json:
            print(json.dumps(event.as_dict()), flush=True)
        else:
            print(f"{event.kind} {event.path} {event.family} {event.luid}", flush=True)

    with open_bench(families) as site:
        try:
            _ready("watching for readers")
            for reader in site.readers:
                show(DeviceEvent("arrival", reader.name, reader.family, reader.luid, reader))
            for event in site.watch(timeout):
                show(event)
        except KeyboardInterrupt:
            pass
    return 0


def cli_provision(path: bytes, families: Iterable[str] | None, as_json: bool,
                  timeout: float | None) -> int:
    """python3 -m kaveno provision FILE: the bench. One line per reader, a summary at
    the end (Ctrl-C); exit status 1 when a reader failed."""
    from ._watch import open_bench
    settings = check_file(path)
    tally = Tally()

    def show(outcome: Outcome) -> None:
        print(json.dumps(outcome.as_dict()) if as_json else outcome.line(), flush=True)

    with open_bench(families) as site:
        try:
            _ready(f"provisioning readers with {os.fsdecode(path)}")
            run_bench(site, path, settings, show, tally, timeout)
        except KeyboardInterrupt:
            pass
    if as_json:
        print(json.dumps({"readers": len(tally.outcomes), "written": tally.count("written"),
                          "unchanged": tally.count("unchanged"),
                          "failed": tally.count("failed")}), flush=True)
    else:
        print(tally.summary(), flush=True)
    return 1 if tally.count("failed") else 0
