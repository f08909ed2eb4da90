"""The ``web`` command of ``python3 -m kaveno``."""
from __future__ import annotations

import argparse
import json
import signal
import sys
import webbrowser
from typing import Any


def add_command(commands: Any, common: argparse.ArgumentParser) -> None:
    """Adds ``web`` to the sub-commands, with the reader options of the others."""
    sub = commands.add_parser(
        "web", parents=[common], help="serve the web configurator on this machine",
        description="Serves a page for configuring the readers on 127.0.0.1 and prints its "
                    "address, which carries a random access token. --json prints the address "
                    "as JSON.")
    sub.add_argument("--port", type=int, default=0, metavar="PORT",
                     help="TCP port (default: any free port)")
    sub.add_argument("--bind", default="127.0.0.1", metavar="ADDR",
                     help="IPv4 address to serve on (default 127.0.0.1; an address that is not "
                          "loopback also needs --allow-remote)")
    sub.add_argument("--allow-remote", action="store_true",
                     help="allow --bind to name an address other machines can reach")
    sub.add_argument("--open", action="store_true", help="open the page in the browser")


def run(args: argparse.Namespace, parser: argparse.ArgumentParser) -> int:
    from .readers import Readers
    from .server import is_loopback, make_server

    if args.reader is not None:
        parser.error("web shows every reader: --reader does not apply")
    if not 0 <= args.port <= 65535:
        parser.error("--port must be from 0 to 65535")
    if args.bind in ("0.0.0.0", "") or ":" in args.bind:
        parser.error("--bind needs one IPv4 address of this machine (not 0.0.0.0)")
    if not is_loopback(args.bind) and not args.allow_remote:
        parser.error(f"--bind {args.bind} would let other machines reach the page; "
                     "add --allow-remote if that is meant")
    readers = Readers(args.kind, serial=args.serial, network=args.network, families=args.family)
    try:
        with readers.lock:
            found = readers.scan()
    except BaseException:
        readers.close()
        raise
    try:
        server = make_server(readers, args.bind, args.port)
    except OSError as error:
        readers.close()
        print(f"kaveno: cannot serve on {args.bind}:{args.port}: {error.strerror}",
              file=sys.stderr)
        return 1
    if not is_loopback(server.bind):
        print(f"kaveno: WARNING: serving on {server.bind}, which other machines can reach; "
              "anyone with the address below can change the readers", file=sys.stderr)
    if args.json:
        print(json.dumps({"url": server.url, "bind": server.bind, "port": server.port,
                          "readers": len(found)}), flush=True)
    else:
        print(server.url, flush=True)
        print(f"kaveno: {len(found)} reader(s) found; Ctrl-C stops the server", file=sys.stderr)
    if args.open:
        webbrowser.open(server.url)

    def stop(signum: int, frame: Any) -> None:
        raise SystemExit(0)

    # SIGTERM ends the server as cleanly as Ctrl-C does (which exits 130).
    signal.signal(signal.SIGTERM, stop)
    try:
        server.serve_forever()
    finally:
        server.server_close()
        server.api.close()
        readers.close()
    return 0
