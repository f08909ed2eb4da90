"""The friendly layer against simulated readers: in-process (KAVENO_SIM) and
served by kaveno-sim on a pseudo-terminal and on loopback TCP."""
from __future__ import annotations

import re
from pathlib import Path
from typing import Any

import pytest
from conftest import in_child, needs_library

pytestmark = needs_library

# model: family, configurations, firmware file name
IDENTITY = [
    ("zarn", "kaveno", 4, "Z2KV0251.bin"),
    ("singleband", "kaveno", 1, ""),
    ("lumaro", "lumaro", 1, ""),
    ("pekudo", "pekudo", 1, ""),
]


@pytest.mark.parametrize("model,family,configurations,file_name", IDENTITY,
                         ids=[row[0] for row in IDENTITY])
def test_connect_lists_the_reader(model: str, family: str, configurations: int,
                                  file_name: str, state: str) -> None:
    def body() -> dict[str, Any]:
        import kaveno
        with kaveno.open() as site:
            assert len(site) == 1
            reader = site[0]
            configs = reader.read_config()
            assert [c.index for c in configs] == list(range(reader.configurations))
            return reader.info()
    info = in_child(body, KAVENO_SIM=model, KAVENO_SIM_STATE=state)
    assert (info["family"], info["configurations"]) == (family, configurations)
    assert info["kind"] == "usb" and info["name"] == f"sim:{model}@0"
    assert info["firmware"]["file_name"] == file_name
    assert info["did"] != 0


# model, config index, changes, (record, field) read back
CHANGES = [
    ("zarn", 2, {"IDBitCnts": {"iIDBitCnt": 37}}, ("IDBitCnts", "iIDBitCnt"), 37),
    ("zarn", 0, {"Settings": {"AZERTYShiftLock": 1}}, ("Settings", "AZERTYShiftLock"), 1),
    ("singleband", 0, {"TimeParms": {"iIDHoldTO": 2500}}, ("TimeParms", "iIDHoldTO"), 2500),
    ("pekudo", 0, {"SonarParms": {"MaxDistS": 60}}, ("SonarParms", "MaxDistS"), 60),
    ("lumaro", 0, {"UserFields": {1: {"Length": 12}}}, ("UserFields", "1"), 12),
]


@pytest.mark.parametrize("model,index,changes,where,expected", CHANGES,
                         ids=[f"{c[0]}-{c[3][0]}" for c in CHANGES])
def test_write_reaches_the_reader(model: str, index: int, changes: dict, where: tuple,
                                  expected: int, state: str) -> None:
    def write() -> None:
        import kaveno
        with kaveno.open() as site:
            site[0].write_config(changes, config=index)

    def read() -> Any:
        import kaveno
        with kaveno.open() as site:
            value = site[0].read_config()[index][where[0]][where[1]]
            return value["Length"] if isinstance(value, dict) else value

    env = {"KAVENO_SIM": model, "KAVENO_SIM_STATE": state}
    before = in_child(read, **env)
    assert before != expected
    in_child(write, **env)
    # A new process sees what the simulated reader stored.
    assert in_child(read, **env) == expected


def _tamper(path: Path) -> Path:
    """A copy whose first ID bit count is 9 and whose trailer is left as it was."""
    copy = path.with_name("tampered.hwg+")
    copy.write_bytes(re.sub(rb"(?m)^iIDBitCnt = \d+", b"iIDBitCnt = 9", path.read_bytes(), count=1))
    assert copy.read_bytes() != path.read_bytes()
    return copy


@pytest.mark.parametrize("model", ["zarn", "singleband"])
def test_protected_file_round_trip(model: str, state: str, tmp_path: Path) -> None:
    saved = tmp_path / "saved.hwg+"

    def body() -> None:
        import kaveno
        with kaveno.open() as site:
            reader = site[0]
            original = reader.read_config()[0]["IDBitCnts"]["iIDBitCnt"]
            reader.save_secure(saved)
            reader.write_config({"IDBitCnts": {"iIDBitCnt": original + 3}})
            with pytest.raises(kaveno.TamperedFileError) as refused:
                reader.load_secure(_tamper(saved))
            assert refused.value.word == 0x91000000
            assert refused.value.names == ["KV_ERR_TAMPERED_FILE"]
            assert reader.read_config()[0]["IDBitCnts"]["iIDBitCnt"] == original + 3
            reader.load_secure(saved)
            assert reader.read_config()[0]["IDBitCnts"]["iIDBitCnt"] == original
    in_child(body, KAVENO_SIM=model, KAVENO_SIM_STATE=state)


@pytest.mark.parametrize("model", ["zarn", "singleband"])
def test_reset_restores_factory_values(model: str, state: str) -> None:
    def body() -> None:
        import kaveno
        with kaveno.open() as site:
            reader = site[0]
            factory = [c["IDBitCnts"]["iIDBitCnt"] for c in reader.read_config()]
            reader.write_config({i: {"IDBitCnts": {"iIDBitCnt": 40}}
                                 for i in range(reader.configurations)})
            assert {c["IDBitCnts"]["iIDBitCnt"] for c in reader.read_config()} == {40}
            reader.reset()
            assert [c["IDBitCnts"]["iIDBitCnt"] for c in reader.read_config()] == factory
    in_child(body, KAVENO_SIM=model, KAVENO_SIM_STATE=state)


def test_card_id_and_beep(state: str) -> None:
    def body() -> Any:
        import kaveno
        with kaveno.open() as site:
            site[0].beep(2)
            return site[0].card_id()
    card = in_child(body, KAVENO_SIM="zarn", KAVENO_SIM_STATE=state)
    # The simulated reader's card: 26 bits, 02 F6 23 AF.
    assert (card.bits, card.hex()) == (26, "02f623af")


def test_lumaro_tracks(state: str) -> None:
    def body() -> list[bytes]:
        import kaveno
        with kaveno.open() as site:
            return [site[0].track_data(t) for t in (1, 2, 3)]
    # The simulated reader's swiped card, without start and end sentinels.
    tracks = in_child(body, KAVENO_SIM="lumaro", KAVENO_SIM_STATE=state)
    assert b"4111111111111111^DOE/JANE^2512101" in tracks[0]
    assert b"4111111111111111=25121010000" in tracks[1]
    assert b"011234567890=1234" in tracks[2]


def test_pekudo_presence(state: str) -> None:
    Path(state).write_text("# kaVeno simulator state 1\ndev0.model=%s\ndev0.distance=45\n"
                           "dev0.status=01\n" % b"pekudo".hex().upper())

    def body() -> tuple[dict, dict]:
        import kaveno
        with kaveno.open() as site:
            sensor = site[0]
            sensor.set_presence_parameters({"WalkAwayParms": {"KeyCountWA": 3}})
            with pytest.raises(kaveno.NotSupportedError):
                sensor.beep()
            return sensor.presence_parameters(), sensor.object_range()
    parameters, presence = in_child(body, KAVENO_SIM="pekudo", KAVENO_SIM_STATE=state)
    assert parameters["WalkAwayParms"]["KeyCountWA"] == 3
    # 0x45 counts at 3.47 counts per inch.
    assert presence["iDistance"] == 20 and presence["bInRange"] == 1


# Served readers answer at serial line speed: each transport runs its share of
# the operations (both connect, change a setting and read it back).


def test_served_on_a_terminal(serve: Any, tmp_path: Path) -> None:
    served = serve("zarn")
    saved = tmp_path / "served.hwg+"

    def body() -> tuple[str, int, int]:
        import kaveno
        with kaveno.open(serial=served.pty) as site:
            reader = site[0]
            assert reader.family == "kaveno" and reader.configurations == 4
            reader.save_secure(saved)
            reader.write_config({"IDBitCnts": {"iIDBitCnt": 34}}, config=1)
            with pytest.raises(kaveno.TamperedFileError):
                reader.load_secure(_tamper(saved))
            changed = reader.read_config()[1]["IDBitCnts"]["iIDBitCnt"]
            reader.load_secure(saved)
            return reader.kind, changed, reader.read_config()[1]["IDBitCnts"]["iIDBitCnt"]
    kind, changed, loaded = in_child(body)
    assert kind == "serial"
    assert changed == 34 and loaded != 34


def test_served_over_tcp(serve: Any) -> None:
    served = serve("zarn", tcp=True)

    def body() -> tuple[str, int, int, Any]:
        import kaveno
        with kaveno.open(network=("127.0.0.1", served.port)) as site:
            reader = site[0]
            factory = reader.read_config()[2]["IDBitCnts"]["iIDBitCnt"]
            reader.write_config({"IDBitCnts": {"iIDBitCnt": 35}}, config=2)
            changed = reader.read_config()[2]["IDBitCnts"]["iIDBitCnt"]
            card = reader.card_id()
            reader.reset()
            after = reader.read_config()[2]["IDBitCnts"]["iIDBitCnt"]
            assert after == factory
            return reader.kind, changed, after, card
    kind, changed, after, card = in_child(body)
    assert kind == "network" and changed == 35 and after != 35
    assert card is not None and card.bits == 26


def test_ble_files_and_an_unprotected_ini(state: str, tmp_path: Path) -> None:
    def body() -> list[str]:
        import kaveno
        with kaveno.open() as site:
            reader = site[0]
            reader.save_ble(tmp_path / "data.hwg+")
            reader.save_ble(tmp_path / "key.hwg+", key=True)
            reader.load_ble(tmp_path / "data.hwg+")
            reader.load_ble(tmp_path / "key.hwg+")
            data = (tmp_path / "data.hwg+").read_bytes()
            line = data.index(b"\n", data.index(b"BEGIN sFldBleData1")) + 1
            (tmp_path / "bad.hwg+").write_bytes(data[:line] + data[line:].replace(b"0", b"1", 1))
            with pytest.raises(kaveno.TamperedFileError):
                reader.load_ble(tmp_path / "bad.hwg+")
            (tmp_path / "plain.ini").write_text("[Blob0]\nData=00\n")
            with pytest.raises(kaveno.TamperedFileError) as refused:
                reader.load_ini(tmp_path / "plain.ini")
            return refused.value.names
    assert in_child(body, KAVENO_SIM="zarn", KAVENO_SIM_STATE=state) == ["KV_ERR_TAMPERED_FILE"]
    assert b"BEGIN sFldBleData2" in (tmp_path / "key.hwg+").read_bytes()


def _lumaro_card_program(tmp_path: Path) -> Path | None:
    """examples/lumaro_card, as CMake built it or compiled here against the library."""
    import os
    import shutil
    import subprocess
    from conftest import LIBRARY, REPO
    built = os.environ.get("KAVENO_LUMARO_CARD")
    if built and os.access(built, os.X_OK):
        return Path(built)
    compiler = shutil.which("cc")
    if compiler is None or LIBRARY is None:
        return None
    program = tmp_path / "lumaro_card"
    subprocess.run([compiler, "-std=c99", "-I", str(REPO / "sdk" / "include"),
                    str(REPO / "examples" / "lumaro_card.c"), "-o", str(program), LIBRARY,
                    f"-Wl,-rpath,{Path(LIBRARY).parent}"], check=True)
    return program


def test_lumaro_card_id_is_the_characters_the_example_prints(tmp_path: Path) -> None:
    import os
    import subprocess
    program = _lumaro_card_program(tmp_path)
    if program is None:
        pytest.skip("no C compiler and no built examples/lumaro_card")
    env = {**os.environ, "KAVENO_SIM": "lumaro", "KAVENO_SIM_STATE": str(tmp_path / "a.state")}
    printed = subprocess.run([str(program)], env=env, capture_output=True, text=True,
                             check=True, cwd=tmp_path).stdout
    match = re.search(r"^card ID: (.*)$", printed, re.M)
    assert match, printed
    expected = match.group(1)

    def body() -> Any:
        import kaveno
        with kaveno.open() as site:
            return site[0].card_id()
    card = in_child(body, KAVENO_SIM="lumaro", KAVENO_SIM_STATE=str(tmp_path / "b.state"))
    assert card is not None
    assert (card.text, card.characters, card.bits) == (expected, len(expected), None)
    assert card.data == expected.encode()
    assert len(expected) > 2


def test_served_line_held_by_another_program_is_busy(serve: Any) -> None:
    import subprocess
    import sys
    served = serve("zarn")
    holder = subprocess.Popen(
        [sys.executable, "-c",
         "import fcntl, os, sys\n"
         "fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)\n"
         "fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
         "print('locked', flush=True)\n"
         "sys.stdin.read()\n", served.pty],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        assert holder.stdout is not None and holder.stdout.readline().strip() == "locked"

        def busy() -> tuple[str, str, bool]:
            import kaveno
            with pytest.raises(kaveno.BusyError) as caught:
                kaveno.open(serial=served.pty)
            return caught.value.path, str(caught.value), isinstance(caught.value, kaveno.Error)
        path, text, is_error = in_child(busy)
        assert path == served.pty and is_error
        assert f"{served.pty} is in use by another program" in text
    finally:
        assert holder.stdin is not None
        holder.stdin.close()
        holder.wait(timeout=10)

    def free() -> str:
        import kaveno
        with kaveno.open(serial=served.pty) as site:
            return site[0].family
    assert in_child(free) == "kaveno"


def _keshtool() -> Path | None:
    import os
    from conftest import REPO
    path = os.environ.get("KAVENO_KESHTOOL") or str(REPO / "build" / "tool" / "KeshTool")
    return Path(path) if os.access(path, os.X_OK) else None


@pytest.mark.parametrize("model", ["zarn", "singleband"])
def test_info_tells_what_keshtool_about_tells(model: str, state: str, tmp_path: Path) -> None:
    import json
    import os
    import subprocess
    import sys
    from conftest import PYTHON_DIR
    tool = _keshtool()
    if tool is None:
        pytest.skip("KeshTool is not built (set KAVENO_KESHTOOL)")
    env = {**os.environ, "KAVENO_SIM": model, "KAVENO_SIM_STATE": state,
           "PYTHONPATH": str(PYTHON_DIR)}
    printed = subprocess.run([str(tool), "-about"], env=env, cwd=tmp_path, capture_output=True,
                             text=True, check=True).stdout
    rows = dict(re.findall(r"^(.{21}):- (.*)$", printed, re.M))
    rows = {label.rstrip(): value for label, value in rows.items()}
    assert rows["Maximum Configuration"]
    info = json.loads(subprocess.run([sys.executable, "-m", "kaveno", "info", "--json"], env=env,
                                     cwd=tmp_path, capture_output=True, text=True,
                                     check=True).stdout)[0]
    assert info["about"] == rows
    firmware = info["firmware"]
    named = {"Part-Number": firmware["part_number"], "USB-Firmware": firmware["usb"],
             "Firmware Filename": firmware["file_name"], "ESN": firmware["esn"],
             "Full Firmware Version": firmware["full_version"]}
    for number, versions in enumerate(firmware["processors"]):
        for label, key in (("Application", "application"), ("Boot Loader", "boot_loader"),
                           ("RF Modem", "rf_modem")):
            named[f"CPU{number}-{label}"] = versions[key]
    for label, value in named.items():
        assert rows.get(label, "") == value, label
    assert rows["LUID"] == f"{info['luid']}/0x{info['luid']:04X}"
