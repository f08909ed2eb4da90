#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: 2026 kaVenoAPI maintainers; all rights reserved (see LICENSE)
from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: reader_info
short_description: Information about every card reader attached to the host
description:
  - Connects the kaVeno, luMaro and peKudo readers of the host (over USB, and over serial
    lines and a network bridge when given) and returns, for each, its family, connection,
    name, LUID, device ID, firmware and configurations.
  - The module returns its data under C(readers) (register it); it sets no facts and
    never changes a reader.
  - A host without any reader gives an empty list.
extends_documentation_fragment:
  - kaveno.readers.connection
options:
  configurations:
    description:
      - Also read every configuration of each reader (its records, as
        M(kaveno.readers.reader_config) names them).
    type: bool
    default: true
attributes:
  check_mode:
    support: full
    description: The module only reads, so check mode runs it as usual.
  diff_mode:
    support: none
    description: The module changes nothing, so it has no difference to show.
author:
  - kaVenoAPI maintainers (@kaveno-maintainers)
'''

EXAMPLES = r'''
- name: Inventory of the readers
  kaveno.readers.reader_info:
  register: inventory

- name: Readers on two serial lines and behind a bridge, identity only
  kaveno.readers.reader_info:
    usb: false
    serial: [/dev/ttyUSB0, /dev/ttyUSB1]
    bridge: 192.168.10.20:10001
    configurations: false

- name: Every kaVeno reader's firmware
  ansible.builtin.debug:
    msg: "{{ item.name }}: {{ item.firmware.full_version }}"
  loop: "{{ inventory.readers | selectattr('family', 'eq', 'kaveno') }}"
'''

RETURN = r'''
readers:
  description: One entry per reader found, USB readers first, then serial, then network.
  returned: always
  type: list
  elements: dict
  contains:
    kind:
      description: Connection, C(usb), C(serial) or C(network).
      type: str
      sample: usb
    index:
      description: Entry of the reader in the library's device table for its connection kind.
      type: int
      sample: 0
    family:
      description: C(kaveno), C(lumaro) or C(pekudo).
      type: str
      sample: kaveno
    name:
      description: The device name the library gives (a device path, a terminal, a bridge).
      type: str
      sample: "sim:zarn@0"
    luid:
      description: The reader's LUID.
      type: int
      sample: 4660
    did:
      description: The reader's device ID word (firmware version).
      type: int
      sample: 2336
    configurations:
      description: Number of configurations the reader holds.
      type: int
      sample: 4
    firmware:
      description:
        - Firmware identity, each text as C(KeshTool -about) shows it; texts are empty
          where the reader says nothing.
      type: dict
      sample: {"usb": "0.9.2.0", "file_name": "Z2KV0251.bin", "full_version": "2.5.1.0-1187",
               "part_number": "KVZ2-4000-U1", "esn": "5A52000173E94C1D",
               "processors": [{"application": "2.5.1.0 1187", "boot_loader": "1.0.3.0",
                               "rf_modem": "3.1.0.0"}]}
    about:
      description: The rows of C(KeshTool -about) for this reader, label to value.
      type: dict
      sample: {"Part-Number": "KVZ2-4000-U1", "LUID": "4660/0x1234"}
    config:
      description:
        - One mapping per configuration, of record names to their fields
          (C(IDBitCnts), C(TimeParms), C(SepFldData) as hex, C(Settings)...), as the
          reader holds them; empty when I(configurations=false).
      type: list
      elements: dict
      sample: [{"IDBitCnts": {"iIDBitCnt": 16, "iTotalBitCnt": 26}}]
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.kaveno.readers.plugins.module_utils.readers import (
    CONNECTION_ARGS, each_reader, need_kaveno, read)


def main():
    module = AnsibleModule(
        argument_spec=dict(configurations=dict(type="bool", default=True), **CONNECTION_ARGS),
        supports_check_mode=True)
    need_kaveno(module)

    def describe(reader):
        facts = reader.info()
        facts["config"] = read(reader) if module.params["configurations"] else []
        return facts

    readers = each_reader(module, describe, require=False)
    module.exit_json(changed=False, readers=readers)


if __name__ == "__main__":
    main()
