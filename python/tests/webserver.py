"""A running ``python3 -m kaveno web`` over simulated readers, for the web tests.

The server is a process of its own (it loads the library; the pytest process
never does) serving on 127.0.0.1; the tests talk to it over real loopback
sockets with http.client, which lets them send the headers a browser would
not (a foreign Host, a missing token).
"""
from __future__ import annotations

import http.client
import json
import os
import signal
import subprocess
import sys
from pathlib import Path
from typing import Any, Iterator

import pytest
from conftest import LIBRARY, PYTHON_DIR

# One reader of each family: a kaVeno reader (four configurations), a luMaro
# reader and a peKudo sensor.
READERS = "zarn,lumaro,pekudo"
# The peKudo sensor (the third simulated device) sees someone at 40 raw counts:
# 12 inches.
SENSOR_STATE = "# kaVeno simulator state 1\ndev2.model=70656B75646F\ndev2.distance=28\ndev2.status=01\n"


class Answer:
    def __init__(self, status: int, headers: http.client.HTTPMessage, body: bytes) -> None:
        self.status, self.headers, self.body = status, headers, body

    def json(self) -> Any:
        return json.loads(self.body)

    def __repr__(self) -> str:
        return f"<Answer {self.status} {self.body[:300]!r}>"


class WebServer:
    def __init__(self, process: subprocess.Popen[str], started: dict[str, Any], state: Path) -> None:
        self.process = process
        self.url: str = started["url"]
        self.port: int = started["port"]
        self.token = self.url.split("token=", 1)[1]
        self.state = state
        self.host = f"127.0.0.1:{self.port}"

    def request(self, method: str, path: str, body: bytes | None = None,
                headers: dict[str, str] | None = None, token: str | None = "") -> Answer:
        """One request on a new connection. ``token`` "" sends the right cookie,
        None no cookie, any other text that cookie."""
        sent = {"Host": self.host}
        if token is not None:
            sent["Cookie"] = f"kaveno_web={token or self.token}"
        sent.update(headers or {})
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        try:
            connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
            for name, value in sent.items():
                connection.putheader(name, value)
            if body is not None:
                connection.putheader("Content-Length", str(len(body)))
            connection.endheaders(body)
            response = connection.getresponse()
            return Answer(response.status, response.headers, response.read())
        finally:
            connection.close()

    def get(self, path: str, **options: Any) -> Answer:
        return self.request("GET", path, **options)

    def post(self, path: str, value: Any = None, **options: Any) -> Answer:
        headers = {"Content-Type": "application/json", **options.pop("headers", {})}
        return self.request("POST", path, json.dumps({} if value is None else value).encode(),
                            headers=headers, **options)

    def config(self, reader: int = 0) -> Any:
        answer = self.get(f"/api/readers/{reader}/config")
        assert answer.status == 200, answer
        return answer.json()

    def state_bytes(self) -> bytes:
        return self.state.read_bytes() if self.state.exists() else b""


def start(folder: Path, readers: str | None = READERS, state_text: str | None = SENSOR_STATE,
          *options: str) -> WebServer:
    """Starts the server over the simulated USB readers ``readers`` (None: none) with
    a state file of ``state_text`` (None: the file is left as it is)."""
    state = folder / "readers.state"
    if state_text is not None:
        state.write_text(state_text)
    environment = {**os.environ, "PYTHONPATH": str(PYTHON_DIR), "KAVENO_SIM_STATE": str(state),
                   "PYTHONDONTWRITEBYTECODE": "1"}
    environment.pop("KAVENO_SIM", None)
    if readers is not None:
        environment["KAVENO_SIM"] = readers
    process = subprocess.Popen([sys.executable, "-m", "kaveno", "web", "--json", *options],
                               stdout=subprocess.PIPE, text=True, cwd=folder, env=environment)
    assert process.stdout is not None
    line = process.stdout.readline()
    if not line:
        process.wait(timeout=30)
        raise AssertionError(f"python3 -m kaveno web ended with status {process.returncode}")
    return WebServer(process, json.loads(line), state)


def stop(server: WebServer) -> None:
    server.process.send_signal(signal.SIGTERM)
    try:
        server.process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        server.process.kill()
        server.process.wait()


@pytest.fixture(scope="module")
def web(tmp_path_factory: pytest.TempPathFactory) -> Iterator[WebServer]:
    """One server over a kaVeno, a luMaro and a peKudo simulated reader."""
    if LIBRARY is None:
        pytest.skip("no built kaVenoAPI library (set KAVENO_LIBRARY or build into build/)")
    server = start(tmp_path_factory.mktemp("web"))
    yield server
    stop(server)
