"""python3 -m kaveno: the machine-readable twin of KeshTool for scripts.

    python3 -m kaveno info [--json]           every reader's identity and firmware
    python3 -m kaveno read-config [--json]    every configuration of a reader
    python3 -m kaveno save FILE.hwg+          save the configuration to a protected file
    python3 -m kaveno load FILE.hwg+          load a protected file into the reader
    python3 -m kaveno reset                   reset the reader to factory defaults
    python3 -m kaveno web [--port N] [--open] serve the web configurator on 127.0.0.1

Readers are searched over USB unless --serial PATH or --network ADDR:PORT is
given. Exit status: 0 done, 1 the operation failed (message on standard
error), 2 a bad command line.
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
    address, _, port = text.rpartition(":")
    if not address or not port.isdigit():
        raise argparse.ArgumentTypeError("give ADDR:PORT, such as 127.0.0.1:10001")
    return address, int(port)


def _parser() -> argparse.ArgumentParser:
    common = argparse.ArgumentParser(add_help=False)
    common.add_argument("--kind", action="append", choices=("usb", "serial", "network"),
                        help="connection kind to search (repeatable; default: usb, or what "
                             "--serial/--network give)")
    common.add_argument("--serial", action="append", metavar="PATH", type=os.fsencode,
                        help="terminal of a serial reader (repeatable)")
    common.add_argument("--network", metavar="ADDR:PORT", type=_network,
                        help="serial-to-network bridge of a reader")
    common.add_argument("--family", action="append", choices=("kaveno", "lumaro", "pekudo"),
                        help="family to search (repeatable; default: all)")
    common.add_argument("--reader", type=int, metavar="N",
                        help="index of the reader to use when several are connected")
    common.add_argument("--json", action="store_true", help="print JSON")
    parser = argparse.ArgumentParser(prog="python3 -m kaveno",
                                     description="Card reader provisioning from scripts.")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    commands.add_parser("info", parents=[common], help="identity and firmware of every reader")
    commands.add_parser("read-config", parents=[common], help="every configuration of a reader")
    for name, text in (("save", "save the configuration to a new protected .hwg+ file"),
                       ("load", "load a protected .hwg+ file into the reader")):
        sub = commands.add_parser(name, parents=[common], help=text)
        sub.add_argument("file", type=os.fsencode, metavar="FILE")
    commands.add_parser("reset", parents=[common], help="reset the reader to factory defaults")
    web.add_command(commands, common)
    return parser


def _one(site: kaveno.Site, index: int | None) -> kaveno.Reader:
    if index is None:
        if len(site) != 1:
            raise SystemExit(f"kaveno: {len(site)} readers are connected; choose one with --reader N")
        return site[0]
    if not 0 <= index < len(site):
        raise SystemExit(f"kaveno: there is no reader {index} ({len(site)} connected)")
    return site[index]


def _print(value: Any, as_json: bool, text: Callable[[], str]) -> None:
    print(json.dumps(value, indent=2) if as_json else text())


def _flat(prefix: str, value: Any) -> list[str]:
    if isinstance(value, dict):
        return [line for k, v in value.items() for line in _flat(f"{prefix}.{k}" if prefix else str(k), v)]
    if isinstance(value, list):
        return [line for i, v in enumerate(value) for line in _flat(f"{prefix}[{i}]", v)]
    return [f"{prefix} = {value}"]


def main(argv: list[str] | None = None) -> int:
    parser = _parser()
    args = parser.parse_args(argv)
    if args.command == "web":
        return web.run(args, parser)
    try:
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
                _one(site, args.reader).save_secure(args.file)
                _print({"saved": os.fsdecode(args.file)}, args.json,
                       lambda: f"saved {os.fsdecode(args.file)}")
            elif args.command == "load":
                _one(site, args.reader).load_secure(args.file)
                _print({"loaded": os.fsdecode(args.file)}, args.json,
                       lambda: f"loaded {os.fsdecode(args.file)}")
            elif args.command == "reset":
                _one(site, args.reader).reset()
                _print({"reset": True}, args.json, lambda: "reset to factory defaults")
    except kaveno.Error as error:
        if args.json:
            print(json.dumps({"error": type(error).__name__, "message": str(error),
                              "result": error.result, "word": error.word, "names": error.names}),
                  file=sys.stderr)
        else:
            print(f"kaveno: {error}", file=sys.stderr)
        return 1
    except kaveno.LibraryNotFound as error:
        print(f"kaveno: {error}", file=sys.stderr)
        return 1
    except BrokenPipeError:
        # The reader of our output went away (a pipe into head): stop quietly.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
