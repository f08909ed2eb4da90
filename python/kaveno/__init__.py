"""Python access to kaVenoAPI: kaVeno RFID readers, luMaro magnetic-stripe readers
and peKudo presence sensors, over USB, serial lines and network bridges.

    import kaveno
    with kaveno.open() as site:
        for reader in site:
            print(reader.family, reader.name, reader.firmware.usb)
            config = reader.read_config()[0]
            reader.write_config({"IDBitCnts": {"iIDBitCnt": 26}})

The library keeps one device table per process: one site is open at a time,
and every call into the library is made under one lock
(:data:`kaveno.raw.lock`), so threads may share a site. The raw layer with
every export of the library is :mod:`kaveno.raw`; importing it (or opening a
site) loads the library and raises :class:`LibraryNotFound`, an ImportError,
when it is not installed (Debian package ``libkavenoapi7``, or
``KAVENO_LIBRARY=PATH``).
"""
from __future__ import annotations

import importlib
from typing import TYPE_CHECKING, Any, Iterable

from ._library import LibraryNotFound
from ._fields import Field, config_fields
from .errors import (BusyError, ClosedError, DeviceError, Difference, Error, FileError,
                     NoReaderError, NotKeptError, NotSupportedError, RefusedError,
                     TamperedFileError, decode)

if TYPE_CHECKING:
    from . import raw
    from ._site import (CardID, Change, ConfigPreview, Configuration, Firmware, PathArg, Problem,
                        Reader, Site)

__all__ = [
    "open", "raw", "Site", "Reader", "Configuration", "Firmware", "CardID", "decode",
    "Error", "NoReaderError", "NotSupportedError", "RefusedError", "DeviceError",
    "TamperedFileError", "FileError", "ClosedError", "LibraryNotFound", "BusyError",
    "NotKeptError", "Difference", "Field", "config_fields", "Change", "Problem",
    "ConfigPreview",
]
__version__ = "7.7.2"


def open(kinds: Iterable[str] | str | None = None, *,
         serial: Iterable[PathArg] | PathArg | None = None,
         network: tuple[str, int] | None = None,
         families: Iterable[str] | None = None) -> Site:
    """Connects the readers and returns a :class:`Site`; use it with ``with``.

    ``kinds`` names the connections searched: ``"usb"``, ``"serial"``,
    ``"network"``. One kind searches that kind; several search them in that
    library order (USB, serial, network) and stop at the first kind that
    finds a reader. Without ``kinds``: the kinds of ``serial``/``network``
    when given, else USB. ``serial`` is one terminal path or a list of up to
    16 (str, bytes or os.PathLike); ``network`` an ``(IPv4 address, TCP port)``
    pair of a serial-to-network bridge. ``families`` limits the search to
    ``"kaveno"``, ``"lumaro"``, ``"pekudo"`` (default: all).

    Raises :class:`NoReaderError` when nothing is found, :class:`ClosedError`
    when a site is already open, TypeError/ValueError for bad arguments
    (before any library call).
    """
    from ._site import open_site
    return open_site(kinds, serial=serial, network=network, families=families)


def __getattr__(name: str) -> Any:
    # The library is loaded on first use, so importing kaveno never fails and
    # the environment (KAVENO_LIBRARY, KAVENO_SIM) is read when it is needed.
    if name == "raw":
        return importlib.import_module(".raw", __name__)
    if name in ("Site", "Reader", "Configuration", "Firmware", "CardID", "Change", "Problem",
                "ConfigPreview"):
        return getattr(importlib.import_module("._site", __name__), name)
    raise AttributeError(f"module 'kaveno' has no attribute {name!r}")
