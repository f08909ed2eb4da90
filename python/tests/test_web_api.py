"""The web configurator's JSON API over real loopback sockets: every endpoint,
and every refusal with the reader unchanged afterwards."""
from __future__ import annotations

import json
import os
import re
import subprocess
import sys
import threading
from pathlib import Path
from typing import Any, Callable

import pytest
from conftest import PYTHON_DIR, in_child, needs_library
from webserver import WebServer, start, stop, web  # noqa: F401 - the fixture

pytestmark = needs_library

KAVENO, LUMARO, PEKUDO = 0, 1, 2


def field_of(config: Any, index: int, *path: str) -> dict[str, Any]:
    for group in config["configurations"][index]["groups"]:
        for field in group["fields"]:
            if field["path"] == list(path):
                return field
    raise AssertionError(f"no field {'.'.join(path)}")


def unchanged(web: WebServer, action: Callable[[], Any], reader: int = KAVENO) -> Any:
    """Runs action; asserts that no reader stored anything (the simulated readers'
    state file stays as it was) and that the reader's configuration reads back the same."""
    state = web.state_bytes()
    before = web.config(reader)
    result = action()
    assert web.state_bytes() == state, "a reader stored something"
    assert web.config(reader) == before
    return result


def test_lists_one_reader_of_each_family(web: WebServer) -> None:
    answer = web.get("/api/readers")
    assert answer.status == 200
    readers = answer.json()["readers"]
    assert [(r["id"], r["family"]) for r in readers] == [
        (0, "kaveno"), (1, "lumaro"), (2, "pekudo")]
    zarn = readers[0]
    assert zarn["model"] == "KVZ2-4000-U1" and zarn["firmware"] == "2.5.1.0-1187"
    assert zarn["luid"] == 4660 and zarn["attached"] == "usb" and zarn["configurations"] == 4
    # A scan finds the same readers again.
    assert web.post("/api/readers/scan").json()["readers"] == readers


def test_config_shows_every_configuration_with_the_package_ranges(web: WebServer) -> None:
    config = web.config(KAVENO)
    assert [c["index"] for c in config["configurations"]] == [0, 1, 2, 3]
    bits = field_of(config, 0, "IDBitCnts", "iIDBitCnt")
    assert bits["label"] and bits["unit"] == "bits" and bits["editable"]
    hold = field_of(config, 0, "TimeParms", "iIDHoldTO")
    assert hold["unit"] == "ms"


    def ranges() -> Any:
        import kaveno
        with kaveno.open() as site:
            return {(f.record, f.name): (f.minimum, f.maximum, f.step)
                    for f in site[0].config_fields(0) if f.writable}
    table = in_child(ranges, KAVENO_SIM="zarn")
    # Every field the package lets a write change is editable, with the package's range;
    # every other field is shown read only.
    shown = {(f["path"][0], f["name"]): (f["min"], f["max"], f["step"])
             for g in config["configurations"][0]["groups"] for f in g["fields"]
             if f["editable"]}
    assert shown == table
    assert table[("IDBitCnts", "iIDBitCnt")] == (1, 127, 1)
    assert field_of(config, 0, "TimeParms", "ExFeatures01")["editable"] is False
    sensor = web.config(PEKUDO)
    ping = field_of(sensor, 0, "SonarParms", "PingRateS")
    assert ping["unit"] == "ms" and ping["value"] == 300


def test_preview_lists_changes_and_writes_nothing(web: WebServer) -> None:
    request = {"config": 1, "changes": {"IDBitCnts": {"iIDBitCnt": 24},
                                        "TimeParms": {"iIDHoldTO": 2000}}}
    answer = unchanged(web, lambda: web.post(f"/api/readers/{KAVENO}/preview", request))
    assert answer.status == 200, answer
    changes = {(c["record"], c["field"]): (c["old"], c["new"]) for c in answer.json()["changes"]}
    before = web.config(KAVENO)
    assert changes == {
        ("IDBitCnts", "iIDBitCnt"): (field_of(before, 1, "IDBitCnts", "iIDBitCnt")["value"], 24),
        ("TimeParms", "iIDHoldTO"): (field_of(before, 1, "TimeParms", "iIDHoldTO")["value"], 2000)}
    assert answer.json()["problems"] == []


def test_write_reads_back_and_marks_each_field_kept(web: WebServer) -> None:
    state = web.state_bytes()
    answer = web.post(f"/api/readers/{KAVENO}/write",
                      {"config": 2, "changes": {"IDBitCnts": {"iIDBitCnt": 30}}})
    assert answer.status == 200, answer
    result = answer.json()
    assert result["kept"] is True
    assert [(f["record"], f["field"], f["new"], f["held"], f["kept"]) for f in result["fields"]] \
        == [("IDBitCnts", "iIDBitCnt", 30, 30, True)]
    assert web.state_bytes() != state
    assert field_of(web.config(KAVENO), 2, "IDBitCnts", "iIDBitCnt")["value"] == 30
    # The sensor's records are written the same way.
    answer = web.post(f"/api/readers/{PEKUDO}/write",
                      {"changes": {"SonarParms": {"MaxDistS": 50}}})
    assert answer.status == 200 and answer.json()["kept"], answer
    assert field_of(web.config(PEKUDO), 0, "SonarParms", "MaxDistS")["value"] == 50
    # And a luMaro user field, by the path the page gives it.
    answer = web.post(f"/api/readers/{LUMARO}/write",
                      {"changes": {"UserFields": {"2": {"Track": 3}}}})
    assert answer.status == 200, answer
    assert [(f["record"], f["field"], f["held"], f["kept"]) for f in answer.json()["fields"]] \
        == [("UserFields.2", "Track", 3, True)]
    assert field_of(web.config(LUMARO), 0, "UserFields", "2", "Track")["value"] == 3


def test_reset_needs_confirmation_then_restores_defaults(web: WebServer) -> None:
    web.post(f"/api/readers/{KAVENO}/write", {"changes": {"IDBitCnts": {"iIDBitCnt": 20}}})
    refused = unchanged(web, lambda: web.post(f"/api/readers/{KAVENO}/reset", {}))
    assert refused.status == 400 and refused.json()["error"] == "confirm"
    done = web.post(f"/api/readers/{KAVENO}/reset", {"confirm": True})
    assert done.status == 200 and done.json() == {"reset": True}
    assert field_of(web.config(KAVENO), 0, "IDBitCnts", "iIDBitCnt")["value"] == 16


def test_beep(web: WebServer) -> None:
    answer = web.post(f"/api/readers/{KAVENO}/beep")
    assert answer.status == 200 and answer.json() == {"beeped": True}


def test_card_and_distance(web: WebServer) -> None:
    card = web.get(f"/api/readers/{KAVENO}/card").json()["card"]
    # The simulated reader holds a 26-bit card 02 F6 23 AF.
    assert card == {"bits": 26, "hex": "02f623af", "decimal": str(0x02F623AF),
                    "binary": format(0x02F623AF, "b").zfill(26)}
    # The simulated luMaro reader holds a swiped card: its ID is track 2's first field.
    assert web.get(f"/api/readers/{LUMARO}/card").json()["card"] == {
        "text": "4111111111111111", "hex": b"4111111111111111".hex(), "characters": 16}
    distance = web.get(f"/api/readers/{PEKUDO}/distance").json()
    assert distance["inches"] == 12 and distance["in_range"] is True
    # A reader of another family has no distance.
    refused = web.get(f"/api/readers/{KAVENO}/distance")
    assert refused.status == 422 and refused.json()["error"] == "not-supported"


def download(web: WebServer) -> bytes:
    answer = web.get(f"/api/readers/{KAVENO}/file")
    assert answer.status == 200, answer
    assert re.fullmatch(r'attachment; filename="reader-4660-\d{8}-\d{6}\.hwg\+"',
                        answer.headers["Content-Disposition"])
    assert re.search(rb"\niEndOfHwgFile = [0-9A-F]{8}$", answer.body)
    return answer.body


def upload(web: WebServer, data: bytes, reader: int = KAVENO) -> Any:
    return web.request("POST", f"/api/readers/{reader}/upload", data,
                       headers={"Content-Type": "application/octet-stream"})


def test_file_download_upload_and_load(web: WebServer) -> None:
    web.post(f"/api/readers/{KAVENO}/write", {"changes": {"IDBitCnts": {"iIDBitCnt": 28}}})
    saved = download(web)
    web.post(f"/api/readers/{KAVENO}/write", {"changes": {"IDBitCnts": {"iIDBitCnt": 16}}})
    checked = unchanged(web, lambda: upload(web, saved))
    assert checked.status == 200, checked
    result = checked.json()
    assert {"config": 0, "record": "IDBitCnts", "field": "iIDBitCnt", "old": 16, "new": 28} \
        in result["changes"]
    assert web.post(f"/api/readers/{KAVENO}/load", {"upload": result["upload"]}).status == 400
    loaded = web.post(f"/api/readers/{KAVENO}/load", {"upload": result["upload"], "confirm": True})
    assert loaded.status == 200 and loaded.json() == {"loaded": True}
    assert field_of(web.config(KAVENO), 0, "IDBitCnts", "iIDBitCnt")["value"] == 28
    # An upload is loaded once.
    again = web.post(f"/api/readers/{KAVENO}/load", {"upload": result["upload"], "confirm": True})
    assert again.status == 404


def tampered(web: WebServer) -> bytes:
    saved = download(web)
    changed = re.sub(rb"(?m)^(iIDBitCnt = )\d+", rb"\g<1>9", saved, count=1)
    assert changed != saved
    return changed


# Each refusal: (name, request made, status, error kind[, reader asked]). Every one leaves
# the readers as they were.
REFUSALS: list[tuple[Any, ...]] = [
    ("no token", lambda w: w.get(f"/api/readers/{KAVENO}/config", token=None), 401, "token"),
    ("no token on a write", lambda w: w.post(
        f"/api/readers/{KAVENO}/write", {"changes": {"IDBitCnts": {"iIDBitCnt": 20}}},
        token=None), 401, "token"),
    ("wrong token", lambda w: w.post(
        f"/api/readers/{KAVENO}/write", {"changes": {"IDBitCnts": {"iIDBitCnt": 20}}},
        token="x" + w.token[1:]), 401, "token"),
    ("wrong token in the address", lambda w: w.get("/?token=wrong", token=None), 401, "token"),
    ("foreign Host", lambda w: w.post(
        f"/api/readers/{KAVENO}/write", {"changes": {"IDBitCnts": {"iIDBitCnt": 20}}},
        headers={"Host": f"attacker.example:{w.port}"}), 421, "host"),
    ("Host of another port", lambda w: w.get(
        "/api/readers", headers={"Host": f"127.0.0.1:{w.port + 1}"}), 421, "host"),
    ("foreign Origin", lambda w: w.post(
        f"/api/readers/{KAVENO}/reset", {"confirm": True},
        headers={"Origin": "http://attacker.example"}), 403, "origin"),
    ("cross-site fetch", lambda w: w.post(
        f"/api/readers/{KAVENO}/reset", {"confirm": True},
        headers={"Sec-Fetch-Site": "cross-site"}), 403, "origin"),
    ("bad JSON", lambda w: w.request(
        "POST", f"/api/readers/{KAVENO}/write", b'{"changes": {"IDBitCnts": ',
        headers={"Content-Type": "application/json"}), 400, "bad-json"),
    ("JSON that is not an object", lambda w: w.request(
        "POST", f"/api/readers/{KAVENO}/write", b"[1]",
        headers={"Content-Type": "application/json"}), 400, "bad-json"),
    ("form post", lambda w: w.request(
        "POST", f"/api/readers/{KAVENO}/reset", b"confirm=true",
        headers={"Content-Type": "application/x-www-form-urlencoded"}), 415, "content-type"),
    ("oversized JSON", lambda w: w.request(
        "POST", f"/api/readers/{KAVENO}/write", b" " * (65 * 1024),
        headers={"Content-Type": "application/json"}), 413, "too-large"),
    ("oversized upload", lambda w: upload(w, b"/" * (513 * 1024)), 413, "too-large"),
    ("tampered file", lambda w: upload(w, tampered(w)), 422, "tampered"),
    ("file without a checksum", lambda w: upload(
        w, tampered(w).rsplit(b"/--- iEndOfHwgFile", 1)[0]), 422, "tampered"),
    ("a path in place of an upload", lambda w: w.post(
        f"/api/readers/{KAVENO}/load", {"upload": "../readers.state", "confirm": True}),
     404, "no-upload"),
    ("a static path outside the page", lambda w: w.get("/static/../readers.state"), 404,
     "not-found"),
    ("out-of-range value", lambda w: w.post(
        f"/api/readers/{KAVENO}/write", {"changes": {"IDBitCnts": {"iIDBitCnt": 300}}}),
     422, "refused"),
    ("out-of-range value among good ones", lambda w: w.post(
        f"/api/readers/{PEKUDO}/write", {"changes": {"SonarParms": {"MaxDistS": 40,
                                                                    "PingRateS": 1021}}}),
     422, "refused", PEKUDO),
    ("unknown field", lambda w: w.post(
        f"/api/readers/{KAVENO}/write", {"changes": {"IDBitCnts": {"iNoSuchField": 1}}}),
     400, "invalid"),
    ("no such reader", lambda w: w.get("/api/readers/7/config"), 404, "no-reader"),
]


@pytest.mark.parametrize("request_of,status,kind,reader",
                         [(*r[1:4], r[4] if len(r) > 4 else KAVENO) for r in REFUSALS],
                         ids=[r[0] for r in REFUSALS])
def test_refusals_leave_the_readers_unchanged(web: WebServer, request_of: Callable[[WebServer], Any],
                                              status: int, kind: str, reader: int) -> None:
    answer = unchanged(web, lambda: request_of(web), reader)
    assert answer.status == status, answer
    assert answer.json()["error"] == kind
    assert "Access-Control-Allow-Origin" not in answer.headers


def test_out_of_range_values_are_named_with_the_package_message(web: WebServer) -> None:
    answer = web.post(f"/api/readers/{KAVENO}/preview",
                      {"changes": {"IDBitCnts": {"iIDBitCnt": 300}}})
    assert answer.status == 200
    problems = answer.json()["problems"]
    assert [(p["record"], p["field"], p["value"]) for p in problems] == [
        ("IDBitCnts", "iIDBitCnt", 300)]
    assert "1 to 127" in problems[0]["message"]
    refused = web.post(f"/api/readers/{KAVENO}/write",
                       {"changes": {"IDBitCnts": {"iIDBitCnt": 300}}}).json()
    assert refused["problems"] == problems


def test_token_in_the_address_becomes_a_strict_cookie(web: WebServer) -> None:
    answer = web.get(f"/?token={web.token}", token=None)
    assert answer.status == 303 and answer.headers["Location"] == "/"
    cookie = answer.headers["Set-Cookie"]
    assert cookie.startswith(f"kaveno_web={web.token};")
    assert {"HttpOnly", "SameSite=Strict", "Path=/"} <= {p.strip() for p in cookie.split(";")}
    page = web.get("/")
    assert page.status == 200 and b"<h1>kaVeno readers</h1>" in page.body
    assert "default-src 'self'" in page.headers["Content-Security-Policy"]
    for name in ("/app.js", "/style.css"):
        assert web.get(name).status == 200
        assert web.get(name, token=None).status == 401


KEYS = (b"SECRETKEY-ALPHA1", b"SECRETKEY-BRAVO2")


def test_no_key_material_in_any_answer(tmp_path: Path) -> None:
    """A reader holding hash keys: neither the API nor the saved file shows them."""
    state = tmp_path / "readers.state"

    def store_keys() -> None:
        import ctypes

        import kaveno
        with kaveno.open() as site, kaveno.raw.lock:
            functions = kaveno.raw.functions
            keys = kaveno.raw.sHashKeyData()
            keys.ucKey1[:], keys.ucKey2[:] = KEYS
            assert functions["SetActDev"](site[0].index) == 1
            assert functions["SetHashKeyData"](ctypes.byref(keys)) == 1
            assert functions["WriteCfg"]() == 1
    in_child(store_keys, KAVENO_SIM="zarn", KAVENO_SIM_STATE=str(state))
    assert KEYS[0].hex().upper().encode() in state.read_bytes()  # the reader holds them
    server = start(tmp_path, "zarn", state.read_text())
    try:
        answers = [server.get("/api/readers"), server.get(f"/api/readers/{KAVENO}/config"),
                   server.get(f"/api/readers/{KAVENO}/file")]
        assert [a.status for a in answers] == [200, 200, 200]
        for answer in answers:
            for key in KEYS:
                for form in (key, key.hex().encode(), key.hex().upper().encode()):
                    assert form not in answer.body
    finally:
        stop(server)


def test_busy_readers_answer_a_clear_message() -> None:
    """While one operation holds the readers, a poll is answered "busy" at once and
    an action after its wait; nothing interleaves."""
    def body() -> list[tuple[int, str]]:
        import http.client

        from kaveno.web import Readers, make_server
        readers = Readers()
        with readers.lock:
            readers.scan()
        server = make_server(readers)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        answers = []
        with readers.lock:  # another tab's operation in progress
            for method, path, data in (("GET", "/api/readers/0/card", None),
                                       ("POST", "/api/readers/0/beep", b"{}")):
                connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
                connection.request(method, path, data, {
                    "Host": f"127.0.0.1:{server.port}", "Cookie": f"kaveno_web={server.token}",
                    "Content-Type": "application/json"})
                response = connection.getresponse()
                answers.append((response.status, json.loads(response.read())["message"]))
                connection.close()
        server.shutdown()
        readers.close()
        return answers
    answers = in_child(body, KAVENO_SIM="zarn")
    assert [status for status, _ in answers] == [409, 409]
    assert all("busy" in message and "another tab" in message for _, message in answers)


@pytest.mark.parametrize("options,message", [
    (["--bind", "192.0.2.1"], "--allow-remote"),
    (["--bind", "0.0.0.0", "--allow-remote"], "not 0.0.0.0"),
    (["--port", "70000"], "--port"),
    (["--reader", "0"], "--reader does not apply"),
])
def test_bad_command_lines_serve_nothing(options: list[str], message: str, tmp_path: Path) -> None:
    done = subprocess.run([sys.executable, "-m", "kaveno", "web", *options], capture_output=True,
                          text=True, timeout=60, cwd=tmp_path,
                          env={**os.environ, "PYTHONPATH": str(PYTHON_DIR), "KAVENO_SIM": "zarn"})
    assert done.returncode == 2 and done.stdout == ""
    assert message in done.stderr and "usage:" in done.stderr


def test_help_names_the_command() -> None:
    done = subprocess.run([sys.executable, "-m", "kaveno", "--help"], capture_output=True,
                          text=True, timeout=60, env={**os.environ, "PYTHONPATH": str(PYTHON_DIR)})
    assert done.returncode == 0
    assert re.search(r"^\s+web\s+serve the web configurator", done.stdout, re.M)


def test_server_stops_cleanly_and_leaves_no_files(tmp_path: Path) -> None:
    """SIGTERM stops the server: exit status 0, its private folder of uploads removed."""
    os.environ["TMPDIR"] = str(tmp_path)
    try:
        server = start(tmp_path, "zarn", "")
    finally:
        del os.environ["TMPDIR"]
    assert list(tmp_path.glob("kaveno-web-*")), "the server keeps uploads in a folder of its own"
    assert upload(server, download(server)).status == 200
    stop(server)
    assert server.process.returncode == 0
    assert list(tmp_path.glob("kaveno-web-*")) == []


def test_served_reader_over_a_serial_line(serve: Callable[..., Any], tmp_path: Path) -> None:
    """A kaVeno reader on a terminal (kaveno-sim): listed as attached over a serial line,
    written and read back through the API."""
    served = serve("zarn")
    server = start(tmp_path, None, None, "--serial", served.pty, "--family", "kaveno")
    try:
        readers = server.get("/api/readers").json()["readers"]
        assert [(r["family"], r["attached"]) for r in readers] == [("kaveno", "serial")]
        answer = server.post("/api/readers/0/write",
                             {"changes": {"TimeParms": {"iIDHoldTO": 1500}}})
        assert answer.status == 200, answer
        assert answer.json()["kept"] is True
        assert field_of(server.config(0), 0, "TimeParms", "iIDHoldTO")["value"] == 1500
    finally:
        stop(server)
