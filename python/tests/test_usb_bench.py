"""The bench workflow on USB readers that umockdev fakes: site.watch(),
``python3 -m kaveno watch`` and ``python3 -m kaveno provision``.

kaveno-usb-bench (built with the real USB path tests) holds the testbed and
plugs and pulls simulated readers on command; the library runs in processes
that see that testbed through umockdev's preload (CTest's python_usb_bench
sets LD_PRELOAD and KAVENO_USB_BENCH).
"""
from __future__ import annotations

import json
import os
import signal
import subprocess
import sys
from pathlib import Path
from typing import Iterator

import pytest
from conftest import PYTHON_DIR, in_child, needs_library

BENCH = os.environ.get("KAVENO_USB_BENCH")
pytestmark = [
    needs_library,
    pytest.mark.skipif(not BENCH or "libumockdev-preload" not in os.environ.get("LD_PRELOAD", ""),
                       reason="needs kaveno-usb-bench and umockdev's preload (ctest -L usb_real)"),
]


class Bench:
    """kaveno-usb-bench: one line per command, one line per answer."""

    def __init__(self) -> None:
        assert BENCH
        self.process = subprocess.Popen([BENCH], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True)
        ready = self.read()
        assert ready.startswith("ready "), ready
        self.dir = ready.split(" ", 1)[1]

    def read(self) -> str:
        assert self.process.stdout is not None
        return self.process.stdout.readline().strip()

    def ask(self, command: str) -> str:
        assert self.process.stdin is not None
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        answer = self.read()
        assert not answer.startswith("error"), answer
        return answer

    def plug(self, model: str) -> str:
        return self.ask(f"plug {model}").split()[1]

    def pull(self, node: str) -> None:
        self.ask(f"pull {node}")

    def pull_after(self, node: str, reports: int) -> None:
        self.ask(f"pull-after {node} {reports}")

    def reports(self, node: str) -> int:
        return int(self.ask(f"reports {node}").split()[1])

    def env(self) -> dict[str, str]:
        return {**os.environ, "UMOCKDEV_DIR": self.dir, "PYTHONPATH": str(PYTHON_DIR)}

    def close(self) -> None:
        assert self.process.stdin is not None
        self.process.stdin.close()
        self.process.wait(timeout=30)


@pytest.fixture
def bench() -> Iterator[Bench]:
    b = Bench()
    yield b
    b.close()


def test_site_watch_follows_plugs_and_pulls(bench: Bench) -> None:
    def body() -> list[object]:
        import kaveno
        seen: list[object] = []
        with kaveno.open_bench() as site:
            seen.append(len(site))
            watch = site.watch(timeout=30)
            node = bench.plug("zarn")
            arrival = next(watch)
            seen.append((arrival.kind, arrival.path == node, arrival.family, arrival.luid))
            # The arrived reader is entered completely: usable at once.
            seen.append(len(arrival.reader.read_config()))
            sensor = bench.plug("pekudo")
            second = next(watch)
            seen.append((second.kind, second.path == sensor, second.family))
            bench.pull(node)
            removal = next(watch)
            seen.append((removal.kind, removal.path == node, removal.reader is arrival.reader))
            seen.append([r.name == sensor for r in site])
            seen.append(site[0].index)
            # Nothing more happens: the timeout ends the generator.
            seen.append(list(site.watch(timeout=0.2)))
        return seen

    seen = in_child(body, UMOCKDEV_DIR=bench.dir)
    assert seen == [0, ("arrival", True, "kaveno", 4660), 4, ("arrival", True, "pekudo"),
                    ("removal", True, True), [True], 0, []]


def _start(bench: Bench, *args: str) -> subprocess.Popen[str]:
    process = subprocess.Popen([sys.executable, "-m", "kaveno", *args], env=bench.env(),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert process.stderr is not None
    ready = process.stderr.readline()
    assert "Ctrl-C ends" in ready, ready + process.stderr.read()
    return process


def _line(process: subprocess.Popen[str]) -> str:
    assert process.stdout is not None
    return process.stdout.readline().strip()


def _interrupt(process: subprocess.Popen[str]) -> tuple[int, str, str]:
    process.send_signal(signal.SIGINT)
    out, err = process.communicate(timeout=60)
    return process.returncode, out, err


def test_watch_prints_one_json_line_per_event(bench: Bench) -> None:
    present = bench.plug("lumaro")
    process = _start(bench, "watch", "--json")
    # The reader connected at the start counts as an arrival.
    first = json.loads(_line(process))
    assert (first["event"], first["path"], first["family"]) == ("arrival", present, "lumaro")
    node = bench.plug("zarn")
    assert json.loads(_line(process)) == {"event": "arrival", "path": node, "family": "kaveno",
                                          "luid": 4660}
    bench.pull(present)
    removal = json.loads(_line(process))
    assert removal["event"] == "removal" and removal["path"] == present
    status, out, err = _interrupt(process)
    assert status == 0, err
    assert out == ""


def _protected_file(tmp_path: Path) -> Path:
    """A protected file of a zarn reader whose ID hold time differs from the factory's."""
    path = tmp_path / "bench.hwg+"

    def body() -> None:
        import kaveno
        with kaveno.open() as site:
            reader = site[0]
            hold = reader.read_config()[0]["TimeParms"]["iIDHoldTO"]
            reader.write_config({"TimeParms": {"iIDHoldTO": hold + 50 if hold < 12700 else hold - 50}},
                                config=0)
            reader.save_secure(path)

    in_child(body, KAVENO_SIM="zarn", KAVENO_SIM_STATE=str(tmp_path / "maker.state"))
    return path


def test_provision_three_readers_then_unchanged_then_a_pulled_one(bench: Bench,
                                                                  tmp_path: Path) -> None:
    config = _protected_file(tmp_path)
    mid_write = _reports_to_mid_write(bench, config)
    process = _start(bench, "provision", str(config))
    nodes = []
    for _ in range(3):
        node = bench.plug("zarn")
        nodes.append(node)
        assert _line(process) == f"{node} kaveno 4660 written"
    status, out, err = _interrupt(process)
    assert status == 0, err
    assert out.strip() == "3 reader(s): 3 written, 0 unchanged, 0 failed"

    # A second pass over the same readers: they hold the file's configuration
    # and are left as they are.
    process = _start(bench, "provision", str(config))
    lines = [_line(process) for _ in nodes]
    assert lines == [f"{n} kaveno 4660 unchanged" for n in nodes]
    # A reader pulled in the middle of its write fails; the next one is written.
    for n in nodes:
        bench.pull(n)
    pulled = bench.plug("zarn")
    bench.pull_after(pulled, mid_write)
    failed = _line(process)
    assert failed.startswith(f"{pulled} kaveno 4660 failed: "), failed
    bench.pull(pulled)
    after = bench.plug("zarn")
    assert _line(process) == f"{after} kaveno 4660 written"
    status, out, err = _interrupt(process)
    assert status == 1, err
    assert out.strip() == "5 reader(s): 1 written, 3 unchanged, 1 failed"


def _reports_to_mid_write(bench: Bench, config: Path) -> int:
    """Reports that reach a factory zarn reader from its plug to the middle of the
    bench's write (its entry, the read of what it holds, half the write),
    measured on a reader of its own."""
    node = bench.plug("zarn")

    def body() -> tuple[int, int, int]:
        import tempfile
        import kaveno
        with kaveno.open_bench() as site:
            entered = bench.reports(node)
            with tempfile.TemporaryDirectory() as folder:
                site[0].save_secure(os.path.join(folder, "held.hwg+"))
            read = bench.reports(node)
            site[0].load_secure(config)
            return entered, read, bench.reports(node)

    entered, read, written = in_child(body, UMOCKDEV_DIR=bench.dir)
    bench.pull(node)
    assert 0 < entered < read < written
    return read + (written - read) // 2


@pytest.mark.parametrize("damage", ["tampered", "foreign"])
def test_provision_refuses_a_bad_file_before_touching_a_reader(bench: Bench, tmp_path: Path,
                                                                damage: str) -> None:
    config = _protected_file(tmp_path)
    bad = tmp_path / "bad.hwg+"
    if damage == "tampered":
        data = bytearray(config.read_bytes())
        data[data.index(b"iIDHoldTO") + len("iIDHoldTO = ")] ^= 0x01
        bad.write_bytes(bytes(data))
    else:
        def body() -> None:
            import kaveno
            with kaveno.open() as site:
                site[0].save_ble(bad)
        in_child(body, KAVENO_SIM="zarn")
    node = bench.plug("zarn")
    result = subprocess.run([sys.executable, "-m", "kaveno", "provision", str(bad)],
                            env=bench.env(), capture_output=True, text=True, timeout=60)
    assert result.returncode == 1
    assert result.stdout == ""
    expected = "checksum does not match" if damage == "tampered" else "not a protected kaVeno"
    assert expected in result.stderr, result.stderr
    assert bench.reports(node) == 0
