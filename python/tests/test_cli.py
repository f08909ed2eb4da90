"""python3 -m kaveno as scripts use it: exit status, JSON on standard output,
errors on standard error."""
from __future__ import annotations

import json
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest
from conftest import PYTHON_DIR, needs_library

pytestmark = needs_library


def run(tmp_path: Path, *args: str, sim: str | None = "zarn",
        **env: str) -> subprocess.CompletedProcess[str]:
    environment = {**os.environ, "PYTHONPATH": str(PYTHON_DIR),
                   "KAVENO_SIM_STATE": str(tmp_path / "reader.state"), **env}
    environment.pop("KAVENO_SIM", None)
    if sim is not None:
        environment["KAVENO_SIM"] = sim
    return subprocess.run([sys.executable, "-m", "kaveno", *args], capture_output=True,
                          text=True, cwd=tmp_path, env=environment, timeout=120)


@pytest.mark.parametrize("sim,families", [("zarn", ["kaveno"]),
                                          ("zarn,singleband", ["kaveno", "kaveno"]),
                                          ("lumaro", ["lumaro"])])
def test_info_lists_every_reader(sim: str, families: list[str], tmp_path: Path) -> None:
    done = run(tmp_path, "info", "--json", sim=sim)
    assert done.returncode == 0, done.stderr
    readers = json.loads(done.stdout)
    assert [r["family"] for r in readers] == families
    assert [r["index"] for r in readers] == list(range(len(families)))


def test_read_config_json(tmp_path: Path) -> None:
    done = run(tmp_path, "read-config", "--json")
    assert done.returncode == 0, done.stderr
    configs = json.loads(done.stdout)
    assert [c["index"] for c in configs] == [0, 1, 2, 3]
    assert all(isinstance(c["IDBitCnts"]["iIDBitCnt"], int) for c in configs)


def test_save_load_reset(tmp_path: Path) -> None:
    assert run(tmp_path, "save", "saved.hwg+").returncode == 0
    again = run(tmp_path, "save", "saved.hwg+")
    assert again.returncode == 1 and "exists already" in again.stderr
    text = (tmp_path / "saved.hwg+").read_bytes()
    (tmp_path / "bad.hwg+").write_bytes(re.sub(rb"(?m)^iIDBitCnt = \d+", b"iIDBitCnt = 9", text,
                                               count=1))
    refused = run(tmp_path, "load", "bad.hwg+", "--json")
    assert refused.returncode == 1
    assert json.loads(refused.stderr)["names"] == ["KV_ERR_TAMPERED_FILE"]
    assert run(tmp_path, "load", "saved.hwg+").returncode == 0
    assert json.loads(run(tmp_path, "reset", "--json").stdout) == {"reset": True}


FAILURES = [
    ("no reader", ["info"], {"sim": "zarn"}, ["--family", "pekudo"], "no reader found"),
    ("two readers", ["save", "x.hwg+"], {"sim": "zarn,singleband"}, [], "--reader"),
    ("no library", ["info"], {"KAVENO_LIBRARY": "/nonexistent/libkaVenoAPI.so.7"}, [],
     "libkavenoapi7"),
]


@pytest.mark.parametrize("what,args,env,extra,message", FAILURES, ids=[f[0] for f in FAILURES])
def test_failures(what: str, args: list[str], env: dict, extra: list[str], message: str,
                  tmp_path: Path) -> None:
    done = run(tmp_path, *args, *extra, **env)
    assert done.returncode == 1
    assert message in done.stderr
    assert done.stdout == ""


def test_bad_command_line(tmp_path: Path) -> None:
    assert run(tmp_path, "frobnicate").returncode == 2


def test_readme_example_runs_as_printed(tmp_path: Path) -> None:
    readme = (PYTHON_DIR.parent / "README.md").read_text()
    section = readme[readme.index("\n## Python\n"):]
    script = re.search(r"```sh\n(.*?)```", section, re.S).group(1)
    # The example runs from the top of a tree with the library in build/.
    (tmp_path / "build" / "sdk").mkdir(parents=True)
    (tmp_path / "build" / "sdk" / "libkaVenoAPI.so.7").symlink_to(os.environ["KAVENO_LIBRARY"])
    (tmp_path / "python").symlink_to(PYTHON_DIR)
    environment = {k: v for k, v in os.environ.items() if not k.startswith("KAVENO")}
    environment["PATH"] = f"{Path(sys.executable).parent}:{environment.get('PATH', '')}"
    done = subprocess.run(["bash", "-c", script], capture_output=True, text=True, cwd=tmp_path,
                          env=environment, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["kaveno sim:zarn@0 0.9.2.0 Z2KV0251.bin",
                                        "ID bits: 16 -> 26"]
    assert (tmp_path / "reader0.hwg+").read_bytes().startswith(b"/--- kaVeno")


# Bad command lines: argparse's usage and one error line, exit 2, no traceback.
BAD_LINES = [
    ["frobnicate"],
    ["info", "--network", "999.1.1.1:10001"],
    ["info", "--network", "localhost:10001"],
    ["info", "--network", "127.0.0.1:99999"],
    ["info", "--network", "127.0.0.1"],
    ["info", "--serial", ""],
    ["read-config", "--reader", "first"],
    ["save"],
    ["save", ""],
    ["info", "--kind", "bluetooth"],
]


@pytest.mark.parametrize("line", BAD_LINES, ids=[" ".join(line) for line in BAD_LINES])
def test_bad_command_line_exits_2_with_usage(line: list[str], tmp_path: Path) -> None:
    for extra in ([], ["--json"]):
        done = run(tmp_path, *line, *extra)
        assert done.returncode == 2, done.stderr
        assert done.stderr.startswith("usage: python3 -m kaveno")
        errors = [x for x in done.stderr.splitlines() if "error:" in x]
        assert len(errors) == 1, done.stderr
        assert "Traceback" not in done.stderr
        assert done.stdout == ""


def test_version(tmp_path: Path) -> None:
    import kaveno
    done = run(tmp_path, "--version")
    assert (done.returncode, done.stdout.strip()) == (0, f"python3 -m kaveno {kaveno.__version__}")


# Failures of the operation: one line on standard error, JSON with --json.
NO_LIBRARY = {"KAVENO_LIBRARY": "/nonexistent/libkaVenoAPI.so.7"}
ONE_LINE_FAILURES = [
    ("no reader", ["info", "--family", "pekudo"], "zarn", {}, "NoReaderError"),
    ("two readers", ["read-config"], "zarn,singleband", {}, "UsageError"),
    ("no such reader", ["read-config", "--reader", "5"], "zarn", {}, "UsageError"),
    ("load a folder", ["load", "."], "zarn", {}, "FileError"),
    ("no library", ["info"], "zarn", NO_LIBRARY, "LibraryNotFound"),
]


@pytest.mark.parametrize("what,line,sim,env,kind", ONE_LINE_FAILURES,
                         ids=[f[0] for f in ONE_LINE_FAILURES])
def test_failures_are_one_line_and_json_on_json(what: str, line: list[str], sim: str,
                                                env: dict[str, str], kind: str,
                                                tmp_path: Path) -> None:
    plain = run(tmp_path, *line, sim=sim, **env)
    assert plain.returncode == 1
    assert len(plain.stderr.splitlines()) == 1 and plain.stderr.startswith("kaveno: ")
    as_json = run(tmp_path, *line, "--json", sim=sim, **env)
    assert as_json.returncode == 1 and as_json.stdout == ""
    lines = as_json.stderr.splitlines()
    assert len(lines) == 1
    assert json.loads(lines[0])["error"] == kind


def test_save_names_the_option_that_replaces(tmp_path: Path) -> None:
    assert run(tmp_path, "save", "saved.hwg+").returncode == 0
    assert (tmp_path / "saved.hwg+").stat().st_mode & 0o777 == 0o600
    again = run(tmp_path, "save", "saved.hwg+")
    assert again.returncode == 1
    assert "--replace" in again.stderr and "replace=True" not in again.stderr
    (tmp_path / "saved.hwg+").write_text("old\n")
    replaced = run(tmp_path, "save", "saved.hwg+", "--replace", "--json")
    assert replaced.returncode == 0, replaced.stderr
    assert (tmp_path / "saved.hwg+").read_bytes().startswith(b"/--- kaVeno")


def test_served_ctrl_c_exits_130_without_traceback(tmp_path: Path) -> None:
    # A served reader at line speed (9600 baud) takes seconds for a configuration
    # read: Ctrl-C arrives once the library has logged its first exchange.
    import signal
    from conftest import sim_program
    program = sim_program()
    if program is None:
        pytest.skip("kaveno-sim is not built (set KAVENO_SIM_PROGRAM)")
    sim = subprocess.Popen([str(program), "--pty", "zarn"], stdout=subprocess.PIPE, text=True,
                           env={**os.environ, "KAVENO_SIM_STATE": str(tmp_path / "r.state")})
    try:
        assert sim.stdout is not None
        pty = sim.stdout.readline().strip()
        environment = {**os.environ, "PYTHONPATH": str(PYTHON_DIR), "KAVENOAPI_LOGGING": "1"}
        environment.pop("KAVENO_SIM", None)
        process = subprocess.Popen([sys.executable, "-m", "kaveno", "read-config", "--serial",
                                    pty], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True, cwd=tmp_path, env=environment)
        assert process.stderr is not None
        assert process.stderr.readline(), "the library logged nothing"
        process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=120)
        assert process.returncode == 130, err
        assert "Traceback" not in err
        assert err.rstrip().splitlines()[-1] == "kaveno: interrupted"
        assert out == ""
    finally:
        sim.send_signal(signal.SIGTERM)
        sim.wait(timeout=10)
