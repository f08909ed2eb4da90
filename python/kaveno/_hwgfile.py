"""What a protected configuration file (".hwg+") would leave in a kaVeno reader.

The library's loader parses the file's protected text into a copy of each
configuration and calls the setters of the records that differ; it offers no
way to parse without writing. So that a caller can tell which fields a load
would change before any reader is touched (the web configurator's upload, the
Ansible collection's check mode), this module reads the text the way the
loader does: the same line chunks, tokens, number conversions, key names
(taken from the library's own key tables) and the same rules for the output
format and the separator/field block. The load itself is always the library's.
"""
from __future__ import annotations

import copy

TITLE = b"--- kaVeno and OEM Reader Configuration Template File ---"
TITLE_WINDOW = 128
MARKER = b"/--- iEndOfHwgFile"
BLOCK = b"sFldSepData"
BLE_MARKERS = (b"BEGIN sFldBleData1", b"BEGIN sFldBleData2")
SFD_SIZE = 128
EXTENDED_FORMAT_HEADER = 0x24
LINE_CHUNK = 127
REST_OF_LINE = 256

# The key tables of the template, in the order the loader searches them, with
# the part of the configuration each one names.
GROUPS = (
    ("AZERTYShiftLock", ("Settings", "AZERTYShiftLock")),
    ("ExtendedPrecisionMath", ("Settings", "ExtendedPrecisionMath")),
    ("IDBitCntsStr", "IDBitCnts"),
    ("CfgFlagsStr", "CfgFlags"),
    ("IDDispParmsStr", "IDDispParms"),
    ("TimeParmsStr", "TimeParms"),
    ("CfgFlags2Str", "CfgFlags2"),
    ("CfgFlags3Str", "CfgFlags3"),
    ("IDDispParms2Str", "IDDispParms2"),
    ("IDDispParms3Str", "IDDispParms3"),
    ("LEDCtrlStr", "LEDCtrl"),
    ("BprRlyCtrlStr", "BprRlyCtrl"),
)
# The words of each table that the template writer shows (bit i: word i). The
# loader also takes the others (padding, words derived from the flags), but a
# reader does not keep them: only the shown words are what a file sets.
SHOWN_WORDS = {
    "AZERTYShiftLock": 0x01, "ExtendedPrecisionMath": 0x01, "IDBitCntsStr": 0x0F,
    "CfgFlagsStr": 0xFF, "IDDispParmsStr": 0x1F, "TimeParmsStr": 0x1F, "CfgFlags2Str": 0x7F,
    "CfgFlags3Str": 0xFF, "IDDispParms2Str": 0x3F, "IDDispParms3Str": 0x0F, "LEDCtrlStr": 0x07,
    "BprRlyCtrlStr": 0x06,
}


class NotATemplate(ValueError):
    """The file is protected but holds no configuration template (or a BLE file)."""


def _int16(value):
    value &= 0xFFFF
    return value - 0x10000 if value & 0x8000 else value


def key_index(tables):
    """Lower-case key name -> (target, word) from the library's key tables.

    ``tables`` maps each table name of GROUPS to its key names in word order.
    Where two tables share a name the first in search order keeps it; names of
    words that the writer does not show map to None.
    """
    index = {}
    for table, target in GROUPS:
        for word, name in enumerate(tables[table]):
            shown = bool(SHOWN_WORDS[table] >> word & 1)
            index.setdefault(name.lower(), (target, word) if shown else None)
    return index


class _Chunks:
    """The loader's reading of a text: lines of at most ``limit`` bytes."""

    def __init__(self, data):
        self.data = data
        self.pos = 0

    def next(self, limit=LINE_CHUNK):
        if self.pos >= len(self.data):
            return None
        end = self.data.find(b"\n", self.pos, self.pos + limit)
        end = self.pos + limit if end < 0 else end + 1
        chunk = self.data[self.pos:end]
        self.pos = min(end, len(self.data))
        return chunk

    def peek(self):
        return self.data[self.pos] if self.pos < len(self.data) else -1


def _scan_field(token, base, top):
    """A number at the start of token as the C conversions read it (None: none).

    Too large saturates at ``top``; a negative one wraps into the field."""
    i, n = 0, len(token)
    while i < n and token[i] in b" \t\n\v\f\r":
        i += 1
    negative = False
    if i < n and token[i] in b"+-":
        negative = token[i] == ord("-")
        i += 1
    digits_of = b"0123456789abcdefABCDEF" if base == 16 else b"0123456789"
    if base == 16 and i + 2 < n and token[i] == ord("0") and token[i + 1] in b"xX" \
            and token[i + 2] in digits_of:
        i += 2
    value, digits, too_large = 0, 0, False
    while i < n and token[i] in digits_of:
        if not too_large:
            value = value * base + int(chr(token[i]), 16)
        too_large = too_large or value > top
        i += 1
        digits += 1
    if digits == 0:
        return None
    if too_large:
        return top
    return top + 1 - value if negative and value else value


def _tokens(line, delimiters, most):
    out, pos, n = [], 0, len(line)
    while len(out) < most:
        while pos < n and line[pos] in delimiters:
            pos += 1
        if pos >= n:
            break
        end = pos
        while end < n and line[end] not in delimiters:
            end += 1
        out.append(line[pos:end])
        pos = end
    return out


def _set_word(config, target, word, value, keys):
    """Stores the value; returns the dotted name of the field set, or None for a
    field the reader does not keep (read_config leaves those out)."""
    record, field = target if isinstance(target, tuple) else (target, keys[target][word])
    if record not in config or field not in config[record]:
        return None
    config[record][field] = _int16(value)
    return "%s.%s" % (record, field)


def _parse_section(chunks, config, index, keys, named):
    """Key lines and the separator/field block of one section into ``config``;
    the names of the fields set go to ``named``."""
    in_block, block = False, 0
    sfd = bytearray(bytes.fromhex(config["SepFldData"]))
    while True:
        chunk = chunks.next()
        if chunk is None:
            break
        chunk = chunk.split(b"\0", 1)[0]
        start = 0
        while start < len(chunk) and 1 <= chunk[start] <= 32:
            start += 1
        line = chunk[start:]
        if not line or line[:1] in (b"/", b":"):
            continue
        if in_block:
            if BLOCK in line and b"END" in line:
                break
            for token in _tokens(line, b",. \t", len(line)):
                value = _scan_field(token, 16, 0xFF)
                if value is None:
                    break
                if block < SFD_SIZE:
                    sfd[block] = value
                    block += 1
            continue
        if BLOCK in line and b"BEGIN" in line:
            in_block, block = True, 0
            continue
        parts = _tokens(line, b", =\t", 2)
        value = _scan_field(parts[1], 10, 0xFFFF) if len(parts) == 2 else None
        if value is not None:
            found = index.get(parts[0].decode("latin-1").lower())
            if found:
                name = _set_word(config, found[0], found[1], value, keys)
                if name:
                    named.add(name)
    config["SepFldData"] = bytes(sfd).hex()


def _apply_section(copy_, current, named):
    """What the setters leave: the rules the loader applies after a section."""
    before = bytes.fromhex(current["SepFldData"])
    if before[0] != EXTENDED_FORMAT_HEADER and "iExOutputFormat" in copy_["IDDispParms"]:
        copy_["IDDispParms"]["iExOutputFormat"] = 0
        named.add("IDDispParms.iExOutputFormat")
    wanted = bytes.fromhex(copy_["SepFldData"])
    # A block is taken only when it keeps the header form of the area it replaces.
    if wanted[0] != 0 and before[0] != 0 and wanted[0] == before[0]:
        named.add("SepFldData")
    else:
        copy_["SepFldData"] = current["SepFldData"]
    return copy_


def _scan_labelled(chunks, label):
    for byte in label:
        if chunks.peek() != byte:
            return None
        chunks.pos += 1
    while chunks.peek() >= 0 and chunks.peek() in b" \t\n\v\f\r":
        chunks.pos += 1
    negative = False
    if chunks.peek() in (ord("+"), ord("-")):
        negative = chunks.peek() == ord("-")
        chunks.pos += 1
    if not 0x30 <= chunks.peek() <= 0x39:
        return None
    value = 0
    while 0x30 <= chunks.peek() <= 0x39:
        value = min(value * 10 + chunks.peek() - 0x30, 1 << 20)
        chunks.pos += 1
    return -value if negative else value


def protected_text(data):
    """The text a configuration trailer protects: everything before its marker line."""
    at = 0
    while at < len(data):
        end = data.find(b"\n", at)
        end = len(data) if end < 0 else end + 1
        if data[at:end].rstrip(b"\r\n").rstrip(b" ") == MARKER:
            return data[:at]
        at = end
    return data


def check_kind(data):
    """Raises NotATemplate unless data is a configuration template file."""
    if TITLE not in data[:TITLE_WINDOW]:
        raise NotATemplate("it is not a configuration template file (no template title "
                           "in its first 128 bytes)")
    # The ninth line (as the tool reads it, 127 bytes at most) tells BLE files apart.
    chunks = _Chunks(data)
    for _ in range(9):
        line = chunks.next()
        if line is None:
            return
    if any(marker in line for marker in BLE_MARKERS):
        raise NotATemplate("it is a protected BLE file, not a configuration file")


def key_tables() -> dict[str, list[str]]:
    """The library's key tables of the template file, by table name (what
    :func:`desired` takes as ``tables``)."""
    from . import raw
    return {table: [entry.szName.decode("latin-1") for entry in raw.data(table)]
            for table, _ in GROUPS}


def record_members() -> dict[str, list[str]]:
    """Every member of each configuration record, in the library's word order (the
    key tables address them by position; a read leaves out those the reader does
    not keep): what :func:`desired` takes as ``keys``."""
    from . import _site
    return {name: [member for member, _ in ctype._fields_]
            for name, (ctype, _get, _set) in _site._KAVENO_RECORDS.items()}


def desired(text, current, tables, keys):
    """The configurations a reader holding ``current`` would hold after loading ``text``.

    ``text`` is the protected text of the file, ``current`` the reader's
    configurations as read (one dict of records each, the names of
    kaveno's read_config), ``tables`` the library's key tables (see key_index),
    ``keys`` each record's field names in word order (all eight words, also
    those that a read leaves out).
    Returns those configurations and, per configuration, the set of the dotted
    field names the load sets (the fields that a reader must hold afterwards;
    the reader may change others as a consequence). Range checks of the
    setters are the library's matter and not modelled.
    """
    index = key_index(tables)
    chunks = _Chunks(text)
    out, names = [], []
    for i, config in enumerate(current):
        wanted, named = copy.deepcopy(config), set()
        _parse_section(chunks, wanted, index, keys, named)
        wanted = _apply_section(wanted, config, named)
        if len(current) > 1:
            number = _scan_labelled(chunks, b"CardType:")
            if number is not None:
                wanted["CardType"] = max(-0x8000, min(number, 0xFFFF)) & 0xFFFF
                named.add("CardType")
                chunks.next(REST_OF_LINE)
            number = _scan_labelled(chunks, b"CardPriority:")
            if number is not None:
                wanted["CardPriority"] = max(-0x8000, min(number, 0x7FFF))
                named.add("CardPriority")
                chunks.next(REST_OF_LINE)
            chunks.next(REST_OF_LINE)
        out.append(wanted)
        names.append(named)
        if len(current) == 1:
            break
    return out, names
