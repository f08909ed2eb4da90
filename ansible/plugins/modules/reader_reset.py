#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: 2026 kaVenoAPI maintainers; all rights reserved (see LICENSE)
from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: reader_reset
short_description: Reset card readers to factory defaults
description:
  - Resets every reader attached to the host to its factory defaults (every configuration
    of a reader that holds several), as C(KeshTool -reset) does.
  - C(changed) says whether a reader's configuration, read before and after the reset,
    differs; a reader already at its defaults reports no change.
  - In check mode nothing is sent; every reader found is reported as one that would be
    reset (the defaults are the reader's own, so what would change is not known
    beforehand).
extends_documentation_fragment:
  - kaveno.readers.connection
options:
  backup_dir:
    description:
      - Save a kaVeno reader's configuration as a protected file in this folder on the
        managed host, kept only when the reset changes the reader (a reader already at its
        defaults leaves no backup). The file is readable by its owner only (0600); a folder
        created for it is too (0700).
    type: path
attributes:
  check_mode:
    support: full
    description: Nothing is sent; every reader found is reported as one that would be reset.
  diff_mode:
    support: none
    description: The factory defaults are the reader's own, so no difference can be shown.
author:
  - kaVenoAPI maintainers (@kaveno-maintainers)
'''

EXAMPLES = r'''
- name: Factory defaults on every reader, keeping what they held
  kaveno.readers.reader_reset:
    backup_dir: /var/backups/kaveno

- name: Only the presence sensors
  kaveno.readers.reader_reset:
    families: [pekudo]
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
      description: Whether the reset changed the reader's configuration (true in check mode).
      type: bool
    backup_file:
      description: The protected file saved before the reset.
      type: str
      returned: when I(backup_dir) is given and the reset changed the reader
'''

import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.kaveno.readers.plugins.module_utils.readers import (
    CONNECTION_ARGS, ReaderFailure, backup, each_reader, identity, kaveno, need_kaveno, read)


def main():
    module = AnsibleModule(
        argument_spec=dict(backup_dir=dict(type="path"), **CONNECTION_ARGS),
        supports_check_mode=True)
    need_kaveno(module)

    def reset(reader):
        result = identity(reader)
        result["changed"] = True
        if module.check_mode:
            return result
        before = read(reader)
        saved = None
        if module.params["backup_dir"] and reader.family == "kaveno":
            saved = backup(module.params["backup_dir"], reader)
        try:
            reader.reset()
            result["changed"] = read(reader) != before
        except (kaveno.Error, ValueError, TypeError) as error:
            # A reset was sent: the reader may have changed, and the backup stays.
            if saved:
                result["backup_file"] = saved
            raise ReaderFailure(error, result)
        if saved and result["changed"]:
            result["backup_file"] = saved
        elif saved:
            # Nothing was reset: the backup is the reader's present state, not needed.
            os.unlink(saved)
        return result

    readers = each_reader(module, reset)
    module.exit_json(changed=any(r["changed"] for r in readers), readers=readers)


if __name__ == "__main__":
    main()
