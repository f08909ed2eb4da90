"""Shared fixtures of the kaveno tests.

The library reads KAVENO_SIM and KAVENO_SIM_STATE once per process, at its
first use of the USB side, and keeps one device table per process. So every
test that talks to a reader runs its body in a forked child that loads the
library afresh with its own environment (``in_child``); the pytest process
itself never loads it.
"""
from __future__ import annotations

import os
import pickle
import re
import signal
import subprocess
import sys
import traceback
from pathlib import Path
from typing import Any, Callable, Iterator

import pytest

PYTHON_DIR = Path(__file__).resolve().parent.parent
REPO = PYTHON_DIR.parent
sys.path.insert(0, str(PYTHON_DIR))


def _library() -> str | None:
    if os.environ.get("KAVENO_LIBRARY"):
        return os.environ["KAVENO_LIBRARY"]
    built = REPO / "build" / "sdk" / "libkaVenoAPI.so.7"
    return str(built) if built.exists() else None


LIBRARY = _library()
if LIBRARY:
    os.environ["KAVENO_LIBRARY"] = LIBRARY
# Nothing of the calling environment chooses readers for the tests.
for name in ("KAVENO_SIM", "KAVENO_SIM_STATE", "KAVENOAPI_LOGGING"):
    os.environ.pop(name, None)

needs_library = pytest.mark.skipif(LIBRARY is None, reason="no built kaVenoAPI library "
                                   "(set KAVENO_LIBRARY or build into build/)")


def in_child(body: Callable[[], Any], **env: str | None) -> Any:
    """Runs body() in a forked child with env applied and returns its result.

    A failure in the child (an assertion, an unexpected exception) fails the
    test with the child's traceback.
    """
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:  # child
        os.close(read_end)
        try:
            for key, value in env.items():
                if value is None:
                    os.environ.pop(key, None)
                else:
                    os.environ[key] = value
            outcome: tuple[str, Any] = ("ok", body())
        except BaseException:
            outcome = ("failed", traceback.format_exc())
        try:
            payload = pickle.dumps(outcome)
        except Exception:
            payload = pickle.dumps(("failed", f"unpicklable result: {outcome!r}"))
        with os.fdopen(write_end, "wb") as pipe:
            pipe.write(payload)
        os._exit(0)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as pipe:
        payload = pipe.read()
    _, status = os.waitpid(pid, 0)
    if not payload:
        raise AssertionError(f"the child process died (wait status {status})")
    kind, value = pickle.loads(payload)
    if kind != "ok":
        raise AssertionError(f"in the child process:\n{value}")
    return value


def count_library_calls() -> list[str]:
    """Makes every library function that the friendly layer calls note its name in
    the list returned (in a child process only: it changes kaveno.raw)."""
    from kaveno import raw
    calls: list[str] = []
    for name, fn in list(raw.functions.items()):
        raw.functions[name] = (lambda n, f: lambda *a: (calls.append(n), f(*a))[1])(name, fn)
    return calls


@pytest.fixture
def state(tmp_path: Path) -> str:
    """A KAVENO_SIM_STATE file of this test alone."""
    return str(tmp_path / "reader.state")


def sim_program() -> Path | None:
    path = os.environ.get("KAVENO_SIM_PROGRAM") or str(REPO / "build" / "sim" / "kaveno-sim")
    return Path(path) if os.access(path, os.X_OK) else None


class Served:
    """A kaveno-sim process serving one reader: its terminal and TCP port."""

    def __init__(self, process: subprocess.Popen[str], pty: str, port: int | None) -> None:
        self.process, self.pty, self.port = process, pty, port


@pytest.fixture
def serve(state: str) -> Iterator[Callable[..., Served]]:
    """Starts kaveno-sim for a model (on a terminal, with tcp=True also on a loopback
    TCP port) sharing this test's state file; stops it at the end."""
    program = sim_program()
    if program is None:
        pytest.skip("kaveno-sim is not built (set KAVENO_SIM_PROGRAM)")
    started: list[subprocess.Popen[str]] = []
    help_text = subprocess.run([str(program), "--help"], capture_output=True, text=True).stdout
    # Without line-speed pauses where the simulator offers that.
    fast = ["--fast"] if re.search(r"^\s*--fast\b", help_text, re.M) else []

    def start(model: str, tcp: bool = False) -> Served:
        args = [str(program), *fast, *(["--tcp", "0", "--bind", "127.0.0.1"] if tcp else []), model]
        process = subprocess.Popen(args, stdout=subprocess.PIPE, text=True,
                                   env={**os.environ, "KAVENO_SIM_STATE": state})
        started.append(process)
        assert process.stdout is not None
        pty = process.stdout.readline().strip()
        port = None
        if tcp:
            match = re.fullmatch(r"tcp [\d.]+:(\d+)", process.stdout.readline().strip())
            assert match, "kaveno-sim did not announce its TCP port"
            port = int(match.group(1))
        assert pty.startswith("/dev/"), f"kaveno-sim printed {pty!r}"
        return Served(process, pty, port)

    yield start
    for process in started:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
