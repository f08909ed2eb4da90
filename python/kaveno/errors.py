"""The exceptions of the package and the decoding of the library's error words.

Every failed library call raises a subclass of :class:`Error` that carries the
call's result code (``result``), the error word the library left for the
device (``word``, from ``GetLastLibErr``) and the names of what that word
holds (``names``, the header's ``KV_ERR_*``/``PK_ERR_*`` names).
"""
from __future__ import annotations

from dataclasses import dataclass
from typing import Any

from ._signatures import ERROR_WORDS

# Check codes sit in the low 16 bits; their meaning depends on the family.
_KAVENO_CODES = {v: k for k, v in ERROR_WORDS.items()
                 if k.startswith("KV_ERR_") and 0x1000 <= v <= 0xFFFF}
_PEKUDO_CODES = {v: k for k, v in ERROR_WORDS.items() if k.startswith("PK_ERR_")}
# Codes that fill the whole high byte (and sometimes a low bit) of the word.
_WHOLE_WORDS = {v: k for k, v in ERROR_WORDS.items()
                if k.startswith("KV_ERR_") and v >= 0x20000000}
_BITS = sorted(((v, k) for k, v in ERROR_WORDS.items()
                if k.startswith("KV_ERR_") and v < 0x20000000 and (v & (v - 1)) == 0),
               reverse=True)


def decode(word: int, family: str = "kaveno") -> list[str]:
    """Names for the parts of an error word, highest first.

    >>> decode(0x201012)
    ['KV_ERR_RECORD_WRITE', 'KV_ERR_ID_BIT_CNT']
    """
    word &= 0xFFFFFFFFFFFFFFFF
    names: list[str] = []
    if word in _WHOLE_WORDS:
        return [_WHOLE_WORDS[word]]
    high = word & 0xFF000000
    if high in _WHOLE_WORDS:
        names.append(_WHOLE_WORDS[high])
        word &= ~0xFF000000
    codes = _PEKUDO_CODES if family == "pekudo" else _KAVENO_CODES
    low = word & 0xFFFF
    if low in codes:
        names_low = [codes[low]]
        word &= ~0xFFFF
    else:
        names_low = []
    for value, name in _BITS:
        if word & value:
            names.append(name)
            word &= ~value
    names.extend(names_low)
    if word:
        names.append(f"0x{word:X}")
    return names


class Error(Exception):
    """A library call failed.

    ``operation`` names what was asked, ``result`` is the value the library
    returned (None where no call was made), ``word`` the device's error word
    after the call and ``names`` the decoded parts of that word.
    """

    def __init__(self, operation: str, result: int | None = None, word: int = 0,
                 family: str = "kaveno", detail: str = "") -> None:
        self.operation = operation
        #: True when the error came after a configuration write began: the reader
        #: may hold some of what was asked.
        self.written = False
        self.result = result
        self.word = word
        self.names = decode(word, family) if word else []
        text = operation
        if detail:
            text += f": {detail}"
        if result is not None:
            text += f" (result {result}"
            text += f", error word 0x{word & 0xFFFFFFFFFFFFFFFF:X}: {', '.join(self.names)})" if word \
                else ", error word 0)"
        super().__init__(text)


class NoReaderError(Error):
    """The connect found no reader of the kinds and families searched."""


class NotSupportedError(Error):
    """The call does not apply to this reader's family (the library's unsupported code)."""


class RefusedError(Error):
    """The library's own checks refused a value; nothing was sent to the reader."""


class DeviceError(Error):
    """An exchange with the reader failed."""


class TamperedFileError(Error):
    """The file's checksum trailer does not match: nothing was loaded."""


class FileError(Error):
    """A file could not be saved or loaded (missing, unreadable or of the wrong kind)."""


class ClosedError(Error):
    """The site was closed, or another one is open: the library holds one table per process."""


class BusyError(DeviceError):
    """Another program holds the serial line: the library opens a line for one program at
    a time. ``path`` is the line."""

    def __init__(self, operation: str, path: str, result: int | None = None,
                 word: int = 0) -> None:
        self.path = path
        super().__init__(operation, result, word,
                         detail=f"{path} is in use by another program (close it there first)")


@dataclass(frozen=True)
class Difference:
    """A field that the reader holds other than a write asked."""

    config: int
    record: str
    field: str
    asked: Any
    held: Any

    def __str__(self) -> str:
        where = f"{self.record}.{self.field}" if self.field else self.record
        return (f"configuration {self.config} {where}: asked {_short(self.asked)}, "
                f"holds {_short(self.held)}")


def _short(value: Any) -> str:
    text = str(value)
    return text if len(text) <= 40 else text[:32] + "..."


class NotKeptError(Error):
    """The reader was written but holds some fields other than asked; ``fields`` lists
    each of them (:class:`Difference`)."""

    def __init__(self, fields: list[Difference]) -> None:
        self.fields = list(fields)
        super().__init__("write configuration",
                         detail="the reader did not keep " + "; ".join(map(str, self.fields)))
        self.written = True
