"""The JSON API of the page: each operation on the readers, as plain data.

Every value check is the package's own (:meth:`kaveno.Reader.preview_config`,
:meth:`kaveno.Reader.write_config`, :func:`kaveno.config_fields`): this module
adds none. It turns their answers and errors into JSON-ready data and
:class:`ApiError` (an HTTP status, a short kind and a message a person can
act on).
"""
from __future__ import annotations

import os
import secrets
import shutil
import tempfile
import threading
import time
from typing import Any, Mapping

import kaveno
from kaveno._fields import EXTENDED_OUTPUT_FEATURE, LONG_PARITY_FEATURE

from .. import _hwgfile as hwgfile
from . import labels
from .readers import Busy, Entry, Gone, Readers

#: How long a person's operation waits for another one (a poll, another tab)
#: to finish before it is answered "busy".
WAIT = 2.0
#: Uploaded files kept for a later load (the oldest go first).
KEPT_UPLOADS = 8


class ApiError(Exception):
    def __init__(self, status: int, kind: str, message: str, **extra: Any) -> None:
        super().__init__(message)
        self.status, self.kind, self.message, self.extra = status, kind, message, extra

    def body(self) -> dict[str, Any]:
        return {"error": self.kind, "message": self.message, **self.extra}


BUSY_MESSAGE = ("The readers are busy with another operation (from this page, another tab "
                "or another window). Try again when it has finished.")


def _error_of(error: BaseException) -> ApiError:
    """The answer for an error raised by the package."""
    if isinstance(error, ApiError):
        return error
    if isinstance(error, Busy):
        return ApiError(409, "busy", BUSY_MESSAGE)
    if isinstance(error, kaveno.BusyError):
        # Another program holds the reader's serial line.
        return ApiError(409, "busy", str(error))
    if isinstance(error, Gone):
        return ApiError(404, "no-reader", str(error))
    if isinstance(error, kaveno.TamperedFileError):
        return ApiError(422, "tampered", "The file's checksum does not match its contents: "
                        "it was changed after it was saved. Nothing was loaded.")
    if isinstance(error, kaveno.NotSupportedError):
        return ApiError(422, "not-supported", str(error))
    if isinstance(error, kaveno.Error):
        fields = getattr(error, "fields", None)
        extra = {"names": error.names}
        if fields is not None:
            extra["fields"] = [_jsonable(f) for f in fields]
        return ApiError(502, "reader", str(error), **extra)
    if isinstance(error, (ValueError, TypeError)):
        return ApiError(400, "invalid", str(error))
    raise error


def _jsonable(value: Any) -> Any:
    if isinstance(value, (str, int, float, bool)) or value is None:
        return value
    if isinstance(value, Mapping):
        return {str(k): _jsonable(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [_jsonable(v) for v in value]
    if isinstance(value, bytes):
        return value.hex()
    if hasattr(value, "__dataclass_fields__"):
        return {k: _jsonable(getattr(value, k)) for k in value.__dataclass_fields__}
    return str(value)


def _table(reader: kaveno.Reader, config: Mapping[str, Any]) -> dict[tuple[str, str], Any]:
    """(record, field) -> the package's Field for a configuration just read: the table
    of :func:`kaveno.config_fields` for what this reader reports."""
    features = config.get("TimeParms", {}).get("ExFeatures01", 0) if reader.family == "kaveno" \
        else 0
    fields = kaveno.config_fields(reader.family, configurations=reader.configurations,
                                  long_parity=bool(features & LONG_PARITY_FEATURE),
                                  extended_output=bool(features & EXTENDED_OUTPUT_FEATURE),
                                  usb=reader.kind == "usb")
    return {(f.record, f.name): f for f in fields}


def _field(family: str, record: str, name: str, value: Any, path: list[str],
           known: Any) -> dict[str, Any]:
    label, unit = labels.label(family, record.split(".")[0], name or record)
    out: dict[str, Any] = {"path": path, "name": name, "label": label, "unit": unit,
                           "value": value if isinstance(value, int) else _jsonable(value),
                           "editable": False}
    if known is not None:
        out.update({"min": known.minimum, "max": known.maximum, "step": known.step,
                    "bits": known.bits, "range": known.range_text(), "note": known.note})
        out["editable"] = bool(known.writable) and isinstance(value, int)
    return out


def _groups(family: str, config: Mapping[str, Any],
            table: Mapping[tuple[str, str], Any]) -> list[dict[str, Any]]:
    """The fields of one configuration grouped by record, with labels, units and ranges."""
    groups = []
    for record, value in config.items():
        if record == "index":
            continue
        title = labels.group_title(family, record)
        if record == "UserFields" and isinstance(value, Mapping):
            # The luMaro user fields: one group each, records "UserFields.N" in the table.
            for number, fields in value.items():
                name = f"{record}.{number}"
                groups.append({"record": name, "title": f"{title}: field {number}", "fields": [
                    _field(family, name, f, v, [record, str(number), f], table.get((name, f)))
                    for f, v in fields.items()]})
        elif isinstance(value, Mapping):
            groups.append({"record": record, "title": title, "fields": [
                _field(family, record, f, v, [record, f], table.get((record, f)))
                for f, v in value.items()]})
        else:
            groups.append({"record": record, "title": title, "fields": [
                _field(family, record, "", value, [record], table.get((record, "")))]})
    return groups


def _changes_of(changes: Any) -> list[dict[str, Any]]:
    return [{"config": c.config, "record": c.record, "field": c.field, "old": _jsonable(c.old),
             "new": _jsonable(c.new)} for c in changes]


def _problems_of(preview: Any) -> list[dict[str, Any]]:
    return [{"config": p.config, "record": p.record, "field": p.field,
             "value": _jsonable(p.value), "message": p.message} for p in preview.problems]


class Api:
    """The operations of the page over one :class:`Readers`."""

    def __init__(self, readers: Readers) -> None:
        self.readers = readers
        self._uploads: dict[str, tuple[str, int]] = {}
        self._uploads_lock = threading.Lock()
        self._folder = tempfile.mkdtemp(prefix="kaveno-web-")
        os.chmod(self._folder, 0o700)

    def close(self) -> None:
        shutil.rmtree(self._folder, ignore_errors=True)

    # -- helpers ---------------------------------------------------------------------------
    def _run(self, wait: float, body: Any) -> Any:
        try:
            with self.readers.exclusive(wait):
                return body()
        except Exception as error:  # noqa: BLE001 - every error becomes an answer
            raise _error_of(error) from error

    @staticmethod
    def _listing(entries: list[Entry]) -> list[dict[str, Any]]:
        out = []
        for number, entry in enumerate(entries):
            info, firmware = entry.info, entry.info.get("firmware", {})
            out.append({
                "id": number, "family": entry.family, "name": entry.name,
                "model": firmware.get("part_number") or firmware.get("file_name") or "—",
                "firmware": firmware.get("full_version") or firmware.get("usb") or "",
                "luid": info.get("luid"), "attached": info.get("kind"),
                "configurations": info.get("configurations", 1),
            })
        return out

    @staticmethod
    def _changes_request(body: Mapping[str, Any]) -> tuple[Mapping[str, Any], int | None]:
        changes = body.get("changes")
        if not isinstance(changes, Mapping):
            raise ApiError(400, "invalid", "the request needs \"changes\": an object of records")
        config = body.get("config")
        if config is not None and (isinstance(config, bool) or not isinstance(config, int)):
            raise ApiError(400, "invalid", "\"config\" must be a configuration number")
        return changes, config

    # -- readers ---------------------------------------------------------------------------
    def list(self) -> dict[str, Any]:
        return {"readers": self._listing(self.readers.entries)}

    def scan(self) -> dict[str, Any]:
        return self._run(WAIT, lambda: {"readers": self._listing(self.readers.scan())})

    def config(self, number: int) -> dict[str, Any]:
        def body() -> dict[str, Any]:
            reader = self.readers.reader(number)
            configs = [c.as_dict() for c in reader.read_config()]
            return {"reader": number, "family": reader.family, "configurations": [
                {"index": c["index"], "groups": _groups(reader.family, c, _table(reader, c))}
                for c in configs]}
        return self._run(WAIT, body)

    def preview(self, number: int, request: Mapping[str, Any]) -> dict[str, Any]:
        changes, config = self._changes_request(request)

        def body() -> dict[str, Any]:
            preview = self.readers.reader(number).preview_config(changes, config=config)
            return {"changes": _changes_of(preview.changes), "problems": _problems_of(preview)}
        return self._run(WAIT, body)

    def write(self, number: int, request: Mapping[str, Any]) -> dict[str, Any]:
        """Writes, reads back and tells per field whether the reader kept it."""
        changes, config = self._changes_request(request)

        def body() -> dict[str, Any]:
            reader = self.readers.reader(number)
            preview = reader.preview_config(changes, config=config)
            if preview.problems:
                raise ApiError(422, "refused", "The reader would refuse or not keep some values; "
                               "nothing was written.", problems=_problems_of(preview))
            held: dict[tuple[int, str, str], Any] = {}
            started = time.monotonic()
            try:
                written = reader.write_config(changes, config=config)
            except kaveno.NotKeptError as error:
                written = preview.changes
                held = {(d.config, d.record, d.field): d.held for d in error.fields}
            seconds = time.monotonic() - started
            fields = []
            for change in _changes_of(written):
                key = (change["config"], change["record"], change["field"])
                fields.append({**change, "held": _jsonable(held.get(key, change["new"])),
                               "kept": key not in held})
            return {"fields": fields, "kept": not held, "seconds": round(seconds, 3)}
        return self._run(WAIT, body)

    def reset(self, number: int, request: Mapping[str, Any]) -> dict[str, Any]:
        if request.get("confirm") is not True:
            raise ApiError(400, "confirm", "A reset needs \"confirm\": true.")

        def body() -> dict[str, Any]:
            self.readers.reader(number).reset()
            return {"reset": True}
        return self._run(WAIT, body)

    def beep(self, number: int) -> dict[str, Any]:
        def body() -> dict[str, Any]:
            self.readers.reader(number).beep(1)
            return {"beeped": True}
        return self._run(WAIT, body)

    def card(self, number: int) -> dict[str, Any]:
        """The card in front of the reader; a poll does not wait for a busy reader."""
        def body() -> dict[str, Any]:
            card = self.readers.reader(number).card_id()
            if card is None:
                return {"card": None}
            if card.bits is None:
                # A luMaro reader's ID is the characters cut from a track.
                return {"card": {"text": card.data.decode("latin-1"), "hex": card.hex(),
                                 "characters": len(card.data)}}
            value = int.from_bytes(card.data, "big")
            return {"card": {"bits": card.bits, "hex": card.hex(), "decimal": str(value),
                             "binary": format(value, "b").zfill(card.bits)[-card.bits:]
                             if card.bits else ""}}
        return self._run(0, body)

    def distance(self, number: int) -> dict[str, Any]:
        def body() -> dict[str, Any]:
            reading = self.readers.reader(number).object_range()
            return {"inches": reading["iDistance"], "in_range": bool(reading["bInRange"]),
                    "time": time.time()}
        return self._run(0, body)

    # -- files -----------------------------------------------------------------------------
    def download(self, number: int) -> tuple[str, bytes]:
        """The reader's configuration as a protected file: (file name, contents)."""
        def body() -> tuple[str, bytes]:
            reader = self.readers.reader(number)
            path = os.path.join(self._folder, f"save-{secrets.token_hex(8)}.hwg+")
            try:
                reader.save_secure(path)
                with open(path, "rb") as f:
                    data = f.read()
            finally:
                if os.path.lexists(path):
                    os.unlink(path)
            return f"reader-{reader.luid}-{time.strftime('%Y%m%d-%H%M%S')}.hwg+", data
        return self._run(WAIT, body)

    def upload(self, number: int, data: bytes) -> dict[str, Any]:
        """Checks an uploaded protected file and lists what loading it would change.

        The trailer is checked by the library on a private copy before the
        reader is asked for anything; the reader's configuration is then read
        (nothing is written) to tell which fields the file would change.
        """
        path = os.path.join(self._folder, f"upload-{secrets.token_hex(8)}.hwg+")
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        try:
            with kaveno.raw.lock:
                intact = kaveno.raw.functions["CheckTamperedFile"](os.fsencode(path), 0)
            if not intact:
                raise ApiError(422, "tampered", "The file's checksum does not match its contents "
                               "(it was changed after it was saved, or it is not a protected "
                               "configuration file). Nothing was loaded.")
            text = hwgfile.protected_text(data)
            try:
                hwgfile.check_kind(text)
            except hwgfile.NotATemplate as error:
                raise ApiError(422, "not-a-configuration", f"The file is refused: {error}.")

            def body() -> dict[str, Any]:
                reader = self.readers.reader(number)
                if reader.family != "kaveno":
                    raise ApiError(422, "not-supported", "Protected configuration files are "
                                   f"for kaVeno readers; this is a {reader.family} reader.")
                current = [c.as_dict() for c in reader.read_config()]
                for c in current:
                    c.pop("index", None)
                wanted, _named = hwgfile.desired(text, current, hwgfile.key_tables(),
                                                 hwgfile.record_members())
                # What the file sets that differs from the reader, in the package's terms:
                # its preview lists the changes and every value it would refuse.
                changes: dict[int, dict[str, Any]] = {}
                for index, (old, new) in enumerate(zip(current, wanted)):
                    for record, fields in new.items():
                        if isinstance(fields, Mapping):
                            differ = {f: v for f, v in fields.items()
                                      if f in old[record] and old[record][f] != v}
                            if differ:
                                changes.setdefault(index, {})[record] = differ
                        elif old.get(record) != fields:
                            changes.setdefault(index, {})[record] = fields
                preview = reader.preview_config(changes) if changes else None
                return {"changes": _changes_of(preview.changes) if preview else [],
                        "problems": _problems_of(preview) if preview else []}
            answer = self._run(WAIT, body)
        except BaseException:
            os.unlink(path)
            raise
        token = secrets.token_urlsafe(12)
        with self._uploads_lock:
            self._uploads[token] = (path, number)
            while len(self._uploads) > KEPT_UPLOADS:
                old = next(iter(self._uploads))
                with_path = self._uploads.pop(old)[0]
                if os.path.lexists(with_path):
                    os.unlink(with_path)
        return {"upload": token, **answer}

    def load(self, number: int, request: Mapping[str, Any]) -> dict[str, Any]:
        """Loads an uploaded file (named by the upload's token, never by a path)."""
        if request.get("confirm") is not True:
            raise ApiError(400, "confirm", "A load needs \"confirm\": true.")
        token = request.get("upload")
        with self._uploads_lock:
            found = self._uploads.get(token) if isinstance(token, str) else None
        if found is None or found[1] != number:
            raise ApiError(404, "no-upload", "That upload is not known (upload the file again).")

        def body() -> dict[str, Any]:
            self.readers.reader(number).load_secure(found[0])
            with self._uploads_lock:
                self._uploads.pop(token, None)
            os.unlink(found[0])
            return {"loaded": True}
        return self._run(WAIT, body)
