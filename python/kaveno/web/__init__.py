"""A local web configurator for the readers: ``python3 -m kaveno web``.

The page (plain HTML, CSS and JavaScript shipped in this package) lists the
readers, shows each configuration as a form with the package's ranges, previews
and writes changes, saves and loads protected files, and shows the last card
read and a peKudo sensor's distance. The server is the standard library's,
bound to 127.0.0.1 unless told otherwise, and answers only requests that carry
its random access token (see :mod:`kaveno.web.server`).
"""
from __future__ import annotations

from .readers import Readers
from .server import Server, make_server

__all__ = ["Readers", "Server", "make_server"]
