#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: 2026 kaVenoAPI maintainers; all rights reserved (see LICENSE)
from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: reader_reset
short_description: Reset card readers to factory defaults
version_added: "7.7.2"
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
      - Before resetting a kaVeno reader, save its configuration as a protected file in
        this folder on the managed host.
    type: path
attributes:
  check_mode:
    support: full
  diff_mode:
    support: none
author:
  - kaVenoAPI maintainers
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
      returned: when I(backup_dir) is given, outside check mode
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.kaveno.readers.plugins.module_utils.readers import (
    CONNECTION_ARGS, backup, each_reader, identity, need_kaveno, read)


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
        if module.params["backup_dir"] and reader.family == "kaveno":
            result["backup_file"] = backup(module.params["backup_dir"], reader)
        reader.reset()
        result["changed"] = read(reader) != before
        return result

    readers = each_reader(module, reset)
    module.exit_json(changed=any(r["changed"] for r in readers), readers=readers)


if __name__ == "__main__":
    main()
