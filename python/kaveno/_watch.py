"""Hot-plug: readers entered and removed as they are plugged in and pulled out.

The library gives one descriptor that becomes readable when readers come or
go (a udev monitor) and delivers the pending notices when asked; it starts no
thread of its own. :func:`watch` waits on that descriptor and turns each
delivery into :class:`DeviceEvent` values, keeping the site's reader list in
step with the library's device table.
"""
from __future__ import annotations

import ctypes
import select
import weakref
from dataclasses import dataclass
from typing import Any, Iterable, Iterator

from . import raw
from ._site import Reader, Site, _fn, _open_site, _text, open_site
from .errors import ClosedError, NoReaderError


@dataclass(frozen=True)
class DeviceEvent:
    """A reader that arrived (entered and read, ``reader`` ready for use) or was
    removed (``reader`` is the :class:`Reader` it was; it can no longer be used)."""

    kind: str  # "arrival" or "removal"
    path: str
    family: str
    luid: int
    reader: Reader

    def as_dict(self) -> dict[str, Any]:
        return {"event": self.kind, "path": self.path, "family": self.family,
                "luid": self.luid}


def notice_descriptor() -> int:
    """The library's device notice descriptor (opening its monitor at the first call).

    Raises :class:`kaveno.NotSupportedError` when the library was built without
    hot-plug (no libudev)."""
    from .errors import NotSupportedError
    fd = int(_fn("GetDevNoticeFd")())
    if fd < 0:
        raise NotSupportedError("watch for readers",
                                detail="the library was built without hot-plug (libudev)")
    return fd


def _table_names() -> list[str]:
    names = []
    name = ctypes.create_string_buffer(raw.DEV_NAME_SIZE)
    for index in range(max(0, int(_fn("GetDevCnt")()))):
        _fn("SetActDev")(index)
        _fn("GetDevName")(name)
        names.append(_text(name.value))
    return names


def deliver(site: Site) -> list[DeviceEvent]:
    """Delivers what is pending now, without waiting: removals first, then arrivals,
    in table order. The site's reader list follows the table."""
    with raw.lock:
        if not site.is_open:
            raise ClosedError("watch for readers", detail="the site is closed")
        _fn("ChkDevNotices")()
        names = _table_names()
        before = {reader.name: reader for reader in site.readers}
        events = [DeviceEvent("removal", name, reader.family, reader.luid, reader)
                  for name, reader in before.items() if name not in names]
        readers = []
        for index, name in enumerate(names):
            reader = before.get(name)
            if reader is None:
                reader = Reader(site, index)
                events.append(DeviceEvent("arrival", name, reader.family, reader.luid, reader))
            else:
                reader._moved(index)
            readers.append(reader)
        site.readers = readers
        return events


def watch(site: Site, timeout: float | None = None) -> Iterator[DeviceEvent]:
    """Yields an event for every reader plugged in or pulled out, as it happens.

    Ends when ``timeout`` seconds pass without an event (``None``: never). The
    reader of an arrival is entered as a connect enters it, ready for use.
    """
    fd = notice_descriptor()
    while True:
        ready, _, _ = select.select([fd], [], [], timeout)
        if not ready:
            return
        yield from deliver(site)


def open_bench(families: Iterable[str] | None = None) -> Site:
    """Opens a site for a bench: the USB readers connected now, possibly none,
    with hot-plug ready, so a reader plugged in from now on is seen by
    :meth:`Site.watch`."""
    # The monitor opens before the connect: a reader that arrives meanwhile is
    # either found by the connect or announced afterwards (once: the delivery
    # skips a reader already in the table).
    notice_descriptor()
    try:
        return open_site("usb", families=families)
    except NoReaderError:
        pass
    with raw.lock:
        if _open_site() is not None:
            raise ClosedError("open", detail="a site is already open in this process; close it first")
        site = Site()
        site.is_open = True
        Site._open_site = weakref.ref(site)
        return site


__all__ = ["DeviceEvent", "deliver", "notice_descriptor", "open_bench", "watch"]
