"""The readers behind the page: one open site, one lock, one exchange at a time.

The library keeps one device table per process, and a connect enters the
readers of one family only (kaVeno readers first; luMaro readers only where
there is no kaVeno reader; peKudo sensors only where there is neither). To
show every reader, a scan connects each family in turn and remembers what it
found; an operation on a reader then reconnects that reader's family when
another family's site is the one open. Readers are told apart by family and
device name, which stay the same across connects.

Every operation runs under :attr:`Readers.lock`, so two tabs (or a poll and a
write) never interleave their exchanges with a reader. An operation that
cannot get the lock within its wait raises :class:`Busy`.
"""
from __future__ import annotations

import contextlib
import threading
from dataclasses import dataclass
from typing import Any, Iterator

import kaveno

FAMILIES = ("kaveno", "lumaro", "pekudo")


class Busy(Exception):
    """Another operation holds the readers."""


class Gone(Exception):
    """The reader asked for is not (or no longer) connected."""


@dataclass(frozen=True)
class Entry:
    """A reader found by the last scan."""

    family: str
    name: str
    info: dict[str, Any]


class Readers:
    """The readers found by the reader options of the command line."""

    def __init__(self, kinds: list[str] | None = None, serial: list[bytes] | None = None,
                 network: tuple[str, int] | None = None,
                 families: list[str] | None = None) -> None:
        self._kinds = kinds
        self._serial = serial
        self._network = network
        self._families = [f for f in FAMILIES if families is None or f in families]
        self._site: kaveno.Site | None = None
        self._site_family = ""
        self.entries: list[Entry] = []
        self.lock = threading.Lock()

    @contextlib.contextmanager
    def exclusive(self, wait: float) -> Iterator[None]:
        """Holds the readers for one operation; :class:`Busy` after ``wait`` seconds."""
        acquired = self.lock.acquire(timeout=wait) if wait > 0 else self.lock.acquire(False)
        if not acquired:
            raise Busy()
        try:
            yield
        finally:
            self.lock.release()

    def _close(self) -> None:
        if self._site is not None:
            self._site.close()
        self._site, self._site_family = None, ""

    def _open(self, family: str) -> kaveno.Site | None:
        self._close()
        try:
            site = kaveno.open(self._kinds, serial=self._serial, network=self._network,
                               families=[family])
        except kaveno.NoReaderError:
            return None
        self._site, self._site_family = site, family
        return site

    def scan(self) -> list[Entry]:
        """Connects every family in turn and lists the readers found (call under the lock)."""
        entries: list[Entry] = []
        for family in self._families:
            site = self._open(family)
            for reader in site or ():
                entries.append(Entry(family, reader.name, reader.info()))
        self.entries = entries
        return entries

    def reader(self, number: int) -> kaveno.Reader:
        """The reader of entry ``number``, its family connected (call under the lock)."""
        if not 0 <= number < len(self.entries):
            raise Gone(f"there is no reader {number}")
        entry = self.entries[number]
        site = self._site if self._site_family == entry.family and self._site is not None \
            and self._site.is_open else self._open(entry.family)
        for reader in site or ():
            if reader.name == entry.name:
                return reader
        raise Gone(f"the {entry.family} reader {entry.name} is no longer connected; scan again")

    def close(self) -> None:
        with self.lock:
            self._close()
