"""The raw layer: every export of kaVenoAPI with its C types declared.

Importing this module loads the library (``libkaVenoAPI.so.7``, or the file
named by ``KAVENO_LIBRARY``) and raises :class:`kaveno.LibraryNotFound`, an
:class:`ImportError`, when it cannot.

Each exported function is available here under its C name (the four entry
points that the library exports under C++ names too, by their plain names),
with ``argtypes`` and ``restype`` taken from the public header, so no call
truncates a 64-bit value or passes a wrong width. The plain ctypes function
objects are in :data:`functions`; the module-level names wrap them so that
every call runs under :data:`lock`.

The library keeps one state per process (its device table and active
device) and most of its calls take no lock of their own. :data:`lock` is the
one lock that serialises every call made through this package; hold it
across a sequence of raw calls that must not be interleaved with another
thread's (``SetActDev`` followed by calls on that device, for example). It is
re-entrant.

Exported data is reached with :func:`data`, for example
``raw.data("iDevsFnd").value``.
"""
from __future__ import annotations

import ctypes
import threading
from ctypes import (CFUNCTYPE, POINTER, Structure, Union, c_bool, c_byte, c_char, c_char_p,
                    c_int, c_int8, c_int16, c_int32, c_int64, c_uint8, c_uint16, c_uint32,
                    c_uint64, c_void_p)
from typing import Any, Callable

from . import _library
from ._signatures import CXX_NAMES, DATA, FUNCTIONS

lib: ctypes.CDLL = _library.load()

#: The one lock of the package: every call into the library runs under it.
lock = threading.RLock()

MAX_DEVICES = 127
MAX_CONFIGS = 11
SFD_SIZE = 128
DEV_NAME_SIZE = 512


def _record(name: str, fields: str) -> type[Structure]:
    """A record of signed 16-bit fields, in the header's order."""
    return type(name, (Structure,), {"_fields_": [(f, c_int16) for f in fields.split()]})


tsCfgFlags = _record("tsCfgFlags", "bFixLenDsp bFrcBitCntEx bStripFac bSndFac bUseDelFac2Id "
                     "bNoUseELChar bSndOnRx bHaltKBSnd")
tsIDBitCnts = _record("tsIDBitCnts", "iLeadParityBitCnt iTrailParityBitCnt iIDBitCnt iTotalBitCnt "
                      "iPad4 iPad5 iPad6 iPad7")
tsIDDispParms = _record("tsIDDispParms", "iFACIDDelim iELDelim iIDDispLen iFACDispLen "
                        "iExOutputFormat iPad5 iPad6 iPad7")
tsTimeParms = _record("tsTimeParms", "iBitStrmTO iIDHoldTO iIDLockOutTm iUSBKeyPrsTm iUSBKeyRlsTm "
                      "ExFeatures01 iPad6 iTPCfgFlg3")
tsCfgFlags2 = _record("tsCfgFlags2", "bUseLeadChrs bDspHex bWiegInvData bUseInvDataF bRevWiegBits "
                      "bBeepID bRevBytes isASCIIpresent")
tsCfgFlags3 = _record("tsCfgFlags3", "bUseNumKP bSndSFON bSndSFFC bSndSFID bPrxProEm bUse64Bit "
                      "bNotBootDev bLowerCaseHex")
tsIDDispParms2 = _record("tsIDDispParms2", "iLeadChrCnt iLeadChr0 iLeadChr1 iLeadChr2 iCrdGnChr0 "
                         "iCrdGnChr1 iPad6 iPad7")
tsIDDispParms3 = _record("tsIDDispParms3", "iTrailChrCnt iTrailChr0 iTrailChr1 iTrailChr2 iPad4 "
                         "iPad5 iPad6 iPad7")
tsLEDCtrl = _record("tsLEDCtrl", "bAppCtrlsLED iRedLEDState iGrnLEDState iPad3 iPad4 iPad5 iPad6 "
                    "bVolatile")
tsBprRlyCtrl = _record("tsBprRlyCtrl", "iPad0 iBeeperState iRelayState iPad3 iPad4 iPad5 iPad6 "
                       "bVolatile")

sSonarParms = _record("sSonarParms", "LEDFlagsS PingRateS Reserved1S MinDistS MaxDistS ORDBTmS "
                      "IRDBTmS StartDlyS")
sWalkAwayParms = _record("sWalkAwayParms", "KeyCountWA InterKeyDelayWA Key1ModsWA Key2ModsWA "
                         "Key3ModsWA Key4ModsWA Key5ModsWA Key6ModsWA Flags0WA MinFltRepRate "
                         "Key1CodeWA Key2CodeWA Key3CodeWA Key4CodeWA Key5CodeWA Key6CodeWA")
sWalkUpParms = _record("sWalkUpParms", "KeyCountWU InterKeyDelayWU Key1ModsWU Key2ModsWU "
                       "Key3ModsWU Key4ModsWU Key5ModsWU Key6ModsWU Flags0WU Reserved2WU "
                       "Key1CodeWU Key2CodeWU Key3CodeWU Key4CodeWU Key5CodeWU Key6CodeWU")
sIdleParms = _record("sIdleParms", "Reserved1I PressRateI Key1ModsI Key1CodeI FlagsI DMTODeltaI "
                     "DMTOTmI SNBlankTmI")
sRangeInfo = _record("sRangeInfo", "iDistance bInRange bStatus1 bStatus2 iStatus")


class uSFD(Union):
    _fields_ = [("ucBytes", c_uint8 * SFD_SIZE)]


class sHashKeyData(Structure):
    _fields_ = [("ucKey1", c_uint8 * 16), ("ucKey2", c_uint8 * 16)]


class tsProxCfg(Structure):
    _fields_ = [
        ("bCfgValid", c_int32), ("bWrtBlk2", c_int32),
        ("CfgFlags", tsCfgFlags), ("IDBitCnts", tsIDBitCnts), ("bWrtBlk0", c_int32),
        ("IDDispParms", tsIDDispParms), ("bWrtBlk1", c_int32), ("TimeParms", tsTimeParms),
        ("CfgFlags2", tsCfgFlags2), ("CfgFlags3", tsCfgFlags3),
        ("IDDispParms2", tsIDDispParms2), ("IDDispParms3", tsIDDispParms3),
        ("LEDCtrl", tsLEDCtrl), ("BprRlyCtrl", tsBprRlyCtrl),
        ("bWrtBlk3", c_int32), ("iBlk3Data", c_int16 * 7), ("bWrtExt", c_int32),
        ("SFD", uSFD), ("HashKeyData", sHashKeyData),
        ("bAZERTYShiftLock", c_int32), ("bExtendedPrecisionMath", c_int32),
        ("b64BytesInPackets", c_int32), ("bEasyReadMode", c_int32), ("bPrependCSN", c_int32),
        ("iCardType", c_uint16), ("iCardPriority", c_int16),
    ]


class sUserField(Structure):
    _fields_ = [(f, c_uint8) for f in "Enable Skip Track Field ByteOffset Length Termination "
                "ShowSepSen ShowLRC IgnoreLRC nKeys".split()] + [("Keybyte", c_uint8 * 16)]


class sLuMaroBlk(Structure):
    _fields_ = [
        ("bUsbAttached", c_int32),
        *[(f, c_int16) for f in "iIDTrack iIDField iIDOffset iIDLength iIDTerm iLuMaroLUID".split()],
        *[(f, c_uint8) for f in "HaltKBSend UseNumKP TrackEnables Beeper".split()],
        ("LedColor", c_uint8 * 5), ("UserField", sUserField * 11),
        ("KeyPressTime", c_int16), ("KeyReleaseTime", c_int16),
    ]


class sPeKudoBlk(Structure):
    _fields_ = [
        ("iHaltKB", c_int32), ("iEntered", c_int32), ("bValid", c_int32), ("bDirty", c_int32 * 4),
        ("sSonar", sSonarParms), ("sWalkAway", sWalkAwayParms), ("sWalkUp", sWalkUpParms),
        ("sIdle", sIdleParms), ("ucReserved", c_uint8 * 16),
    ]


class tsDevDat(Structure):
    _fields_ = [
        ("bInUse", c_int32), ("lLastLibErr", c_int64), ("iDevType", c_int16), ("iProduct", c_int32),
        ("hHidDev", c_void_p), ("szDevName", c_char * DEV_NAME_SIZE), ("szPartNumber", c_char * 25),
        ("szFWFilename", c_char * 65), ("szFullFWVersion", c_char * 65),
        ("iLUID", c_uint16), ("iDID", c_uint16), ("bLUIDChanged", c_int32),
        ("iAuxFWVersion", c_uint16), ("lSerialNum", c_int64),
        ("bSFDSupported", c_int32), ("bPartNumSupported", c_int32),
        ("sCfg", tsProxCfg * MAX_CONFIGS), ("sLuMaroBlk", sLuMaroBlk), ("sPeKudoBlk", sPeKudoBlk),
        ("pPort", c_void_p), ("iPlusState", c_int32), ("iMaxConfig", c_uint16),
        ("iActConfig", c_uint8), ("iFWVersion", (c_int32 * 6) * 3),
        ("iCardTypeList", c_uint16 * 1025), ("ucIPAddr", c_uint8 * 4), ("ucMACAddr", c_uint8 * 6),
        ("lLastIDTime", c_uint64), ("iVidPidIndex", c_int32), ("bVantro", c_int32),
    ]


class tsVidPidRow(Structure):
    _fields_ = [("FILTER0MASK", c_uint64), ("FILTER0COMPARE", c_uint64),
                ("FILTER1MASK", c_uint64), ("FILTER1COMPARE", c_uint64),
                ("VID", c_uint16), ("PID", c_uint16), ("VENDORNAME", c_char * 52)]


class tsVidPidList(Structure):
    _fields_ = [("DEFAULT0MASK", c_uint64), ("DEFAULT0COMPARE", c_uint64),
                ("DEFAULT1MASK", c_uint64), ("DEFAULT1COMPARE", c_uint64),
                ("row", tsVidPidRow * 51)]


class tsNameComment(Structure):
    _fields_ = [("szName", c_char_p), ("szComment", c_char_p)]


tMarkerFunction = CFUNCTYPE(None)

# C spellings of the header (const dropped) to ctypes. The two pthread types
# are opaque: only their address means anything to a caller.
_SCALARS: dict[str, Any] = {
    "void": None, "bool": c_bool, "char": c_char, "int": c_int,
    "int8_t": c_int8, "uint8_t": c_uint8, "int16_t": c_int16, "uint16_t": c_uint16,
    "int32_t": c_int32, "uint32_t": c_uint32, "int64_t": c_int64, "uint64_t": c_uint64,
    "pthread_mutex_t": c_byte, "pthread_mutexattr_t": c_byte,
    "tMarkerFunction": tMarkerFunction,
}
_RECORD_TYPES: tuple[type, ...] = (
    tsCfgFlags, tsIDBitCnts, tsIDDispParms, tsTimeParms, tsCfgFlags2, tsCfgFlags3, tsIDDispParms2,
    tsIDDispParms3, tsLEDCtrl, tsBprRlyCtrl, sSonarParms, sWalkAwayParms, sWalkUpParms, sIdleParms,
    sRangeInfo, uSFD, sHashKeyData, tsProxCfg, sUserField, sLuMaroBlk, sPeKudoBlk, tsDevDat,
    tsVidPidRow, tsVidPidList, tsNameComment)
_NAMED: dict[str, Any] = {cls.__name__: cls for cls in _RECORD_TYPES}


def ctype_of(spelling: str) -> Any:
    """The ctypes type for a C spelling of the header ('int64_t*', 'char*')."""
    if spelling == "char*":
        return c_char_p  # texts in and out; a create_string_buffer() passes as well
    if spelling.endswith("*"):
        return POINTER(ctype_of(spelling[:-1]))
    if spelling in _SCALARS:
        return _SCALARS[spelling]
    return _NAMED[spelling]


#: The ctypes function objects of every exported function, by plain name.
functions: dict[str, Any] = {}


def _locked(name: str, fn: Any) -> Callable[..., Any]:
    def call(*args: Any) -> Any:
        with lock:
            return fn(*args)
    call.__name__ = call.__qualname__ = name
    call.__doc__ = f"{name}: the library's export, called under kaveno.raw.lock."
    call.__wrapped__ = fn  # type: ignore[attr-defined]
    return call


for _name, (_result, _params) in FUNCTIONS.items():
    _fn = getattr(lib, CXX_NAMES.get(_name, _name))
    _fn.restype = ctype_of(_result)
    _fn.argtypes = [ctype_of(p) for p in _params]
    functions[_name] = _fn
    globals()[_name] = _locked(_name, _fn)
del _name, _result, _params, _fn


def data(name: str) -> Any:
    """The exported data symbol ``name`` as a ctypes object of its declared type."""
    base, dims = DATA[name]
    ctype = ctype_of(base)
    for size in reversed(dims):
        ctype = ctype * size
    return ctype.in_dll(lib, name)


def __getattr__(name: str) -> Any:
    raise AttributeError(f"kaveno.raw has no export named {name!r}")
