# -*- coding: utf-8 -*-
# Copyright: 2026 kaVenoAPI maintainers; all rights reserved (see LICENSE)
"""What the modules of kaveno.readers share: the connection options, a walk
over every reader of the host, and the comparison of configurations.

The library keeps one device table per process and a search stops at the
first connection kind that finds a reader, so the walk opens one site per
kind asked for (USB, then the serial terminals, then the bridge) and closes
each before the next.
"""
from __future__ import absolute_import, division, print_function
__metaclass__ = type

import os
import re
import tempfile
import time
import traceback

try:
    import kaveno
    KAVENO_IMPORT_ERROR = None
except ImportError:
    kaveno = None
    KAVENO_IMPORT_ERROR = traceback.format_exc()

from ansible.module_utils.basic import missing_required_lib

FAMILIES = ("kaveno", "lumaro", "pekudo")

CONNECTION_ARGS = dict(
    usb=dict(type="bool", default=True),
    serial=dict(type="list", elements="path", default=[]),
    bridge=dict(type="str"),
    families=dict(type="list", elements="str", choices=list(FAMILIES)),
)


def need_kaveno(module):
    """Fails the task when the Python package kaveno cannot be imported."""
    if kaveno is None:
        module.fail_json(msg=missing_required_lib(
            "kaveno", url="Debian package python3-kaveno, or PYTHONPATH naming the "
            "python/ folder of the kaVenoAPI sources"), exception=KAVENO_IMPORT_ERROR)


def searches(module):
    """(kind, keyword arguments of kaveno.open) for every kind the task asks for."""
    params = module.params
    families = params.get("families")
    out = []
    if params["usb"]:
        out.append(("usb", dict(kinds="usb", families=families)))
    if params["serial"]:
        out.append(("serial", dict(kinds="serial", serial=params["serial"], families=families)))
    if params.get("bridge"):
        address, _, port = params["bridge"].rpartition(":")
        if not address or not port.isdigit():
            module.fail_json(msg="bridge must be ADDR:PORT, such as 127.0.0.1:10001, not %r"
                             % params["bridge"])
        out.append(("network", dict(kinds="network", network=(address, int(port)),
                                    families=families)))
    if not out:
        module.fail_json(msg="nothing to search: usb is false and no serial or bridge is given")
    return out


def identity(reader):
    return dict(kind=reader.kind, index=reader.index, name=reader.name, family=reader.family,
                luid=reader.luid)


def label(reader):
    return "%s reader %s (%s, LUID %d)" % (reader.family, reader.name, reader.kind, reader.luid)


def backup(folder, reader):
    """Saves the reader's configuration to a new protected file in folder; its path.

    A configuration backup is an installer's asset: the file is readable by its
    owner only (0600), and a folder created for it too (0700). The name carries
    the reader's name, LUID and the time; readers of several hosts may share the
    folder, so the file is saved under a private name first and then linked to the
    first free name (a link never replaces a file another host made meanwhile)."""
    mask = os.umask(0o077)
    try:
        try:
            os.makedirs(folder, mode=0o700, exist_ok=True)
            private = tempfile.mkdtemp(prefix=".kaveno-backup-", dir=folder)
        except OSError as error:
            raise kaveno.FileError("save backup", detail="cannot create %s: %s" % (folder, error))
        saved = os.path.join(private, "backup.hwg+")
        try:
            reader.save_secure(saved)
            os.chmod(saved, 0o600)
            name = re.sub(r"[^A-Za-z0-9._-]+", "_", reader.name).strip("_") or "reader"
            stem = os.path.join(folder, "%s-%d-%s" % (name, reader.luid,
                                                      time.strftime("%Y%m%d-%H%M%S")))
            for number in range(1000):
                path = "%s-%d.hwg+" % (stem, number) if number else stem + ".hwg+"
                try:
                    os.link(saved, path)
                except FileExistsError:
                    continue
                return path
            raise kaveno.FileError("save backup", detail="no free name for %s-N.hwg+" % stem)
        finally:
            if os.path.lexists(saved):
                os.unlink(saved)
            os.rmdir(private)
    finally:
        os.umask(mask)


def fail(module, error, **result):
    """Fails the task for a kaveno.Error, with the library's result and error word."""
    details = dict(result)
    if isinstance(error, kaveno.Error):
        details.update(result_code=error.result, error_word=error.word, error_names=error.names)
    module.fail_json(msg=str(error), **details)


class ReaderFailure(Exception):
    """A reader's body failed; ``result`` is what it reports of that reader (with
    ``changed`` true when a write had begun)."""

    def __init__(self, error, result):
        Exception.__init__(self, str(error))
        self.error = error
        self.result = result


def each_reader(module, body, require=True, **result):
    """Calls body(reader) for every reader the task's searches find; returns their
    results. With ``require`` a host without any reader fails the task. A body
    that raises ReaderFailure fails the task with that reader's result in
    ``readers``; ``changed`` is true when any reader was written."""
    found = []
    kinds = []
    try:
        for kind, arguments in searches(module):
            kinds.append(kind)
            try:
                site = kaveno.open(**arguments)
            except kaveno.NoReaderError:
                continue
            with site:
                for reader in site:
                    found.append(body(reader))
    except ReaderFailure as failure:
        found.append(failure.result)
        changed = any(r.get("changed") for r in found)
        fail(module, failure.error, readers=found, changed=changed, **result)
    except (kaveno.Error, kaveno.LibraryNotFound, ValueError, TypeError) as error:
        fail(module, error, readers=found, changed=any(r.get("changed") for r in found),
             **result)
    if require and not found:
        module.fail_json(msg="no reader found on this host (searched %s)" % ", ".join(kinds),
                         readers=[], **result)
    return found


def read(reader):
    """Every configuration of the reader as plain dicts of records."""
    return [dict(config.records) for config in reader.read_config()]


def flatten(value, prefix=""):
    """Dotted field names to values: IDBitCnts.iIDBitCnt, Settings.AZERTYShiftLock..."""
    if isinstance(value, dict):
        out = {}
        for key, item in value.items():
            out.update(flatten(item, "%s.%s" % (prefix, key) if prefix else str(key)))
        return out
    return {prefix: value}


def compare(before, after, named=None):
    """The fields that differ, per configuration: a list of
    {config, field, before, after}, in configuration and record order.
    ``named`` (a set of dotted field names per configuration) limits the
    comparison to those fields."""
    changes = []
    for index, (old, new) in enumerate(zip(before, after)):
        old_fields, new_fields = flatten(old), flatten(new)
        for field, value in new_fields.items():
            if named is not None and field not in named[index]:
                continue
            if old_fields.get(field) != value:
                changes.append(dict(config=index, field=field, before=old_fields.get(field),
                                    after=value))
    return changes


def diff(reader, changes):
    """An Ansible diff of one reader: the differing fields, per configuration."""
    def side(key):
        return "".join("config %d: %s = %s\n" % (c["config"], c["field"], c[key]) for c in changes)
    name = label(reader)
    return dict(before_header=name, after_header=name, before=side("before"), after=side("after"))
