#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: 2026 kaVenoAPI maintainers; all rights reserved (see LICENSE)
from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: reader_config
short_description: Bring card readers to a protected configuration file or to given settings
description:
  - Reads the configuration of every reader attached to the host, compares it with what
    is asked, and writes only where they differ; C(changed) is true when a reader was
    written, also when the task then fails (a value the reader did not keep).
  - With I(src), the readers are brought to a protected configuration file (C(.hwg+)), as
    C(KeshTool -s -savehwg) writes it. The file's checksum is verified before any reader is
    opened; a tampered file, a file without a checksum, a BLE file or any other file fails
    the task and no reader is touched. Where a reader differs, the library loads the
    file into it (as C(KeshTool -s -loadhwg) does).
  - With I(settings), the given record fields are written. Every value is checked first
    against what the reader keeps (the library's range checks and the width the reader
    stores the field in); a value out of range, or a field the reader does not keep,
    fails the task before anything is written to that reader, also in check mode.
  - In check mode nothing is written; with C(--diff) the fields that differ are shown, per
    configuration, in both modes.
  - After a write the configuration is read again; a field that differs from what was
    asked fails the task, naming every such field, with C(changed) true.
extends_documentation_fragment:
  - kaveno.readers.connection
options:
  src:
    description:
      - Path of a protected configuration file (C(.hwg+)) on the managed host; copy it
        there first (M(ansible.builtin.copy)) when it lives on the controller.
      - For kaVeno readers. A file saved from a reader with one configuration gives the
        first configuration of a reader with several; the others keep their fields (the
        library may clear their extended output format, as the load does).
    type: path
  settings:
    description:
      - Record fields to set, per configuration; C(0), C(1)... name the configuration.
        A mapping without configuration numbers is for configuration 0.
      - Names are those of M(kaveno.readers.reader_info)'s C(config), the library's
        records C(IDBitCnts), C(TimeParms), C(CfgFlags)... with the fields the reader keeps;
        C(SepFldData) as 256 hex digits; C(Settings) (C(AZERTYShiftLock),
        C(ExtendedPrecisionMath));
        C(CardType) and C(CardPriority) on readers with several configurations; the peKudo
        parameter records; the luMaro C(TrackEnables) and C(UserFields).
    type: dict
  backup:
    description:
      - Before writing to a kaVeno reader, save its current configuration as a protected
        file in I(backup_dir) (only when something is about to be written). The file is
        readable by its owner only (0600); a folder created for it is too (0700).
    type: bool
    default: false
  backup_dir:
    description:
      - Folder of the backups on the managed host; by default the folder of I(src).
        Required with I(backup) and I(settings).
    type: path
attributes:
  check_mode:
    support: full
    description: Reads, compares and checks the values; writes nothing.
  diff_mode:
    support: full
    description: Shows, per reader and configuration, each field that differs.
author:
  - kaVenoAPI maintainers (@kaveno-maintainers)
'''

EXAMPLES = r'''
- name: Copy the site's configuration file to the workstation
  ansible.builtin.copy:
    src: files/site.hwg+
    dest: /var/lib/kaveno/site.hwg+
    mode: "0644"

- name: Bring every reader to it, keeping a copy of what they held
  kaveno.readers.reader_config:
    src: /var/lib/kaveno/site.hwg+
    backup: true

- name: 26-bit IDs on configuration 0, beep on card on configuration 2
  kaveno.readers.reader_config:
    settings:
      0:
        IDBitCnts: {iIDBitCnt: 26}
        TimeParms: {iIDHoldTO: 1000}
      2:
        CfgFlags2: {bBeepID: 1}

- name: A reader behind a bridge
  kaveno.readers.reader_config:
    usb: false
    bridge: 192.168.10.20:10001
    settings: {TimeParms: {iIDLockOutTm: 1500}}
'''

RETURN = r'''
readers:
  description: One entry per reader found.
  returned: always
  type: list
  elements: dict
  contains:
    kind:
      description: Connection, C(usb), C(serial) or C(network).
      type: str
    index:
      description: Entry of the reader in the library's device table.
      type: int
    name:
      description: Device name.
      type: str
    family:
      description: Reader family.
      type: str
    luid:
      description: The reader's LUID.
      type: int
    changed:
      description: Whether this reader's configuration changed (would change in check mode).
      type: bool
    changes:
      description: The fields that differed before the task, per configuration.
      type: list
      elements: dict
      sample: [{"config": 0, "field": "IDBitCnts.iIDBitCnt", "before": 16, "after": 26}]
    backup_file:
      description: The protected file saved before writing, when I(backup) was set.
      type: str
      returned: when a backup was made
    error:
      description: Why this reader's write failed (the task failed with it).
      type: str
      returned: when the reader's write failed
diff:
  description: "Per reader, the fields that differ, one line each: C(config N: Record.field = value)."
  returned: when a reader differs
  type: list
  elements: dict
'''

import copy
import os
import re

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.kaveno.readers.plugins.module_utils import template
from ansible_collections.kaveno.readers.plugins.module_utils.readers import (
    CONNECTION_ARGS, ReaderFailure, backup, compare, diff, each_reader, flatten, identity, kaveno,
    label, need_kaveno, read)


class ProtectedFile:
    """The src file: read once, verified by the library's trailer check on a
    private copy (the copy is what gets loaded), and modelled for comparison."""

    def __init__(self, module, path):
        self.path = path
        try:
            with open(path, "rb") as f:
                data = f.read(16 * 1024 * 1024)
        except (OSError, IOError) as error:
            module.fail_json(msg="cannot read %s: %s" % (path, error))
        self.copy = os.path.join(module.tmpdir, "src.hwg+")
        with open(self.copy, "wb") as f:
            f.write(data)
        refused = "%s is refused and no reader was changed: " % path
        if not kaveno.raw.functions["CheckTamperedFile"](os.fsencode(self.copy), 0):
            module.fail_json(msg=refused + "its checksum does not match its contents "
                             "(a tampered file, or not a protected configuration file)")
        self.text = template.protected_text(data)
        try:
            template.check_kind(self.text)
        except template.NotATemplate as error:
            module.fail_json(msg=refused + str(error))
        self.tables = template.key_tables()

    def wanted(self, current):
        return template.desired(self.text, current, self.tables)


def _number(value, what):
    if isinstance(value, bool):
        raise ValueError("%s must be a number, not %r" % (what, value))
    if isinstance(value, str) and re.match(r"^[+-]?\d+$", value.strip()):
        return int(value)
    if not isinstance(value, int):
        raise ValueError("%s must be a number, not %r" % (what, value))
    return value


def _apply_settings(config, items, index):
    """config with the asked settings of one configuration in the names and forms
    that read_config gives; ValueError names what does not exist."""
    out = copy.deepcopy(config)
    for name, value in items.items():
        where = "configuration %d" % index
        if name not in out or name in ("LED", "Beeper"):
            known = [k for k in config if k not in ("LED", "Beeper")]
            raise ValueError("%s has no setting %r (settings: %s)" % (where, name, ", ".join(known)))
        if name == "SepFldData":
            try:
                data = bytes.fromhex(value) if isinstance(value, str) else None
            except ValueError:
                data = None
            if data is None or len(data) != len(bytes.fromhex(config[name])):
                raise ValueError("SepFldData must be %d bytes as hex digits"
                                 % len(bytes.fromhex(config[name])))
            out[name] = data.hex()
        elif isinstance(out[name], dict):
            if not isinstance(value, dict):
                raise ValueError("%s of %s must be a mapping of fields" % (name, where))
            for field, item in value.items():
                field = str(field)
                if field not in out[name]:
                    raise ValueError("%s has no field %r (fields: %s)"
                                     % (name, field, ", ".join(map(str, out[name]))))
                if isinstance(out[name][field], dict):
                    if not isinstance(item, dict):
                        raise ValueError("%s.%s must be a mapping" % (name, field))
                    for key, v in item.items():
                        if key not in out[name][field]:
                            raise ValueError("%s.%s has no setting %r" % (name, field, key))
                        out[name][field][key] = _number(v, "%s.%s.%s" % (name, field, key))
                else:
                    out[name][field] = _number(item, "%s.%s" % (name, field))
        else:
            out[name] = _number(value, name)
    return out


def _per_config(settings):
    if settings and all(re.match(r"^\d+$", str(key)) for key in settings):
        return dict((int(key), value) for key, value in settings.items())
    return {0: settings}


def _writes(before, wanted):
    """The changes for write_config: only the records and fields that differ."""
    out = {}
    for index, (old, new) in enumerate(zip(before, wanted)):
        items = {}
        for name, value in new.items():
            if value == old.get(name):
                continue
            if isinstance(value, dict):
                items[name] = dict((k, v) for k, v in value.items() if old[name].get(k) != v)
                if name == "UserFields":
                    items[name] = dict((int(k), dict((kk, vv) for kk, vv in v.items()
                                                     if old[name][k].get(kk) != vv))
                                       for k, v in items[name].items())
            else:
                items[name] = value
        if items:
            out[index] = items
    return out


def main():
    module = AnsibleModule(
        argument_spec=dict(src=dict(type="path"), settings=dict(type="dict"),
                           backup=dict(type="bool", default=False),
                           backup_dir=dict(type="path"), **CONNECTION_ARGS),
        mutually_exclusive=[("src", "settings")],
        required_one_of=[("src", "settings")],
        supports_check_mode=True)
    need_kaveno(module)
    params = module.params
    try:
        source = ProtectedFile(module, params["src"]) if params["src"] else None
    except kaveno.LibraryNotFound as error:
        module.fail_json(msg=str(error))
    backup_dir = params["backup_dir"] or (os.path.dirname(os.path.abspath(params["src"]))
                                          if params["src"] else None)
    if params["backup"] and not backup_dir:
        module.fail_json(msg="backup needs backup_dir when settings are given")
    diffs = []

    def provision(reader):
        result = identity(reader)
        if source and reader.family != "kaveno":
            raise ValueError("%s: protected configuration files are for kaVeno readers"
                             % label(reader))
        before = read(reader)
        if source:
            wanted, named = source.wanted(before)
        else:
            wanted, named = list(before), [set() for _ in before]
            for index, items in _per_config(params["settings"]).items():
                if not 0 <= index < len(before):
                    raise ValueError("%s has no configuration %d (it holds %d)"
                                     % (label(reader), index, len(before)))
                wanted[index] = _apply_settings(before[index], items or {}, index)
                named[index] = set(flatten(dict((str(k), v) for k, v in (items or {}).items())))
        changes = compare(before, wanted)
        result.update(changed=bool(changes), changes=changes)
        if changes:
            diffs.append(diff(reader, changes))
        if not changes:
            return result
        writes = None if source else _writes(before, wanted)
        if writes is not None and (module.check_mode or params["backup"]):
            # Every value against what the reader keeps, before a backup is made or
            # anything is written (write_config checks them again before it writes).
            problems = reader.preview_config(writes).problems
            if problems:
                raise ValueError("%s: %s (nothing was written)"
                                 % (label(reader), "; ".join(p.message for p in problems)))
        if module.check_mode:
            return result
        if params["backup"]:
            if reader.family != "kaveno":
                raise ValueError("%s: protected backups are for kaVeno readers" % label(reader))
            result["backup_file"] = backup(backup_dir, reader)
        try:
            if source:
                reader.load_secure(source.copy)
            else:
                try:
                    reader.write_config(writes)
                except ValueError as error:
                    if getattr(error, "written", False):
                        raise
                    # Refused before any write: the reader is as it was.
                    result["changed"] = False
                    raise ReaderFailure(ValueError("%s: %s" % (label(reader), error)), result)
                # write_config read the reader back and compared every field asked.
                result["changed"] = True
                return result
            after = read(reader)
            # The fields asked for must hold what was asked; the reader may have
            # changed others as a consequence (words derived from the flags).
            missed = compare(after, wanted, named)
            if missed:
                raise kaveno.Error("%s holds other values than asked after the write"
                                   % label(reader),
                                   detail="; ".join("config %d: %s = %s, not %s"
                                                    % (m["config"], m["field"], m["before"],
                                                       m["after"]) for m in missed))
        except (kaveno.Error, ValueError, TypeError) as error:
            # A write was sent: the reader may hold part of it.
            result.update(changed=True, error=str(error))
            raise ReaderFailure(error, result)
        result["changed"] = True
        return result

    readers = each_reader(module, provision)
    extra = dict(diff=diffs) if module._diff and diffs else {}
    module.exit_json(changed=any(r["changed"] for r in readers), readers=readers, **extra)


if __name__ == "__main__":
    main()
