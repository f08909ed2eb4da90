"""The friendly layer: a site of connected readers and one object per reader.

The library keeps one device table per process and works on its "active"
device. This layer makes that honest: only one :class:`Site` is open at a
time, and every operation selects its reader and makes all of its calls
while holding :data:`kaveno.raw.lock`, so threads that share readers never
interleave their calls.
"""
from __future__ import annotations

import ctypes
import errno
import fcntl
import functools
import gc
import os
import struct
import types
import warnings
import weakref
from ctypes import byref
from dataclasses import dataclass
from typing import Any, Iterable, Iterator, Mapping, Union

from . import raw
from ._fields import EXTENDED_OUTPUT_FEATURE, LONG_PARITY_FEATURE, Field, config_fields
from .errors import (BusyError, ClosedError, DeviceError, Difference, Error, FileError, NoReaderError,
                     NotKeptError, NotSupportedError, RefusedError, TamperedFileError)

PathArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

FAMILIES = {"kaveno": 1, "lumaro": 2, "pekudo": 4}
_FAMILY_NAMES = {v: k for k, v in FAMILIES.items()}
KINDS = {"usb": 0, "serial": 1, "network": 2}
_SEARCH_ALL = 0xFFFF
_SERIAL_PORTS = 16
_TAMPERED = 0x91000000
_ENTRY_SIZE = ctypes.sizeof(raw.tsDevDat)
_SLOTS_OFFSET = raw.tsDevDat.sCfg.offset
_SLOT_SIZE = ctypes.sizeof(raw.tsProxCfg)

# Configuration records: name -> (ctypes record, get, set), per family.
_KAVENO_RECORDS = {
    "CfgFlags": (raw.tsCfgFlags, "GetFlags", "SetFlags"),
    "IDBitCnts": (raw.tsIDBitCnts, "GetIDBitCnts", "SetIDBitCnts"),
    "IDDispParms": (raw.tsIDDispParms, "GetIDDispParms", "SetIDDispParms"),
    "TimeParms": (raw.tsTimeParms, "GetTimeParms", "SetTimeParms"),
    "CfgFlags2": (raw.tsCfgFlags2, "GetFlags2", "SetFlags2"),
    "CfgFlags3": (raw.tsCfgFlags3, "GetFlags3", "SetFlags3"),
    "IDDispParms2": (raw.tsIDDispParms2, "GetIDDispParms2", "SetIDDispParms2"),
    "IDDispParms3": (raw.tsIDDispParms3, "GetIDDispParms3", "SetIDDispParms3"),
    "LEDCtrl": (raw.tsLEDCtrl, "GetLEDCtrl", "SetLEDCtrl"),
    "BprRlyCtrl": (raw.tsBprRlyCtrl, "GetBprRlyCtrl", "SetBprRlyCtrl"),
}
_PEKUDO_RECORDS = {
    "SonarParms": (raw.sSonarParms, "GetSonarParms", "SetSonarParms"),
    "WalkAwayParms": (raw.sWalkAwayParms, "GetWalkAwayParms", "SetWalkAwayParms"),
    "WalkUpParms": (raw.sWalkUpParms, "GetWalkUpParms", "SetWalkUpParms"),
    "IdleParms": (raw.sIdleParms, "GetIdleParms", "SetIdleParms"),
}
# Settings of a kaVeno configuration outside the records (getter, setter).
_KAVENO_SETTINGS = {
    "AZERTYShiftLock": ("GetAZERTYShiftLock", "SetAZERTYShiftLock"),
    "ExtendedPrecisionMath": ("GetExtendedPrecisionMath", "SetExtendedPrecisionMath"),
    "64BytesInPackets": ("Get64BytesInPackets", "Set64BytesInPackets"),
    "EasyReadMode": ("GetEasyReadMode", "SetEasyReadMode"),
    "PrependCSN": ("GetPrependCSN", "SetPrependCSN"),
}
# luMaro user-field settings: key -> (getter, setter), fields 1 to 11.
_LUMARO_FIELD_KEYS = {
    "Enable": ("luMaroGetFieldEnable", "luMaroSetFieldEnable"),
    "Skip": ("luMaroGetFieldSkip", "luMaroSetFieldSkip"),
    "Track": ("luMaroGetFieldTrack", "luMaroSetFieldTrack"),
    "MagField": ("luMaroGetFieldMagField", "luMaroSetFieldMagField"),
    "Offset": ("luMaroGetFieldOffset", "luMaroSetFieldOffset"),
    "Length": ("luMaroGetFieldLength", "luMaroSetFieldLength"),
    "Term": ("luMaroGetFieldTerm", "luMaroSetFieldTerm"),
    "ShowSepSen": ("luMaroGetFieldShowSepSen", "luMaroSetFieldShowSepSen"),
    "ShowLRC": ("luMaroGetFieldShowLRC", "luMaroSetFieldShowLRC"),
    "IgnoreLRC": ("luMaroGetFieldIgnoreLRC", "luMaroSetFieldIgnoreLRC"),
    "KeyCount": ("luMaroGetFieldKeyCount", "luMaroSetFieldKeyCount"),
}
_LUMARO_FIELDS = range(1, 12)


def _names(ctype: Any) -> tuple[str, ...]:
    """Member names of a mirrored record, in order."""
    return tuple(item[0] for item in ctype._fields_)


def _fn(name: str) -> Any:
    # The plain ctypes function: callers here already hold raw.lock.
    return raw.functions[name]


def _int16(value: Any, what: str) -> int:
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{what} must be an int, not {type(value).__name__}")
    if not -0x8000 <= value <= 0x7FFF:
        raise ValueError(f"{what} must fit in 16 bits (-32768..32767), not {value}")
    return value


def _path(value: Any, what: str = "path") -> bytes:
    """A path for the library: str, bytes or os.PathLike, as the OS spells it."""
    if not isinstance(value, (str, bytes, os.PathLike)):
        raise TypeError(f"{what} must be str, bytes or os.PathLike, not {type(value).__name__}")
    encoded = os.fsencode(value)
    if not encoded:
        raise ValueError(f"{what} is empty")
    if b"\0" in encoded:
        raise ValueError(f"{what} contains a NUL byte")
    return encoded


def _text(value: bytes | None) -> str:
    return value.decode("latin-1") if value else ""


# The versions are formatted as KeshTool's -about report formats them, so that
# the two show one reader alike.
def _dotted(word: int) -> str:
    """The four bytes of a version word, most significant first ("" for 0.0.0.0)."""
    word &= 0xFFFFFFFF
    text = f"{word >> 24 & 0xFF}.{word >> 16 & 0xFF}.{word >> 8 & 0xFF}.{word & 0xFF}"
    return "" if text == "0.0.0.0" else text


def _ble_version(word: int, kind: int, boot_loader: int) -> str:
    """A version word of processor 2 (the BLE processor): three numbers (bits 24-31,
    16-23, 0-15) for its boot loader or when it has one, else four bytes."""
    digits = f"{word & 0xFFFFFFFF:08x}"
    parts: list[int] = []
    position = 8
    if kind == 1 or boot_loader:
        parts.append(int(digits[4:8], 16))
        position = 4
    while position > 0:
        parts.insert(0, int(digits[position - 2:position], 16))
        position -= 2
    text = ".".join(map(str, parts))
    return "" if text in ("0.0.0", "0.0.0.0") else text


def _build_number(full_version: str) -> str:
    """The build number after the one "-" of a full firmware version, else the whole text."""
    parts = full_version.split("-") if full_version else []
    if parts and parts[-1] == "":
        parts.pop()
    return parts[1] if len(parts) == 2 else full_version


@dataclass(frozen=True)
class Firmware:
    """What a reader says about its firmware (empty texts where it says nothing), each
    value as KeshTool's -about report shows it."""

    usb: str
    """The device ID word as four digits, as the template file prints it ("0.9.2.0")."""
    file_name: str
    full_version: str
    part_number: str
    esn: str
    processors: tuple[tuple[int, ...], ...] = ()
    """Version words 0 to 4 of processors 0 to 2 (multi-configuration readers)."""

    def versions(self) -> list[dict[str, str]]:
        """Application, boot loader and RF modem version of each processor ("" where
        there is none); processor 0's application with the build number."""
        kinds = ("application", "boot_loader", "rf_modem")
        out = []
        for number, words in enumerate(self.processors):
            if number == 2:
                row = {kind: _ble_version(words[i], i, words[1]) for i, kind in enumerate(kinds)}
            else:
                row = {kind: _dotted(words[i]) for i, kind in enumerate(kinds)}
            if number == 0 and row["application"]:
                row["application"] += " " + _build_number(self.full_version)
            out.append(row)
        return out

    def as_dict(self) -> dict[str, Any]:
        return {
            "usb": self.usb, "file_name": self.file_name, "full_version": self.full_version,
            "part_number": self.part_number, "esn": self.esn, "processors": self.versions(),
        }


class Configuration(Mapping[str, Any]):
    """One configuration of a reader, as plain data: a read-only mapping.

    It maps each record name of the library (``IDBitCnts``, ``SonarParms``...)
    to its fields by the library's member names, so
    ``config["IDBitCnts"]["iIDBitCnt"]`` reads a field; ``index`` is the
    configuration slot and :meth:`as_dict` gives a plain dict (JSON-ready).
    A kaVeno configuration keeps the bytes of the library's record as read
    and turns them into dicts when first asked.
    """

    __slots__ = ("index", "_slot", "_multi", "_records", "_keep")

    def __init__(self, index: int, records: dict[str, Any] | None = None,
                 slot: bytes | None = None, multi: bool = False,
                 keep: Any = None) -> None:
        self.index = index
        self._slot = slot
        self._multi = multi
        self._records = records
        self._keep = keep

    @property
    def records(self) -> dict[str, Any]:
        if self._records is None:
            records = _decode_slot(self._slot or b"", self._multi)
            # Only the fields the reader keeps (the rest is this process's memory).
            self._records = self._keep(records) if self._keep else records
        return self._records

    def __getitem__(self, name: str) -> Any:
        return self.records[name]

    def __iter__(self) -> Iterator[str]:
        return iter(self.records)

    def __len__(self) -> int:
        return len(self.records)

    def as_dict(self) -> dict[str, Any]:
        return {"index": self.index, **self.records}

    def __repr__(self) -> str:
        return f"Configuration({self.index}, {self.records!r})"


def _slot_layout() -> tuple[struct.Struct, list[tuple[str, tuple[str, ...]]]]:
    """One struct that unpacks a tsProxCfg by the offsets of the mirrored record:
    every record field, the separator/field data, the five settings, the card
    type and priority; and the record names with their fields."""
    parts, position, records = ["="], 0, []

    def take(member: str, code: str, size: int) -> None:
        nonlocal position
        offset = getattr(raw.tsProxCfg, member).offset
        parts.append(f"{offset - position}x{code}")
        position = offset + size

    for name in _KAVENO_RECORDS:
        fields = _names(_KAVENO_RECORDS[name][0])
        take(name, f"{len(fields)}h", 2 * len(fields))
        records.append((name, fields))
    take("SFD", f"{raw.SFD_SIZE}s", raw.SFD_SIZE)
    for key in _KAVENO_SETTINGS:
        take("b" + key, "i", 4)
    take("iCardType", "H", 2)
    take("iCardPriority", "h", 2)
    return struct.Struct("".join(parts)), records


_SLOT_STRUCT, _SLOT_FIELDS = _slot_layout()


def _decode_slot(data: bytes, multi: bool) -> dict[str, Any]:
    """The records of a kaVeno configuration slot (tsProxCfg) as dicts."""
    values = _SLOT_STRUCT.unpack_from(data)
    records: dict[str, Any] = {}
    at = 0
    for name, fields in _SLOT_FIELDS:
        records[name] = dict(zip(fields, values[at:at + len(fields)]))
        at += len(fields)
    records["SepFldData"] = values[at].hex()
    # The library's getters of these settings give the slot's words as 16 bits.
    records["Settings"] = {key: ((v + 0x8000) & 0xFFFF) - 0x8000
                           for key, v in zip(_KAVENO_SETTINGS, values[at + 1:at + 6])}
    if multi:
        records["CardType"], records["CardPriority"] = values[at + 6], values[at + 7]
    return records


@dataclass(frozen=True)
class CardID:
    """A card ID read from a reader.

    kaVeno readers give bits: ``bits`` is the bit count and ``data`` the bytes
    in the order the reader sends them. luMaro readers give characters cut
    from a track: ``bits`` is None, ``data`` holds the characters and
    ``characters`` their count (:attr:`text` gives them as a str).
    """

    bits: int | None
    data: bytes
    characters: int | None = None

    def hex(self) -> str:
        return self.data.hex()

    @property
    def text(self) -> str:
        """The characters of a luMaro card ID ("" for an ID of bits)."""
        return self.data.decode("latin-1") if self.characters is not None else ""


@dataclass(frozen=True)
class Change:
    """One field that a write changes: ``old`` as the reader holds it, ``new`` as asked.

    ``field`` is ``""`` for a record that is a single value (``CardType``,
    ``TrackEnables``, ``SepFldData``)."""

    config: int
    record: str
    field: str
    old: Any
    new: Any


@dataclass(frozen=True)
class Problem:
    """One value the reader would refuse or not keep as given, with the reason."""

    config: int
    record: str
    field: str
    value: Any
    message: str


@dataclass(frozen=True)
class ConfigPreview:
    """What a write would do: the fields it changes and the values it cannot write."""

    changes: list[Change]
    problems: list[Problem]


def _int(value: Any, what: str) -> int:
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{what} must be an int, not {type(value).__name__}")
    return value


def _config_index(index: Any, count: int) -> int:
    if isinstance(index, bool) or not isinstance(index, int):
        raise TypeError(f"configuration index must be an int, not {type(index).__name__}")
    if not 0 <= index < count:
        raise ValueError(f"configuration {index} does not exist (this reader has "
                         f"{count}: 0 to {count - 1})")
    return index


def _flatten(records: Mapping[str, Any]) -> dict[tuple[str, str], Any]:
    """(record, field) -> value; single values under the field "", luMaro user
    field n under the record "UserFields.n"."""
    out: dict[tuple[str, str], Any] = {}
    for record, value in records.items():
        if record == "UserFields":
            for number, fields in value.items():
                for key, item in fields.items():
                    out[(f"UserFields.{number}", key)] = item
        elif isinstance(value, Mapping):
            for key, item in value.items():
                out[(record, key)] = item
        else:
            out[(record, "")] = value
    return out


def _unflatten(changes: Iterable[Change]) -> dict[int, dict[str, Any]]:
    """The changes in the form the setters take, per configuration."""
    out: dict[int, dict[str, Any]] = {}
    for change in changes:
        records = out.setdefault(change.config, {})
        if change.record == "SepFldData":
            records["SepFldData"] = bytes.fromhex(change.new)
        elif change.record.startswith("UserFields."):
            number = int(change.record.split(".", 1)[1])
            records.setdefault("UserFields", {}).setdefault(number, {})[change.field] = change.new
        elif change.field:
            records.setdefault(change.record, {})[change.field] = change.new
        else:
            records[change.record] = change.new
    return out


@functools.lru_cache(maxsize=None)
def _field_table(family: str, configurations: int, long_parity: bool, extended_output: bool,
                 usb: bool) -> Mapping[tuple[str, str], Field]:
    """config_fields by (record, field), made once per kind of reader."""
    fields = config_fields(family, configurations=configurations, long_parity=long_parity,
                           extended_output=extended_output, usb=usb)
    return types.MappingProxyType({(f.record, f.name): f for f in fields})


def _kept(records: dict[str, Any], table: Mapping[tuple[str, str], Field]) -> dict[str, Any]:
    """The records without the fields the reader does not keep."""
    out: dict[str, Any] = {}
    for record, value in records.items():
        if isinstance(value, dict):
            out[record] = {k: v for k, v in value.items() if (record, k) in table}
        else:
            out[record] = value
    return out


_SFD_HEADER_BLOCKS = 12  # a two-byte header (marker 0x0C) announces 12 blocks


def _sfd_problem(data: bytes) -> str:
    """Why the reader would not keep these separator/field data bytes ("" when it would)."""
    if data[0] in (0x00, 0xFF):
        return f"SepFldData cannot start with 0x{data[0]:02X} (the reader reads that as no data)"
    blocks = _SFD_HEADER_BLOCKS if data[0] == 0x0C else data[3]
    if blocks * 8 > len(data):
        return f"SepFldData announces {blocks} blocks of 8 bytes; the reader keeps at most 16"
    if any(data[blocks * 8:]):
        return (f"SepFldData announces {blocks} blocks of 8 bytes; the reader keeps no "
                f"bytes after byte {blocks * 8 - 1}, but they are not all 0")
    return ""


def _character_problems(index: int, held: Mapping[tuple[str, str], Any],
                        asked: Mapping[tuple[str, str], Any]) -> list[Problem]:
    """The lead and trail characters share three places: counts above that, and
    characters past their count, are not kept."""
    merged = {**held, **asked}
    lead = merged.get(("IDDispParms2", "iLeadChrCnt"), 0)
    trail = merged.get(("IDDispParms3", "iTrailChrCnt"), 0)
    problems: list[Problem] = []
    if not (0 <= lead <= 3 and 0 <= trail <= 3):
        return problems  # the range check has named the count already
    counts = {("IDDispParms2", "iLeadChrCnt"): lead, ("IDDispParms3", "iTrailChrCnt"): trail}
    if lead + trail > 3:
        for key in counts:
            if key in asked:
                problems.append(Problem(index, key[0], key[1], asked[key],
                                        f"{key[0]}.{key[1]}: iLeadChrCnt + iTrailChrCnt must be "
                                        f"at most 3, not {lead} + {trail}"))
        return problems
    for record, stem, count, name in (("IDDispParms2", "iLeadChr", lead, "iLeadChrCnt"),
                                      ("IDDispParms3", "iTrailChr", trail, "iTrailChrCnt")):
        for i in range(count, 3):
            key = (record, f"{stem}{i}")
            if asked.get(key, 0) != 0 and asked[key] != held.get(key):
                problems.append(Problem(index, record, key[1], asked[key],
                                        f"{record}.{key[1]}: kept only when {name} is above {i} "
                                        f"(it is {count}); give 0 or raise {name}"))
    return problems


class Reader:
    """One reader of an open :class:`Site` (an entry of the library's device table).

    Every method selects this reader and makes its calls under
    :data:`kaveno.raw.lock`; a failed call raises a :class:`kaveno.Error`
    subclass that carries the result and the decoded error word.
    """

    def __init__(self, site: Site, index: int) -> None:
        self._site = site
        self.index = index
        with raw.lock:
            self._select()
            product = _fn("GetProduct")()
            self.family: str = _FAMILY_NAMES.get(product, f"product {product}")
            name = ctypes.create_string_buffer(raw.DEV_NAME_SIZE)
            _fn("GetDevName")(name)
            self.name: str = _text(name.value)
            self.kind: str = "usb" if _fn("GetDevType")() == 0 else (
                "network" if self.name.startswith("MAC:") else "serial")
            self.luid: int = _fn("GetLUID")()
            self.did: int = _fn("GetDID")()
            self.configurations: int = (_fn("GetMaxConfig")() + 1) if self.family == "kaveno" else 1
            self.firmware: Firmware = self._firmware()
        # Where the library keeps this reader's configuration slots.
        self._slots = (ctypes.addressof(raw.data("DevDat")) + index * _ENTRY_SIZE + _SLOTS_OFFSET)

    # -- plumbing -------------------------------------------------------------------------
    def _select(self) -> None:
        if not self._site.is_open:
            raise ClosedError("select reader", detail="the site is closed")
        if _fn("SetActDev")(self.index) != 1:
            raise ClosedError("select reader", detail=f"no reader {self.index} in the table")

    def _word(self) -> int:
        return int(_fn("GetLastLibErr")())

    def _failure(self, operation: str, result: int, cls: type[Error] = DeviceError,
                 detail: str = "") -> Error:
        word = self._word()
        if cls is DeviceError and result == _fn("GetUnsupportedProductErrorCode")() and word == 0:
            cls = NotSupportedError
            detail = detail or f"not available on a {self.family} reader"
        return cls(operation, result, word, self.family, detail)

    def _check(self, operation: str, result: int, cls: type[Error] = DeviceError) -> int:
        if result != 1:
            raise self._failure(operation, result, cls)
        return result

    def _need(self, *families: str) -> None:
        if self.family not in families:
            raise NotSupportedError(f"{' or '.join(families)} only",
                                    detail=f"this reader is a {self.family} reader")

    def _firmware(self) -> Firmware:
        did = self.did
        processors: tuple[tuple[int, ...], ...] = ()
        if self.family == "kaveno":
            processors = tuple(tuple(_fn("GetFirmwareVersion")(p, w) & 0xFFFFFFFF for w in range(5))
                               for p in range(3))
        part = _fn("getPartNumberString")() if self.family in ("kaveno", "lumaro") else None
        # The firmware file name, full version and ESN belong to the four-configuration
        # (Zarn/Fiss) readers; others leave them out, as KeshTool does.
        zarn = self.family == "kaveno" and self.configurations == 4
        return Firmware(
            usb=f"{did >> 12 & 0xF}.{did >> 8 & 0xF}.{did >> 4 & 0xF}.{did & 0xF}" if did else "",
            file_name=_text(_fn("GetFWFilename")()) if zarn else "",
            full_version=_text(_fn("GetFullFWVersion")()) if zarn else "",
            part_number=_text(part),
            esn=_text(_fn("getESN")()) if zarn else "",
            processors=processors,
        )

    def about(self) -> list[tuple[str, str]]:
        """The rows of KeshTool's -about report for this reader, as (label, value) pairs
        in its order, leaving out the rows it leaves out."""
        major, minor, build = ctypes.c_int16(), ctypes.c_int16(), ctypes.c_int16()
        with raw.lock:
            self._select()
            _fn("GetLibVersion")(byref(major), byref(minor), byref(build))
            beta = _text(_fn("getLibraryVersion_Beta")())
            vendor = _text(_fn("GetVidPidVendorName")())
        firmware = self.firmware
        rows = [("Part-Number", firmware.part_number),
                ("SDK-Version", f"{major.value}.{minor.value}.{build.value}{beta}"),
                ("Firmware Filename", firmware.file_name),
                ("USB-Firmware", firmware.usb),
                ("Maximum Configuration", str(self.configurations))]
        labels = (("Application", "application"), ("Boot Loader", "boot_loader"),
                  ("RF Modem", "rf_modem"))
        for number, versions in enumerate(firmware.versions()):
            rows += [(f"CPU{number}-{label}", versions[key]) for label, key in labels]
        luid = self.luid & 0xFFFF
        rows += [("Full Firmware Version", firmware.full_version), ("Vendor Name", vendor),
                 ("ESN", firmware.esn), ("LUID", f"{luid}/0x{luid:04X}")]
        return [(label, value) for label, value in rows if value]

    def info(self) -> dict[str, Any]:
        """Identity of the reader as plain data (what ``python3 -m kaveno info`` prints);
        ``about`` holds the rows of KeshTool's -about report."""
        return {"index": self.index, "family": self.family, "kind": self.kind, "name": self.name,
                "luid": self.luid, "did": self.did, "configurations": self.configurations,
                "firmware": self.firmware.as_dict(),
                "about": {label: value for label, value in self.about()}}

    def __repr__(self) -> str:
        return f"<kaveno.Reader {self.index}: {self.family} {self.name!r}>"

    # -- configuration --------------------------------------------------------------------
    def _records(self) -> dict[str, Any]:
        if self.family == "kaveno":
            return _KAVENO_RECORDS
        if self.family == "pekudo":
            return _PEKUDO_RECORDS
        return {}

    def _read_records(self, index: int) -> dict[str, Any]:
        records: dict[str, Any] = {}
        for name, (ctype, get, _) in self._records().items():
            record = ctype()
            self._check(f"read {name}", _fn(get)(byref(record)))
            records[name] = {f: getattr(record, f) for f in _names(ctype)}
        if self.family == "kaveno":
            sfd = (ctypes.c_uint8 * raw.SFD_SIZE)()
            self._check("read SepFldData", _fn("GetSepFldData")(sfd, raw.SFD_SIZE))
            records["SepFldData"] = bytes(sfd).hex()
            records["Settings"] = {k: _fn(g)() for k, (g, _s) in _KAVENO_SETTINGS.items()}
            if self.configurations > 1:
                records["CardType"] = _fn("GetCardType")()
                records["CardPriority"] = _fn("GetCardPriority")()
        elif self.family == "lumaro":
            records["TrackEnables"] = _fn("luMaroGetTrackEnables")()
            records["UserFields"] = {
                str(f): {k: _fn(g)(f) for k, (g, _s) in _LUMARO_FIELD_KEYS.items()}
                for f in _LUMARO_FIELDS}
            records["LED"] = [_fn("luMaroGetLED")(i) for i in range(5)]
            records["Beeper"] = {"good": _fn("luMaroGetBeeper")(2), "bad": _fn("luMaroGetBeeper")(3)}
        return records

    def _read_all(self) -> list[Configuration]:
        # Callers hold raw.lock and have selected this reader.
        self._check("read configuration", _fn("ReadCfg")())
        if self.family == "kaveno":
            # The read filled the library's slots of this reader: their bytes
            # are what the record getters would copy out, field by field.
            count = self.configurations
            data = ctypes.string_at(self._slots, _SLOT_SIZE * count)
            multi = count > 1
            return [Configuration(i, None, data[at:at + _SLOT_SIZE], multi, self._keep)
                    for i, at in enumerate(range(0, _SLOT_SIZE * count, _SLOT_SIZE))]
        if self.configurations == 1:
            return [Configuration(0, self._read_records(0))]
        active = _fn("GetActConfig")()
        try:
            out = []
            for index in range(self.configurations):
                _fn("SetActConfig")(index)
                out.append(Configuration(index, self._read_records(index)))
            return out
        finally:
            _fn("SetActConfig")(active)

    def read_config(self) -> list[Configuration]:
        """Reads every configuration from the reader; one :class:`Configuration` each.

        The records carry the library's own names: for kaVeno readers the ten
        sub-records (``CfgFlags`` ... ``BprRlyCtrl``) with ``SepFldData`` (hex),
        ``Settings`` and, on multi-configuration readers, ``CardType`` and
        ``CardPriority``; for peKudo sensors the four presence parameter records;
        for luMaro readers the track enables, user fields, LEDs and beeper.

        Every value is the reader's, read from it now: fields the reader does
        not keep (pad words, the volatile switches, the settings
        ``64BytesInPackets``, ``EasyReadMode`` and ``PrependCSN``, and
        ``iExOutputFormat`` on readers without the extended output format) are
        left out, since the library would only show what this process set.
        """
        with raw.lock:
            self._select()
            return self._read_all()

    # -- configuration checks and writes --------------------------------------------------
    def _table_for(self, records: Mapping[str, Any], multi: bool = False
                   ) -> Mapping[tuple[str, str], Field]:
        """The fields this reader keeps for a configuration (records as read)."""
        features = 0
        if self.family == "kaveno":
            features = records.get("TimeParms", {}).get("ExFeatures01", 0)
        return _field_table(self.family, self.configurations,
                            bool(features & LONG_PARITY_FEATURE),
                            bool(features & EXTENDED_OUTPUT_FEATURE), self.kind == "usb")

    def _keep(self, records: dict[str, Any]) -> dict[str, Any]:
        return _kept(records, self._table_for(records))

    def config_fields(self, config: int = 0) -> list[Field]:
        """The fields of configuration ``config`` that this reader keeps, with their ranges
        (what :meth:`preview_config` checks against); reads the configuration first."""
        index = _config_index(config, self.configurations)
        with raw.lock:
            self._select()
            records = self._read_all()[index].records
        return list(self._table_for(records, self.configurations > 1).values())

    def _validate(self, changes: Mapping[Any, Any], config: int | None
                  ) -> dict[int, dict[str, Any]]:
        """Checks names and Python types of every change before any C call
        (TypeError for a wrong type, ValueError for a name that does not exist).
        Ranges are checked by :meth:`preview_config`."""
        if not isinstance(changes, Mapping):
            raise TypeError(f"changes must be a mapping, not {type(changes).__name__}")
        if changes and all(isinstance(k, int) and not isinstance(k, bool) for k in changes):
            if config is not None:
                raise TypeError("give either changes by configuration index or config=, not both")
            per_config = dict(changes)
        else:
            per_config = {0 if config is None else config: changes}
        records = self._records()
        out: dict[int, dict[str, Any]] = {}
        for index, items in per_config.items():
            _config_index(index, self.configurations)
            if not isinstance(items, Mapping):
                raise TypeError(f"changes of configuration {index} must be a mapping, "
                                f"not {type(items).__name__}")
            checked: dict[str, Any] = {}
            for name, fields in items.items():
                if name in records or (self.family == "kaveno" and name == "Settings"):
                    known = (list(_names(records[name][0])) if name in records
                             else list(_KAVENO_SETTINGS))
                    if not isinstance(fields, Mapping):
                        raise TypeError(f"{name} must be a mapping of field names to ints, "
                                        f"not {type(fields).__name__}")
                    for f, v in fields.items():
                        if f not in known:
                            raise ValueError(f"{name} has no field {f!r} (fields: {', '.join(known)})")
                        _int(v, f"{name}.{f}")
                    checked[name] = dict(fields)
                elif self.family == "kaveno" and name == "SepFldData":
                    if isinstance(fields, str):
                        try:
                            data = bytes.fromhex(fields)
                        except ValueError:
                            raise ValueError("SepFldData must be hex digits") from None
                    elif isinstance(fields, (bytes, bytearray)):
                        data = bytes(fields)
                    else:
                        raise TypeError("SepFldData must be bytes or a str of hex digits, "
                                        f"not {type(fields).__name__}")
                    if len(data) != raw.SFD_SIZE:
                        raise ValueError(f"SepFldData must be {raw.SFD_SIZE} bytes, not {len(data)}")
                    checked[name] = data
                elif self.family == "kaveno" and name in ("CardType", "CardPriority") \
                        and self.configurations > 1:
                    checked[name] = _int(fields, name)
                elif self.family == "lumaro" and name == "TrackEnables":
                    checked[name] = _int(fields, name)
                elif self.family == "lumaro" and name == "UserFields":
                    if not isinstance(fields, Mapping):
                        raise TypeError("UserFields must map field numbers (1 to 11) to settings, "
                                        f"not {type(fields).__name__}")
                    numbered: dict[int, dict[str, int]] = {}
                    for f, values in fields.items():
                        number = int(f) if isinstance(f, str) and f.isdigit() else f
                        if isinstance(number, bool) or number not in _LUMARO_FIELDS:
                            raise ValueError(f"user field {f!r} does not exist (1 to 11)")
                        if not isinstance(values, Mapping):
                            raise TypeError(f"UserFields[{f}] must be a mapping of settings, "
                                            f"not {type(values).__name__}")
                        for k, v in values.items():
                            if k not in _LUMARO_FIELD_KEYS:
                                raise ValueError(f"user fields have no setting {k!r} "
                                                 f"(settings: {', '.join(_LUMARO_FIELD_KEYS)})")
                            _int(v, f"UserFields[{f}].{k}")
                        numbered.setdefault(number, {}).update(values)
                    checked[name] = numbered
                else:
                    known = list(records) + ({"kaveno": ["SepFldData", "Settings"]
                                              + (["CardType", "CardPriority"]
                                                 if self.configurations > 1 else []),
                                              "lumaro": ["TrackEnables", "UserFields"]}
                                             .get(self.family, []))
                    raise ValueError(f"a {self.family} reader has no setting {name!r} "
                                     f"(settings: {', '.join(known)})")
            out[index] = checked
        return out

    def _static_problems(self, plan: dict[int, dict[str, Any]]) -> list[Problem]:
        """The problems that need nothing from the reader: values outside the widest
        range any reader of the family keeps, fields no reader keeps, separator data
        the reader would cut. write_config raises on them before any library call."""
        widest = {(f.record, f.name): f for f in config_fields(
            self.family, configurations=self.configurations, long_parity=True,
            extended_output=True, usb=True)}
        problems = []
        for index, checked in plan.items():
            for (record, field), value in _flatten(checked).items():
                where = f"{record}.{field}" if field else record
                if record == "SepFldData":
                    message = _sfd_problem(value)
                    if message:
                        problems.append(Problem(index, record, field, value.hex(), message))
                    continue
                rule = widest.get((record, field))
                if rule is None:
                    problems.append(Problem(index, record, field, value,
                                            f"{where}: the reader does not keep this field"))
                elif not rule.accepts(value) and rule.writable:
                    problems.append(Problem(index, record, field, value,
                                            f"{where} must be {rule.range_text()}, not {value}"))
        return problems

    def _preview(self, plan: dict[int, dict[str, Any]], current: list[Configuration]
                 ) -> ConfigPreview:
        changes: list[Change] = []
        problems: list[Problem] = []
        for index, checked in plan.items():
            records = current[index].records
            held = _flatten(records)
            table = self._table_for(records, self.configurations > 1)
            asked = _flatten(checked)
            for (record, field), value in asked.items():
                rule = table.get((record, field))
                where = f"{record}.{field}" if field else record
                if record == "SepFldData":
                    message = _sfd_problem(value)
                    if message:
                        problems.append(Problem(index, record, field, value.hex(), message))
                    elif value.hex() != held.get((record, field)):
                        changes.append(Change(index, record, field, held.get((record, field)),
                                              value.hex()))
                    continue
                if rule is None:
                    problems.append(Problem(index, record, field, value,
                                            f"{where}: the reader does not keep this field"))
                    continue
                old = held.get((record, field))
                if not rule.writable:
                    if value != old:
                        reason = f" ({rule.note})" if rule.note else ""
                        problems.append(Problem(index, record, field, value,
                                                f"{where} cannot be changed{reason}; "
                                                f"the reader holds {old}"))
                    continue
                if not rule.accepts(value):
                    problems.append(Problem(index, record, field, value,
                                            f"{where} must be {rule.range_text()}, not {value}"))
                    continue
                if value != old:
                    changes.append(Change(index, record, field, old, value))
            if self.family == "kaveno":
                problems += _character_problems(index, held, asked)
        return ConfigPreview(changes, problems)

    def preview_config(self, changes: Mapping[Any, Any], *, config: int | None = None
                       ) -> ConfigPreview:
        """What :meth:`write_config` would do with ``changes``, writing nothing.

        ``changes`` and ``config`` are those of :meth:`write_config`. The
        configuration is read from the reader; the result lists each field
        whose value would change (``.changes``: ``config``, ``record``,
        ``field``, ``old``, ``new``) and each value the reader would refuse or
        not keep as given (``.problems``: ``config``, ``record``, ``field``,
        ``value``, ``message``). Values equal to what the reader holds are in
        neither list. Bad names and types raise TypeError/ValueError.
        """
        plan = self._validate(changes, config)
        with raw.lock:
            self._select()
            return self._preview(plan, self._read_all())

    def _apply(self, checked: dict[str, Any]) -> None:
        records = self._records()
        for name, value in checked.items():
            if name in records:
                ctype, get, set_ = records[name]
                record = ctype()
                self._check(f"read {name}", _fn(get)(byref(record)))
                for f, v in value.items():
                    setattr(record, f, v)
                self._check(f"set {name}", _fn(set_)(byref(record)), RefusedError)
            elif name == "SepFldData":
                buffer = (ctypes.c_uint8 * raw.SFD_SIZE).from_buffer_copy(value)
                self._check("set SepFldData", _fn("SetSepFldData")(buffer, raw.SFD_SIZE), RefusedError)
            elif name == "Settings":
                for k, v in value.items():
                    self._check(f"set {k}", _fn(_KAVENO_SETTINGS[k][1])(v), RefusedError)
            elif name == "CardType" or name == "CardPriority":
                kind = value if name == "CardType" else _fn("GetCardType")() & 0xFFFF
                priority = value if name == "CardPriority" else _fn("GetCardPriority")()
                self._check(f"set {name}", _fn("SetCardTypePriority")(kind, priority), RefusedError)
            elif name == "TrackEnables":
                self._check("set TrackEnables", _fn("luMaroSetTrackEnables")(value), RefusedError)
            elif name == "UserFields":
                for number, values in value.items():
                    for k, v in values.items():
                        self._check(f"set user field {number} {k}",
                                    _fn(_LUMARO_FIELD_KEYS[k][1])(number, v), RefusedError)

    def write_config(self, changes: Mapping[Any, Any], *, config: int | None = None
                     ) -> list[Change]:
        """Changes settings, writes them to the reader and checks that it kept them.

        ``changes`` maps record names to ``{field: value}`` (the names that
        :meth:`read_config` gives), for configuration ``config`` (default 0);
        or maps configuration indexes to such mappings. Bad names and types
        raise TypeError/ValueError. Every value is then checked against what
        the reader keeps (:meth:`preview_config`): any problem raises
        ValueError naming each field and its range, and nothing is written.
        When nothing differs from what the reader holds, nothing is written.
        Otherwise only the fields that differ are set and written; the reader
        is read again and a field it holds other than asked raises
        :class:`kaveno.NotKeptError` naming every such field.

        Returns the changes written (empty when nothing differed). An error
        raised after the write began has ``written`` set to True.
        """
        plan = self._validate(changes, config)
        problems = self._static_problems(plan)
        if problems:
            raise ValueError("; ".join(p.message for p in problems) + " (nothing was written)")
        with raw.lock:
            self._select()
            preview = self._preview(plan, self._read_all())
            if preview.problems:
                raise ValueError("; ".join(p.message for p in preview.problems)
                                 + " (nothing was written)")
            if not preview.changes:
                return []
            multi = self.configurations > 1
            active = _fn("GetActConfig")() if multi else 0
            try:
                for index, checked in _unflatten(preview.changes).items():
                    if multi:
                        _fn("SetActConfig")(index)
                    self._apply(checked)
            except Error:
                # Drop the local changes: the library's copy is the reader's again.
                if multi:
                    _fn("SetActConfig")(active)
                _fn("ReadCfg")()
                raise
            if multi:
                _fn("SetActConfig")(active)
            try:
                self._check("write configuration", _fn("WriteCfg")())
                after = self._read_all()
            except Error as error:
                error.written = True
                raise
            differ = []
            for change in preview.changes:
                held = _flatten(after[change.config].records).get((change.record, change.field))
                if held != change.new:
                    differ.append(Difference(change.config, change.record, change.field,
                                             change.new, held))
            if differ:
                raise NotKeptError(differ)
            return preview.changes

    # -- files ----------------------------------------------------------------------------
    def _file_call(self, operation: str, function: str, path: PathArg, loading: bool,
                   replace: bool = False) -> None:
        encoded = _path(path)
        if loading and not os.path.isfile(encoded):
            raise FileError(operation, detail=f"{os.fsdecode(encoded)!r} is not a file")
        if not loading and not replace and os.path.lexists(encoded):
            raise FileError(operation, detail=f"{os.fsdecode(encoded)!r} exists already "
                            "(pass replace=True to replace it)")
        with raw.lock:
            self._select()
            result = _fn(function)(encoded)
            if result == 1:
                return
            word = self._word()
            # The BLE loads report a bad trailer with their own error words: the
            # library's trailer check tells a tampered file apart for every kind.
            if word == _TAMPERED or (loading and not _fn("CheckTamperedFile")(
                    encoded, 1 if function == "LoadIniFile" else 0)):
                raise TamperedFileError(operation, result, word, self.family,
                                        "the file's checksum does not match")
            if not loading:
                folder = os.path.dirname(encoded) or b"."
                if os.path.lexists(encoded) or not os.path.isdir(folder):
                    raise FileError(operation, result, word, self.family,
                                    f"cannot create {os.fsdecode(encoded)!r}")
            raise self._failure(operation, result)

    def save_secure(self, path: PathArg, *, replace: bool = False) -> None:
        """Saves every configuration to a protected ".hwg+" file (CRC-32 trailer).

        Something that exists at ``path`` is never replaced unless ``replace`` is true.
        """
        self._file_call("save protected file", "WriteDevCfgToSecureFile", path, loading=False,
                        replace=replace)

    def load_secure(self, path: PathArg) -> None:
        """Loads a protected ".hwg+" file into the reader.

        A file whose checksum does not match raises :class:`kaveno.TamperedFileError`
        and nothing reaches the reader.
        """
        self._file_call("load protected file", "ReadDevCfgFromSecureFile", path, loading=True)

    def load_ini(self, path: PathArg) -> None:
        """Loads the blobs of a checked INI file into the reader."""
        self._file_call("load INI file", "LoadIniFile", path, loading=True)

    def load_ble(self, path: PathArg) -> None:
        """Loads a protected BLE data or key file into the reader (the file says which)."""
        encoded = _path(path)
        kind = "WriteBLEDataToReader"
        try:
            with open(encoded, "rb") as f:
                for number, line in enumerate(f, 1):
                    if number == 9:
                        if b"BEGIN sFldBleData2" in line:
                            kind = "WriteBLEKeyToReader"
                        elif b"BEGIN sFldBleData1" not in line:
                            raise FileError("load BLE file", detail="not a BLE data or key file")
                        break
                else:
                    raise FileError("load BLE file", detail="not a BLE data or key file")
        except OSError as error:
            raise FileError("load BLE file", detail=str(error)) from error
        self._file_call("load BLE file", kind, encoded, loading=True)

    def save_ble(self, path: PathArg, *, key: bool = False, replace: bool = False) -> None:
        """Saves the reader's BLE data (or with ``key=True`` its BLE key) to a protected file."""
        self._file_call("save BLE file", "WriteBLEKeyToFile" if key else "WriteBLEDataToFile",
                        path, loading=False, replace=replace)

    # -- actions --------------------------------------------------------------------------
    def reset(self) -> None:
        """Resets the reader to factory defaults (every configuration of a multi-configuration
        reader), as KeshTool's -reset does."""
        with raw.lock:
            self._select()
            if self.family == "kaveno" and self.configurations > 1:
                self._check("reset to factory defaults", _fn("kaVenoPlusDefaults")())
                self._check("read configuration", _fn("ReadCfg")())
                self._check("write configuration", _fn("WriteCfg")())
            else:
                self._check("reset to factory defaults", _fn("ResetFactoryDflts")())

    def beep(self, count: int = 1, *, long: bool = False) -> None:
        """Beeps ``count`` times (1 to 5), long beeps when ``long`` is true."""
        _int16(count, "count")
        if not 0 <= count <= 255:
            raise ValueError("count must be from 0 to 255")
        with raw.lock:
            self._select()
            self._check("beep", _fn("BeepNow")(count, 1 if long else 0))

    def card_id(self, *, track: int | None = None, field: int | None = None,
                offset: int | None = None, terminator: int | None = None) -> CardID | None:
        """The ID of the card in front of the reader, or None when there is none.

        A luMaro reader cuts the ID out of a track of the card last swiped:
        field ``field`` (default 1, up to the first separator) of track
        ``track`` (default 2), from character ``offset`` (default 0) up to the
        character ``terminator`` (default 255: none); the ID is its characters.
        These arguments apply to luMaro readers only.
        """
        cut = {"track": track, "field": field, "offset": offset, "terminator": terminator}
        if self.family != "lumaro":
            given = [k for k, v in cut.items() if v is not None]
            if given:
                raise TypeError(f"{', '.join(given)}: only a luMaro reader cuts its ID from a track")
            buffer = (ctypes.c_uint8 * 32)()
            with raw.lock:
                self._select()
                bits = _fn("GetActiveID")(buffer, len(buffer))
                if bits < 0 or (bits == 0 and self._word()):
                    # A negative count is the unsupported code; 0 with an error word a failure.
                    raise self._failure("read card ID", bits)
                if bits == 0:
                    return None
            return CardID(bits, bytes(buffer[: (bits + 7) // 8]))
        limits = {"track": (2, 1, 3), "field": (1, 1, 50), "offset": (0, 0, 100),
                  "terminator": (255, 0, 255)}
        values = []
        for name, (default, low, high) in limits.items():
            value = default if cut[name] is None else _int(cut[name], name)
            if not low <= value <= high:
                raise ValueError(f"{name} must be {low} to {high}, not {value}")
            values.append(value)
        size = 32
        buffer = (ctypes.c_uint8 * (size + 1))()
        with raw.lock:
            self._select()
            self._check("choose the card ID field", _fn("luMaroSetActiveID")(*values))
            count = _fn("GetActiveID")(buffer, size)
            if count < 0 or (count == 0 and self._word()):
                raise self._failure("read card ID", count)
        if count == 0:
            return None
        return CardID(None, bytes(buffer[:count]), count)

    # -- luMaro ---------------------------------------------------------------------------
    def track_data(self, track: int, *, decode: bool = True) -> bytes:
        """The characters of track 1, 2 or 3 of the last card swiped (luMaro readers)."""
        self._need("lumaro")
        _int16(track, "track")
        if track not in (1, 2, 3):
            raise ValueError("track must be 1, 2 or 3")
        with raw.lock:
            self._select()
            pointer = _fn("luMaroGetTrackData")(track, 1 if decode else 0)
            if not pointer:
                raise self._failure(f"read track {track}", 0)
            count = pointer[0] & 0x7F
            return bytes(pointer[1: 1 + count])

    # -- peKudo ---------------------------------------------------------------------------
    def presence_parameters(self) -> dict[str, dict[str, int]]:
        """The four presence parameter records of a peKudo sensor, read from it."""
        self._need("pekudo")
        return self.read_config()[0].records

    def set_presence_parameters(self, changes: Mapping[str, Mapping[str, int]]) -> None:
        """Changes presence parameters (``{"SonarParms": {"MaxDistS": 40}}``) and writes them."""
        self._need("pekudo")
        self.write_config(changes)

    def object_range(self) -> dict[str, int]:
        """Distance (inches) and status of the object in front of a peKudo sensor."""
        self._need("pekudo")
        info = raw.sRangeInfo()
        with raw.lock:
            self._select()
            self._check("read object range", _fn("GetObjRangeInfo")(byref(info)))
        return {f: getattr(info, f) for f in _names(raw.sRangeInfo)}


class Site:
    """The readers connected by :func:`kaveno.open`; closing it disconnects them.

    The library holds one device table per process, so one site is open at a time.
    A site that is dropped without being closed is closed when it is collected,
    with a :class:`ResourceWarning` (as an unclosed file is).
    """

    _open_site: weakref.ref[Site] | None = None

    def __init__(self) -> None:
        self.readers: list[Reader] = []
        self.is_open = False

    def __enter__(self) -> Site:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __iter__(self) -> Iterator[Reader]:
        return iter(self.readers)

    def __len__(self) -> int:
        return len(self.readers)

    def __getitem__(self, index: int) -> Reader:
        return self.readers[index]

    def close(self) -> None:
        """Disconnects every reader (USBDisconnect); the readers can no longer be used."""
        with raw.lock:
            if self.is_open:
                self.is_open = False
                Site._open_site = None
                _fn("USBDisconnect")()

    def __del__(self) -> None:
        if getattr(self, "is_open", False):
            warnings.warn(f"unclosed {self!r}: use kaveno.open() in a with statement or "
                          "call close()", ResourceWarning, source=self)
            try:
                self.close()
            except Exception:  # a finalizer has no caller to tell (interpreter shutdown)
                pass

    def __repr__(self) -> str:
        state = "open" if self.is_open else "closed"
        return f"<kaveno.Site {state}, {len(self.readers)} reader(s)>"


def _open_site() -> Site | None:
    site = Site._open_site() if Site._open_site is not None else None
    return site if site is not None and site.is_open else None


def _busy(path: bytes) -> bool:
    """True when another program holds the serial line at path: the library opens a
    line for exclusive use (and holds an advisory lock on it while open)."""
    try:
        fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError as error:
        return error.errno == errno.EBUSY
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError as error:
        return error.errno in (errno.EWOULDBLOCK, errno.EAGAIN)
    finally:
        os.close(fd)  # closing releases the probe's own lock
    return False


def _check_not_busy(paths: list[bytes], result: int | None = None, word: int = 0) -> None:
    for path in paths:
        if _busy(path):
            raise BusyError("connect", os.fsdecode(path), result, word)


def _network(value: Any) -> tuple[list[int], int]:
    if not isinstance(value, (tuple, list)) or len(value) != 2:
        raise TypeError("network must be an (address, port) pair")
    address, port = value
    if not isinstance(address, str):
        raise TypeError(f"network address must be a str, not {type(address).__name__}")
    parts = address.split(".")
    if len(parts) != 4 or not all(p.isdigit() and len(p) <= 3 and int(p) <= 255 for p in parts):
        raise ValueError(f"network address must be IPv4 such as 127.0.0.1, not {address!r}")
    octets = [int(p) for p in parts]
    if isinstance(port, bool) or not isinstance(port, int):
        raise TypeError(f"network port must be an int, not {type(port).__name__}")
    if not 1 <= port <= 65535:
        raise ValueError(f"network port must be from 1 to 65535, not {port}")
    return octets, port


def open_site(kinds: Iterable[str] | str | None = None, *,
              serial: Iterable[PathArg] | PathArg | None = None,
              network: tuple[str, int] | None = None,
              families: Iterable[str] | None = None) -> Site:
    """Connects readers and returns the :class:`Site` holding them."""
    kinds = [kinds] if isinstance(kinds, str) else kinds
    if kinds is None:
        kinds = (["serial"] if serial is not None else []) + (["network"] if network else [])
        kinds = kinds or ["usb"]
    if not isinstance(kinds, Iterable):
        raise TypeError(f"kinds must be a str or a list of str, not {type(kinds).__name__}")
    kinds = list(kinds)
    for kind in kinds:
        if not isinstance(kind, str):
            raise TypeError(f"a kind must be a str, not {type(kind).__name__}")
        if kind not in KINDS:
            raise ValueError(f"unknown kind {kind!r} (kinds: {', '.join(KINDS)})")
    if not kinds:
        raise ValueError("kinds is empty")
    paths: list[bytes] = []
    if serial is not None:
        items = [serial] if isinstance(serial, (str, bytes, os.PathLike)) else list(serial)
        paths = [_path(p, "serial path") for p in items]
        if len(paths) > _SERIAL_PORTS:
            raise ValueError(f"at most {_SERIAL_PORTS} serial paths")
        if any(len(p) > 128 for p in paths):
            raise ValueError("a serial path has at most 128 bytes")
    net = _network(network) if network is not None else None
    mask = 0
    names = [families] if isinstance(families, str) else families
    if names is not None and not isinstance(names, Iterable):
        raise TypeError(f"families must be a str or a list of str, not {type(families).__name__}")
    for name in (names if names is not None else FAMILIES):
        if not isinstance(name, str):
            raise TypeError(f"a family must be a str, not {type(name).__name__}")
        if name not in FAMILIES:
            raise ValueError(f"unknown family {name!r} (families: {', '.join(FAMILIES)})")
        mask |= FAMILIES[name]
    search = KINDS[kinds[0]] if len(set(kinds)) == 1 else _SEARCH_ALL

    if _open_site() is not None:
        # A site that nothing refers to any more waits in a reference cycle
        # (site and readers): collecting it closes it.
        gc.collect()
    if paths:
        _check_not_busy(paths)
    with raw.lock:
        if _open_site() is not None:
            raise ClosedError("open", detail="a site is already open in this process; close it first")
        site = Site()
        _fn("SetConnectProduct")(mask)
        if _fn("SetDevTypeSrch")(search) != 1:
            raise Error("choose connection kinds", 0)
        for port in range(1, _SERIAL_PORTS + 1):
            _fn("SetComLinux")(port, paths[port - 1] if port <= len(paths) else b"")
        if paths:
            _fn("SetComSrchRange")(1, len(paths))
        # A port of 0 makes the network search try nothing, whatever an
        # earlier site of this process asked for.
        octets, tcp_port = net if net is not None else ([0, 0, 0, 0], 0)
        _fn("SetIpPort")(*octets, tcp_port)
        device_id = ctypes.c_int64(0)
        result = _fn("USBConnect")(byref(device_id))
        count = _fn("GetDevCnt")()
        if count <= 0:
            _fn("USBDisconnect")()
            word = raw.data("lLastCnctErr").value
            _check_not_busy(paths, result, word)
            raise NoReaderError("connect", result, word, detail="no reader found "
                                f"(searched {', '.join(kinds)} for {', '.join(f for f, b in FAMILIES.items() if mask & b)})")
        if result != 1:
            word = _fn("GetLastLibErr")()
            _fn("USBDisconnect")()
            _check_not_busy(paths, result, word)
            raise DeviceError("connect", result, word,
                              detail="a reader was found but its configuration could not be read")
        site.is_open = True
        Site._open_site = weakref.ref(site)
        try:
            site.readers = [Reader(site, i) for i in range(count)]
        except BaseException:
            site.close()
            raise
        return site
