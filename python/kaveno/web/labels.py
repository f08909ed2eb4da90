"""How the page names the settings: a readable label and a unit per field.

This is presentation only. What a field may hold (its range and width) comes
from the package (:func:`kaveno.config_fields`), never from here; a field
without an entry here is shown under the library's own name.
"""
from __future__ import annotations

# record -> (title of the group, {field: (label, unit)})
Labels = dict[str, tuple[str, dict[str, tuple[str, str]]]]

_MS = "ms"

KAVENO: Labels = {
    "IDBitCnts": ("Card format: bit counts", {
        "iLeadParityBitCnt": ("Leading parity bits stripped", "bits"),
        "iTrailParityBitCnt": ("Trailing parity bits stripped", "bits"),
        "iIDBitCnt": ("ID bits (with FAC stripped)", "bits"),
        "iTotalBitCnt": ("Total bits a card must have", "bits"),
    }),
    "CfgFlags": ("Output options", {
        "bFixLenDsp": ("Send fixed length with leading zeros", ""),
        "bFrcBitCntEx": ("Card bit count must match exactly", ""),
        "bStripFac": ("Strip the facility code from the ID", ""),
        "bSndFac": ("Send the facility code", ""),
        "bUseDelFac2Id": ("Delimiter between facility code and ID", ""),
        "bNoUseELChar": ("No end-of-line character", ""),
        "bSndOnRx": ("Send the ID as soon as it is read", ""),
        "bHaltKBSnd": ("No keystrokes (applications fetch the ID)", ""),
    }),
    "IDDispParms": ("ID display", {
        "iFACIDDelim": ("Character between facility code and ID", "character code"),
        "iELDelim": ("End-of-line character", "character code"),
        "iIDDispLen": ("ID length when fixed", "digits"),
        "iFACDispLen": ("Facility code length when fixed", "digits"),
        "iExOutputFormat": ("Output format (0 data format, 1 extended)", ""),
    }),
    "TimeParms": ("Timing", {
        "iBitStrmTO": ("Wiegand read timeout", _MS),
        "iIDHoldTO": ("ID stays valid for", _MS),
        "iIDLockOutTm": ("Repeat reports suppressed for", _MS),
        "iUSBKeyPrsTm": ("Key press time", _MS),
        "iUSBKeyRlsTm": ("Key release time", _MS),
        "ExFeatures01": ("Features the reader reports", "bit set"),
        "iTPCfgFlg3": ("Flags derived from output options 3", "bit set"),
    }),
    "CfgFlags2": ("Output options 2", {
        "bUseLeadChrs": ("Send lead characters", ""),
        "bDspHex": ("Show the ID in hexadecimal", ""),
        "bWiegInvData": ("Wiegand data inverted", ""),
        "bUseInvDataF": ("Use the inverted-data setting", ""),
        "bRevWiegBits": ("Reverse the Wiegand bits", ""),
        "bBeepID": ("Beep when an ID is read", ""),
        "bRevBytes": ("Reverse byte order", ""),
        "isASCIIpresent": ("ASCII conversion present", ""),
    }),
    "CfgFlags3": ("Output options 3", {
        "bUseNumKP": ("Numeric keypad keys", ""),
        "bSndSFON": ("Split format", ""),
        "bSndSFFC": ("Facility code in hexadecimal", ""),
        "bSndSFID": ("ID in hexadecimal", ""),
        "bPrxProEm": ("ProxPro emulation", ""),
        "bUse64Bit": ("64-bit display arithmetic", ""),
        "bNotBootDev": ("Not a USB boot device", ""),
        "bLowerCaseHex": ("Lower-case hexadecimal", ""),
    }),
    "IDDispParms2": ("Lead characters", {
        "iLeadChrCnt": ("Number of lead characters", "characters"),
        "iLeadChr0": ("Lead character 1", "character code"),
        "iLeadChr1": ("Lead character 2", "character code"),
        "iLeadChr2": ("Lead character 3", "character code"),
        "iCrdGnChr0": ("Sent when the card goes (1)", "character code"),
        "iCrdGnChr1": ("Sent when the card goes (2)", "character code"),
    }),
    "IDDispParms3": ("Trail characters", {
        "iTrailChrCnt": ("Number of trail characters", "characters"),
        "iTrailChr0": ("Trail character 1", "character code"),
        "iTrailChr1": ("Trail character 2", "character code"),
        "iTrailChr2": ("Trail character 3", "character code"),
    }),
    "LEDCtrl": ("LEDs", {
        "bAppCtrlsLED": ("LEDs controlled by applications", ""),
        "iRedLEDState": ("Red LED on", ""),
        "iGrnLEDState": ("Green LED on", ""),
        "bVolatile": ("Apply at once without storing", ""),
    }),
    "BprRlyCtrl": ("Beeper and relay", {
        "iBeeperState": ("Beeper on", ""),
        "iRelayState": ("Relay on", ""),
        "bVolatile": ("Apply at once without storing", ""),
    }),
    "Settings": ("Further settings", {
        "AZERTYShiftLock": ("AZERTY shift lock", ""),
        "ExtendedPrecisionMath": ("Extended precision arithmetic", ""),
        "64BytesInPackets": ("64 bytes in packets", ""),
        "EasyReadMode": ("Easy read mode", ""),
        "PrependCSN": ("Prepend the card serial number", ""),
    }),
    "CardType": ("Card type served", {"CardType": ("Card type code", "")}),
    "CardPriority": ("Card priority", {"CardPriority": ("Priority (0 low, 1 high)", "")}),
}

PEKUDO: Labels = {
    "SonarParms": ("Sonar", {
        "LEDFlagsS": ("LED flags", "bit set"),
        "PingRateS": ("Ping interval", _MS),
        "Reserved1S": ("40 kHz cycles per ping", "cycles"),
        "MinDistS": ("Nearest distance watched", "inches"),
        "MaxDistS": ("Farthest distance watched", "inches"),
        "ORDBTmS": ("Out-of-range debounce", "pings"),
        "IRDBTmS": ("In-range debounce", "pings"),
        "StartDlyS": ("Start delay", "pings"),
    }),
    "WalkAwayParms": ("Walk away", {
        "KeyCountWA": ("Keys typed", "keys"),
        "InterKeyDelayWA": ("Pause between keys", _MS),
        **{f"Key{n}ModsWA": (f"Key {n} modifiers", "bit set") for n in range(1, 7)},
        **{f"Key{n}CodeWA": (f"Key {n} code", "key code") for n in range(1, 7)},
        "Flags0WA": ("Walk-away flags", "bit set"),
        "MinFltRepRate": ("Minimum repeat rate", ""),
    }),
    "WalkUpParms": ("Walk up", {
        "KeyCountWU": ("Keys typed", "keys"),
        "InterKeyDelayWU": ("Pause between keys", _MS),
        **{f"Key{n}ModsWU": (f"Key {n} modifiers", "bit set") for n in range(1, 7)},
        **{f"Key{n}CodeWU": (f"Key {n} code", "key code") for n in range(1, 7)},
        "Flags0WU": ("Walk-up flags", "bit set"),
    }),
    "IdleParms": ("Idle", {
        "PressRateI": ("Idle key press every (0: never)", "s"),
        "Key1ModsI": ("Idle key modifiers", "bit set"),
        "Key1CodeI": ("Idle key code", "key code"),
        "FlagsI": ("Idle flags", "bit set"),
        "DMTODeltaI": ("Timeout step", ""),
        "DMTOTmI": ("Timeout", "s"),
        "SNBlankTmI": ("Blanking time", "× 43 µs"),
    }),
}

LUMARO: Labels = {
    "TrackEnables": ("Tracks read", {"TrackEnables": ("Tracks enabled (bit 0 track 1 … bit 2 track 3)",
                                                      "bit set")}),
    "UserFields": ("User fields", {
        "Enable": ("Used", ""),
        "Skip": ("Skip on a bad LRC", ""),
        "Track": ("Track", "1–3"),
        "MagField": ("Field on the track", ""),
        "Offset": ("Offset", "characters"),
        "Length": ("Length", "characters"),
        "Term": ("Stop character", "character code"),
        "ShowSepSen": ("Show separators and sentinels", ""),
        "ShowLRC": ("Show the LRC", ""),
        "IgnoreLRC": ("Ignore a bad LRC", ""),
        "KeyCount": ("Key bytes used", "bytes"),
    }),
}

_BY_FAMILY = {"kaveno": KAVENO, "pekudo": PEKUDO, "lumaro": LUMARO}


def group_title(family: str, record: str) -> str:
    """The heading of a record's group on the page (the record's name when unknown)."""
    return _BY_FAMILY.get(family, {}).get(record, (record, {}))[0]


def label(family: str, record: str, field: str) -> tuple[str, str]:
    """The readable label and the unit of a field ("" when it has none)."""
    fields = _BY_FAMILY.get(family, {}).get(record, ("", {}))[1]
    return fields.get(field, (field, ""))
