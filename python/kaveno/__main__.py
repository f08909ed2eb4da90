"""python3 -m kaveno: the machine-readable twin of KeshTool for scripts.

    python3 -m kaveno info [--json]           every reader's identity and firmware
    python3 -m kaveno read-config [--json]    every configuration of a reader
    python3 -m kaveno save FILE.hwg+          save the configuration to a protected file
    python3 -m kaveno load FILE.hwg+          load a protected file into the reader
    python3 -m kaveno reset                   reset the reader to factory defaults
    python3 -m kaveno watch [--json]          one line per USB reader plugged in or pulled out
    python3 -m kaveno provision FILE.hwg+     the bench: load FILE into every reader plugged in
    python3 -m kaveno web [--port N] [--open] serve the web configurator on 127.0.0.1

Readers are searched over USB unless --serial PATH or --network ADDR:PORT is
given. save refuses a FILE that exists unless --replace is given. Exit
status: 0 done, 1 the operation failed (one line on standard error, JSON with
--json), 2 a bad command line (with the usage), 130 interrupted (Ctrl-C).
"""
from __future__ import annotations

import argparse
import json
import os
import sys
from typing import Any, Callable

import kaveno
from kaveno.web import cli as web


def _network(text: str) -> tuple[str, int]:
    """ADDR:PORT of a bridge, checked as kaveno.open() checks it."""
    from ._site import _network as check
    address, _, port = text.rpartition(":")
    if not address or not port.isdigit():
        raise argparse.ArgumentTypeError(f"give ADDR:PORT, such as 127.0.0.1:10001, not {text!r}")
    try:
        check((address, int(port)))
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None
    return address, int(port)


def _serial(text: str) -> bytes:
    if not text:
        raise argparse.ArgumentTypeError("the path of a serial line is empty")
    if "\0" in text:
        raise argparse.ArgumentTypeError("the path of a serial line contains a NUL character")
    return os.fsencode(text)


def _file(text: str) -> bytes:
    if not text:
        raise argparse.ArgumentTypeError("the file name is empty")
    if "\0" in text:
        raise argparse.ArgumentTypeError("the file name contains a NUL character")
    return os.fsencode(text)


def _index(text: str) -> int:
    if not text.isdigit():
        raise argparse.ArgumentTypeError(f"give the reader's index (0, 1, ...), not {text!r}")
    return int(text)


def _parser() -> argparse.ArgumentParser:
    common = argparse.ArgumentParser(add_help=False)
    common.add_argument("--kind", action="append", choices=("usb", "serial", "network"),
                        help="connection kind to search (repeatable; default: usb, or what "
                             "--serial/--network give)")
    common.add_argument("--serial", action="append", metavar="PATH", type=_serial,
                        help="terminal of a serial reader (repeatable)")
    common.add_argument("--network", metavar="ADDR:PORT", type=_network,
                        help="serial-to-network bridge of a reader")
    common.add_argument("--family", action="append", choices=("kaveno", "lumaro", "pekudo"),
                        help="family to search (repeatable; default: all)")
    common.add_argument("--reader", type=_index, metavar="N",
                        help="index of the reader to use when several are connected")
    common.add_argument("--json", action="store_true", help="print JSON")
    parser = argparse.ArgumentParser(prog="python3 -m kaveno",
                                     description="Card reader provisioning from scripts.")
    parser.add_argument("--version", action="version",
                        version=f"%(prog)s {kaveno.__version__}")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    commands.add_parser("info", parents=[common], help="identity and firmware of every reader")
    commands.add_parser("read-config", parents=[common], help="every configuration of a reader")
    save = commands.add_parser("save", parents=[common],
                               help="save the configuration to a new protected .hwg+ file")
    save.add_argument("file", type=_file, metavar="FILE")
    save.add_argument("--replace", action="store_true",
                      help="replace FILE when it exists (default: refuse)")
    load = commands.add_parser("load", parents=[common],
                               help="load a protected .hwg+ file into the reader")
    load.add_argument("file", type=_file, metavar="FILE")
    commands.add_parser("reset", parents=[common], help="reset the reader to factory defaults")
    bench = argparse.ArgumentParser(add_help=False)
    bench.add_argument("--timeout", type=float, metavar="SECONDS",
                       help="end after SECONDS without a reader coming or going (default: Ctrl-C)")
    commands.add_parser("watch", parents=[common, bench],
                        help="one line per USB reader plugged in or pulled out")
    provision = commands.add_parser("provision", parents=[common, bench],
                                    help="load a protected file into every USB reader plugged in")
    provision.add_argument("file", type=_file, metavar="FILE")
    web.add_command(commands, common)
    return parser


class _Failure(Exception):
    """A failure of the command line's own (not of the library), with its message."""


def _one(site: kaveno.Site, index: int | None) -> kaveno.Reader:
    if index is None:
        if len(site) != 1:
            raise _Failure(f"{len(site)} readers are connected; choose one with --reader N")
        return site[0]
    if not 0 <= index < len(site):
        raise _Failure(f"there is no reader {index} ({len(site)} connected)")
    return site[index]


def _one_line(text: str) -> str:
    return " ".join(text.split())


def _report(as_json: bool, kind: str, message: str, **details: Any) -> None:
    """One line on standard error: JSON with --json, else "kaveno: message"."""
    if as_json:
        print(json.dumps({"error": kind, "message": _one_line(message), **details}),
              file=sys.stderr)
    else:
        print(f"kaveno: {_one_line(message)}", file=sys.stderr)


def _print(value: Any, as_json: bool, text: Callable[[], str]) -> None:
    print(json.dumps(value, indent=2) if as_json else text())


def _flat(prefix: str, value: Any) -> list[str]:
    if isinstance(value, dict):
        return [line for k, v in value.items() for line in _flat(f"{prefix}.{k}" if prefix else str(k), v)]
    if isinstance(value, list):
        return [line for i, v in enumerate(value) for line in _flat(f"{prefix}[{i}]", v)]
    return [f"{prefix} = {value}"]


def _run(args: argparse.Namespace) -> int:
    if args.command in ("watch", "provision"):
        from . import _provision
        if args.command == "watch":
            return _provision.cli_watch(args.family, args.json, args.timeout)
        return _provision.cli_provision(args.file, args.family, args.json, args.timeout)
    with kaveno.open(args.kind, serial=args.serial, network=args.network,
                     families=args.family) as site:
        if args.command == "info":
            readers = [r.info() for r in site]
            _print(readers, args.json, lambda: "\n".join(
                line for r in readers for line in _flat(f"reader{r['index']}", r)))
        elif args.command == "read-config":
            reader = _one(site, args.reader)
            configs = [c.as_dict() for c in reader.read_config()]
            _print(configs, args.json, lambda: "\n".join(
                line for c in configs for k, v in c.items() if k != "index"
                for line in _flat(f"config{c['index']}.{k}", v)))
        elif args.command == "save":
            reader = _one(site, args.reader)
            if not args.replace and os.path.lexists(args.file):
                raise _Failure(f"{os.fsdecode(args.file)} exists already "
                               "(pass --replace to replace it)")
            # A saved configuration is an installer's asset: a new file is the
            # owner's only (this process makes no other file).
            os.umask(0o077)
            reader.save_secure(args.file, replace=args.replace)
            _print({"saved": os.fsdecode(args.file)}, args.json,
                   lambda: f"saved {os.fsdecode(args.file)}")
        elif args.command == "load":
            _one(site, args.reader).load_secure(args.file)
            _print({"loaded": os.fsdecode(args.file)}, args.json,
                   lambda: f"loaded {os.fsdecode(args.file)}")
        elif args.command == "reset":
            _one(site, args.reader).reset()
            _print({"reset": True}, args.json, lambda: "reset to factory defaults")
    return 0


def main(argv: list[str] | None = None) -> int:
    """Runs the command line; returns the exit status (argparse exits 2 itself on a bad
    command line, after printing the usage)."""
    parser = _parser()
    args = parser.parse_args(argv)
    try:
        if args.command == "web":
            return web.run(args, parser)
        status = _run(args)
    except kaveno.Error as error:
        _report(args.json, type(error).__name__, str(error), result=error.result,
                word=error.word, names=error.names)
        return 1
    except _Failure as error:
        _report(args.json, "UsageError", str(error))
        return 1
    except (kaveno.LibraryNotFound, ValueError, TypeError, OSError) as error:
        if isinstance(error, BrokenPipeError):
            # The reader of our output went away (a pipe into head): stop quietly.
            os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
            return 1
        _report(args.json, type(error).__name__, str(error))
        return 1
    except KeyboardInterrupt:
        _report(args.json, "Interrupted", "interrupted")
        return 130
    return status


def entry() -> None:
    """The console script: Ctrl-C before or after main() also ends with 130 and no
    traceback."""
    try:
        status = main()
    except KeyboardInterrupt:
        print("kaveno: interrupted", file=sys.stderr)
        status = 130
    sys.exit(status)


if __name__ == "__main__":
    entry()
