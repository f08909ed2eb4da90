"""The web configurator's HTTP server (the standard library's, one thread per request).

Who may talk to it:

- every request carries the access token: once in the URL that the command
  prints (``/?token=...``), which answers with a cookie (HttpOnly,
  SameSite=Strict) and sends the browser on to ``/`` without the token;
  then that cookie;
- the ``Host`` header must name the served address and port, so a page of
  another site that rebinds its name to this address (DNS rebinding) is
  refused, and an ``Origin`` header, when the browser sends one, must be this
  server's own (no request from another site's page; no CORS headers at all);
- request bodies are capped (JSON and uploaded files alike), and nothing the
  browser sends names a path on this machine: static files come from a fixed
  list, uploaded files are kept under names the server makes.
"""
from __future__ import annotations

import hmac
import ipaddress
import json
import re
import secrets
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from importlib import resources
from typing import Any, Callable
from urllib.parse import parse_qs, urlsplit

from .api import Api, ApiError
from .readers import Readers

COOKIE = "kaveno_web"
#: Largest JSON request body.
MAX_JSON = 64 * 1024
#: Largest uploaded file (a protected file of eleven configurations is about 40 KB).
MAX_UPLOAD = 512 * 1024
#: A body above the cap is read and dropped up to this size before the refusal.
DRAINED = 8 * 1024 * 1024

_STATIC = {
    "/": ("index.html", "text/html; charset=utf-8"),
    "/app.js": ("app.js", "text/javascript; charset=utf-8"),
    "/style.css": ("style.css", "text/css; charset=utf-8"),
}
_SECURITY_HEADERS = {
    "Content-Security-Policy": "default-src 'self'; img-src 'self' data:; object-src 'none'; "
                               "base-uri 'none'; frame-ancestors 'none'; form-action 'self'",
    "X-Content-Type-Options": "nosniff",
    "X-Frame-Options": "DENY",
    "Referrer-Policy": "no-referrer",
    "Cache-Control": "no-store",
    "Cross-Origin-Opener-Policy": "same-origin",
    "Cross-Origin-Resource-Policy": "same-origin",
}
_READER_PATH = re.compile(r"^/api/readers/(\d{1,3})/([a-z]+)$")


def is_loopback(address: str) -> bool:
    try:
        return ipaddress.ip_address(address).is_loopback
    except ValueError:
        return False


def _static(name: str) -> bytes:
    return resources.files(__package__).joinpath("static", name).read_bytes()


class Server(ThreadingHTTPServer):
    """Serves the page and the API on one address; :attr:`url` carries the token."""

    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, api: Api, bind: str = "127.0.0.1", port: int = 0,
                 token: str | None = None) -> None:
        self.api = api
        self.token = token or secrets.token_urlsafe(24)
        super().__init__((bind, port), Handler)
        host, self.port = self.server_address[:2]
        self.bind = str(host)
        self.hosts = {f"{self.bind}:{self.port}"}
        if self.bind == "127.0.0.1":
            self.hosts.add(f"localhost:{self.port}")
        self.origins = {f"http://{h}" for h in self.hosts}

    @property
    def url(self) -> str:
        return f"http://{self.bind}:{self.port}/?token={self.token}"


class Handler(BaseHTTPRequestHandler):
    server: Server
    protocol_version = "HTTP/1.1"
    server_version = "kaveno-web"
    sys_version = ""
    # A client that stops sending in the middle of a request frees its thread.
    timeout = 60

    def log_message(self, format: str, *args: Any) -> None:  # noqa: A002 - the base's name
        # Request lines would show the token of the first request: log nothing.
        pass

    # -- answers ---------------------------------------------------------------------------
    def _send(self, status: int, body: bytes, content_type: str,
              headers: dict[str, str] | None = None) -> None:
        self.send_response(status)
        for name, value in {**_SECURITY_HEADERS, **(headers or {})}.items():
            self.send_header(name, value)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _json(self, status: int, value: Any) -> None:
        self._send(status, json.dumps(value).encode(), "application/json")

    def _refuse(self, status: int, kind: str, message: str) -> None:
        # The body of a refused request is not read: the connection is closed.
        self.close_connection = True
        self._json(status, {"error": kind, "message": message})

    # -- checks ----------------------------------------------------------------------------
    def _allowed(self) -> bool:
        """Host, Origin and token checks; answers the request itself when it fails."""
        host = self.headers.get("Host", "")
        if host not in self.server.hosts:
            self._refuse(421 if host else 400, "host",
                         "This server answers only requests addressed to "
                         f"{self.server.bind}:{self.server.port}.")
            return False
        origin = self.headers.get("Origin")
        if origin is not None and origin not in self.server.origins:
            self._refuse(403, "origin", "Requests from other sites' pages are refused.")
            return False
        if self.headers.get("Sec-Fetch-Site") == "cross-site":
            self._refuse(403, "origin", "Requests from other sites' pages are refused.")
            return False
        url = urlsplit(self.path)
        given = parse_qs(url.query).get("token", [None])[0]
        if given is not None and url.path == "/" and self.command == "GET":
            if hmac.compare_digest(given.encode(), self.server.token.encode()):
                # The token moves into a cookie; the address bar loses it.
                self._send(303, b"", "text/plain", {
                    "Location": "/",
                    "Set-Cookie": f"{COOKIE}={self.server.token}; Path=/; HttpOnly; "
                                  "SameSite=Strict"})
                return False
            self._refuse(401, "token", "The access token is wrong: open the address that "
                         "'python3 -m kaveno web' printed.")
            return False
        if not hmac.compare_digest(self._cookie().encode(), self.server.token.encode()):
            if url.path == "/":
                self.close_connection = True
                self._send(401, b"<!doctype html><title>kaVeno readers</title><p>Open the "
                           b"address that <code>python3 -m kaveno web</code> printed (it "
                           b"carries the access token).", "text/html; charset=utf-8")
            else:
                self._refuse(401, "token", "No valid access token: open the address that "
                             "'python3 -m kaveno web' printed.")
            return False
        return True

    def _cookie(self) -> str:
        for header in self.headers.get_all("Cookie") or []:
            for part in header.split(";"):
                name, _, value = part.strip().partition("=")
                if name == COOKIE:
                    return value
        return ""

    def _body(self, limit: int) -> bytes | None:
        """The request body, or None after refusing it (too large, no length)."""
        if self.headers.get("Transfer-Encoding"):
            self._refuse(411, "length", "Send the body with a Content-Length.")
            return None
        try:
            length = int(self.headers.get("Content-Length", "0"))
        except ValueError:
            length = -1
        if length < 0:
            self._refuse(400, "length", "The Content-Length is not a number.")
            return None
        if length > limit:
            # Read (and drop) a body of a sensible size first, so that the client,
            # still sending, sees the answer instead of a reset connection.
            if length <= DRAINED:
                while length > 0:
                    chunk = self.rfile.read(min(length, 64 * 1024))
                    if not chunk:
                        break
                    length -= len(chunk)
            self._refuse(413, "too-large", f"The request is larger than {limit // 1024} KB.")
            return None
        return self.rfile.read(length) if length else b""

    def _json_body(self) -> dict[str, Any] | None:
        kind = self.headers.get("Content-Type", "").split(";")[0].strip().lower()
        if kind != "application/json":
            self._refuse(415, "content-type", "Send the request as application/json.")
            return None
        data = self._body(MAX_JSON)
        if data is None:
            return None
        try:
            value = json.loads(data or b"{}")
        except (ValueError, UnicodeDecodeError):
            self._refuse(400, "bad-json", "The request body is not valid JSON.")
            return None
        if not isinstance(value, dict):
            self._refuse(400, "bad-json", "The request body must be a JSON object.")
            return None
        return value

    # -- dispatch --------------------------------------------------------------------------
    def do_HEAD(self) -> None:
        self.do_GET()

    def do_GET(self) -> None:
        if not self._allowed():
            return
        path = urlsplit(self.path).path
        if path in _STATIC:
            name, kind = _STATIC[path]
            self._send(200, _static(name), kind)
            return
        api = self.server.api
        if path == "/api/readers":
            self._answer(api.list)
            return
        match = _READER_PATH.match(path)
        gets: dict[str, Callable[[int], Any]] = {
            "config": api.config, "card": api.card, "distance": api.distance}
        if match and match.group(2) in gets:
            number = int(match.group(1))
            self._answer(lambda: gets[match.group(2)](number))
            return
        if match and match.group(2) == "file":
            try:
                name, data = api.download(int(match.group(1)))
            except ApiError as error:
                self._json(error.status, error.body())
                return
            self._send(200, data, "application/octet-stream",
                       {"Content-Disposition": f'attachment; filename="{name}"'})
            return
        self._refuse(404, "not-found", "There is nothing at this address.")

    def do_POST(self) -> None:
        if not self._allowed():
            return
        path = urlsplit(self.path).path
        api = self.server.api
        if path == "/api/readers/scan":
            if self._json_body() is not None:
                self._answer(api.scan)
            return
        match = _READER_PATH.match(path)
        if not match:
            self._refuse(404, "not-found", "There is nothing at this address.")
            return
        number, action = int(match.group(1)), match.group(2)
        if action == "upload":
            kind = self.headers.get("Content-Type", "").split(";")[0].strip().lower()
            if kind != "application/octet-stream":
                self._refuse(415, "content-type", "Send the file as application/octet-stream.")
                return
            data = self._body(MAX_UPLOAD)
            if data is not None:
                self._answer(lambda: api.upload(number, data))
            return
        posts: dict[str, Callable[[dict[str, Any]], Any]] = {
            "preview": lambda body: api.preview(number, body),
            "write": lambda body: api.write(number, body),
            "reset": lambda body: api.reset(number, body),
            "load": lambda body: api.load(number, body),
            "beep": lambda body: api.beep(number),
        }
        if action not in posts:
            self._refuse(404, "not-found", "There is nothing at this address.")
            return
        body = self._json_body()
        if body is not None:
            self._answer(lambda: posts[action](body))

    def do_PUT(self) -> None:
        self._refuse(405, "method", "Method not allowed.")

    do_DELETE = do_PATCH = do_OPTIONS = do_PUT

    def _answer(self, operation: Callable[[], Any]) -> None:
        try:
            value = operation()
        except ApiError as error:
            self._json(error.status, error.body())
            return
        except Exception as error:  # noqa: BLE001 - the page gets a message, not a hang
            print(f"kaveno web: {type(error).__name__}: {error}", file=sys.stderr)
            self._json(500, {"error": "internal", "message": f"{type(error).__name__}: {error}"})
            return
        self._json(200, value)


def make_server(readers: Readers, bind: str = "127.0.0.1", port: int = 0,
                token: str | None = None) -> Server:
    """A server over ``readers`` (not yet serving: call ``serve_forever``)."""
    return Server(Api(readers), bind, port, token)
