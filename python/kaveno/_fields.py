"""What a reader keeps of each configuration field: the one table behind the
value checks of :meth:`kaveno.Reader.preview_config` and
:meth:`kaveno.Reader.write_config`, and behind :func:`kaveno.config_fields`.

A field's range is what survives a write and a fresh read from the reader:
the library's own checks (the ones its record setters run) narrowed to what
the reader's configuration blocks carry. A kaVeno reader keeps the ID bit
count in 7 bits, the display lengths in 7 bits, each flag as one bit, the
times in steps of 4 ms or 50 ms; so an ID bit count of 200, which the
library's check accepts, would come back as 72. Fields that the reader does
not keep at all (the records' pad words, the LED and beeper "volatile"
switches, three settings the library keeps for itself) are not in the table:
reads leave them out and writes refuse them.
"""
from __future__ import annotations

from dataclasses import dataclass
from typing import Iterable

__all__ = ["Field", "config_fields", "NOT_KEPT"]


@dataclass(frozen=True)
class Field:
    """One configuration field as the reader keeps it.

    ``minimum`` to ``maximum`` (in steps of ``step``) are the values the reader
    stores and gives back unchanged; ``bits`` is the width the reader keeps
    the value in. A field that is not ``writable`` is reported by the reader
    (or derived from other fields): a write may only repeat its value.
    """

    record: str
    name: str
    minimum: int
    maximum: int
    bits: int
    step: int = 1
    writable: bool = True
    note: str = ""

    def accepts(self, value: int) -> bool:
        return (self.minimum <= value <= self.maximum
                and (value - self.minimum) % self.step == 0)

    def range_text(self) -> str:
        text = f"{self.minimum} to {self.maximum}"
        if self.step != 1:
            text += f" in steps of {self.step}"
        return text


def _flags(record: str, names: Iterable[str]) -> list[Field]:
    return [Field(record, n, 0, 1, 1) for n in names]


def _bytes(record: str, names: Iterable[str], low: int = 0, high: int = 255) -> list[Field]:
    return [Field(record, n, low, high, 8) for n in names]


# Parity bit counts: a nibble in block 0; readers that report long parity
# counts (ExFeatures01 bit 0x80) keep the excess above 15 in a byte of block 3.
PARITY = 15
LONG_PARITY = 142
LONG_PARITY_FEATURE = 0x80
EXTENDED_OUTPUT_FEATURE = 0x40


def _kaveno(long_parity: bool, extended_output: bool, usb: bool) -> list[Field]:
    parity = LONG_PARITY if long_parity else PARITY
    parity_bits = 12 if long_parity else 4
    fields: list[Field] = []
    fields += _flags("CfgFlags", ("bFixLenDsp", "bFrcBitCntEx", "bStripFac", "bSndFac",
                                  "bUseDelFac2Id", "bNoUseELChar", "bSndOnRx", "bHaltKBSnd"))
    fields += [
        Field("IDBitCnts", "iLeadParityBitCnt", 0, parity, parity_bits),
        Field("IDBitCnts", "iTrailParityBitCnt", 0, parity, parity_bits),
        Field("IDBitCnts", "iIDBitCnt", 1, 127, 7),
        Field("IDBitCnts", "iTotalBitCnt", 26, 255, 8),
        Field("IDDispParms", "iFACIDDelim", 0, 255, 8),
        Field("IDDispParms", "iELDelim", 0, 255, 8),
        Field("IDDispParms", "iIDDispLen", 0, 25, 7),
        Field("IDDispParms", "iFACDispLen", 0, 25, 7),
    ]
    if extended_output:
        fields.append(Field("IDDispParms", "iExOutputFormat", 0, 255, 8))
    fields += [
        Field("TimeParms", "iBitStrmTO", 0, 1020, 8, 4),
        Field("TimeParms", "iIDHoldTO", 0, 12750, 8, 50),
        Field("TimeParms", "iIDLockOutTm", 0, 12750, 8, 50),
        Field("TimeParms", "iUSBKeyPrsTm", 0, 1020, 8, 4),
        Field("TimeParms", "iUSBKeyRlsTm", 0, 1020, 8, 4),
        Field("TimeParms", "ExFeatures01", 0, 255, 8, writable=False,
              note="features the reader reports"),
        Field("TimeParms", "iTPCfgFlg3", 0, 255, 8, writable=False,
              note="follows the CfgFlags3 flags"),
    ]
    fields += _flags("CfgFlags2", ("bUseLeadChrs", "bDspHex", "bWiegInvData", "bUseInvDataF",
                                   "bRevWiegBits", "bBeepID", "bRevBytes"))
    fields.append(Field("CfgFlags2", "isASCIIpresent", 0, 1, 1, writable=False,
                        note="reported by the reader"))
    fields += _flags("CfgFlags3", ("bUseNumKP", "bSndSFON", "bSndSFFC", "bSndSFID",
                                   "bPrxProEm", "bUse64Bit"))
    fields.append(Field("CfgFlags3", "bNotBootDev", 0, 1, 1, writable=usb,
                        note="" if usb else "read as 0 over a serial line"))
    fields.append(Field("CfgFlags3", "bLowerCaseHex", 0, 1, 1))
    fields += [Field("IDDispParms2", "iLeadChrCnt", 0, 3, 2,
                     note="lead and trail characters together at most 3")]
    fields += _bytes("IDDispParms2", ("iLeadChr0", "iLeadChr1", "iLeadChr2",
                                      "iCrdGnChr0", "iCrdGnChr1"))
    fields += [Field("IDDispParms3", "iTrailChrCnt", 0, 3, 2,
                     note="lead and trail characters together at most 3")]
    fields += _bytes("IDDispParms3", ("iTrailChr0", "iTrailChr1", "iTrailChr2"))
    fields += _flags("LEDCtrl", ("bAppCtrlsLED", "iRedLEDState", "iGrnLEDState"))
    fields += _flags("BprRlyCtrl", ("iBeeperState", "iRelayState"))
    fields += _flags("Settings", ("AZERTYShiftLock", "ExtendedPrecisionMath"))
    return fields


def _multi() -> list[Field]:
    return [Field("CardType", "", 0, 0xFFFF, 16), Field("CardPriority", "", 0, 1, 1)]


def _lumaro() -> list[Field]:
    fields = [Field("TrackEnables", "", 0, 7, 3)]
    for number in range(1, 12):
        record = f"UserFields.{number}"
        fields += _flags(record, ("Enable", "Skip"))
        fields += [Field(record, "Track", 0, 3, 2)]
        fields += _bytes(record, ("MagField", "Offset", "Length", "Term"))
        fields += _flags(record, ("ShowSepSen", "ShowLRC", "IgnoreLRC"))
        fields += [Field(record, "KeyCount", 0, 63, 6)]
    return fields


def _pekudo() -> list[Field]:
    fields = [
        Field("SonarParms", "LEDFlagsS", 0, 127, 7),
        Field("SonarParms", "PingRateS", 200, 1020, 8, 4),
        Field("SonarParms", "Reserved1S", 0, 255, 8, writable=False,
              note="reported by the sensor"),
        Field("SonarParms", "MinDistS", 1, 59, 8, note="kept in the sensor's distance steps"),
        Field("SonarParms", "MaxDistS", 15, 72, 8, note="kept in the sensor's distance steps"),
    ]
    fields += _bytes("SonarParms", ("ORDBTmS", "IRDBTmS", "StartDlyS"))
    for suffix, record, spare in (("WA", "WalkAwayParms", "MinFltRepRate"),
                                  ("WU", "WalkUpParms", "Reserved2WU")):
        fields += [Field(record, f"KeyCount{suffix}", 0, 6, 4),
                   Field(record, f"InterKeyDelay{suffix}", 64, 16320, 8, 64)]
        fields += _bytes(record, [f"Key{i}Mods{suffix}" for i in range(1, 7)])
        fields += [Field(record, f"Flags0{suffix}", 0, 15, 4)]
        if spare == "Reserved2WU":
            fields.append(Field(record, spare, 0, 255, 8, writable=False,
                                note="the sensor keeps its own value"))
        else:
            fields += _bytes(record, [spare])
        fields += _bytes(record, [f"Key{i}Code{suffix}" for i in range(1, 7)])
    fields.append(Field("IdleParms", "Reserved1I", 0, 255, 8, writable=False,
                        note="the sensor keeps its own value"))
    fields += _bytes("IdleParms", ("PressRateI", "Key1ModsI", "Key1CodeI", "FlagsI",
                                   "DMTODeltaI", "DMTOTmI", "SNBlankTmI"))
    return fields


#: Settings that a kaVeno reader does not keep (the library holds them for itself),
#: by record: written they would show only in this process.
NOT_KEPT = {
    "Settings": ("64BytesInPackets", "EasyReadMode", "PrependCSN"),
    "IDBitCnts": ("iPad4", "iPad5", "iPad6", "iPad7"),
    "IDDispParms": ("iPad5", "iPad6", "iPad7"),
    "TimeParms": ("iPad6",),
    "IDDispParms2": ("iPad6", "iPad7"),
    "IDDispParms3": ("iPad4", "iPad5", "iPad6", "iPad7"),
    "LEDCtrl": ("iPad3", "iPad4", "iPad5", "iPad6", "bVolatile"),
    "BprRlyCtrl": ("iPad0", "iPad3", "iPad4", "iPad5", "iPad6", "bVolatile"),
}


def config_fields(family: str, *, configurations: int = 1, long_parity: bool = False,
                  extended_output: bool = True, usb: bool = True) -> list[Field]:
    """Every configuration field a reader of ``family`` keeps, with its range.

    ``family`` is ``"kaveno"``, ``"lumaro"`` or ``"pekudo"``. For kaVeno
    readers the table depends on what the reader reports: ``long_parity``
    (parity counts up to 142), ``extended_output`` (the reader keeps
    ``iExOutputFormat``), ``usb`` (``bNotBootDev`` is kept over USB only)
    and ``configurations`` (multi-configuration readers add ``CardType`` and
    ``CardPriority``). :meth:`kaveno.Reader.config_fields` gives the table
    of a connected reader. A record without fields (``CardType``,
    ``TrackEnables``) is a single value and has the field name ``""``; luMaro
    user fields are the records ``"UserFields.1"`` to ``"UserFields.11"``.
    """
    if not isinstance(family, str):
        raise TypeError(f"family must be a str, not {type(family).__name__}")
    if family == "kaveno":
        fields = _kaveno(long_parity, extended_output, usb)
        return fields + (_multi() if configurations > 1 else [])
    if family == "lumaro":
        return _lumaro()
    if family == "pekudo":
        return _pekudo()
    raise ValueError(f"unknown family {family!r} (families: kaveno, lumaro, pekudo)")
