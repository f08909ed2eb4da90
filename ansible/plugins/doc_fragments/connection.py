# -*- coding: utf-8 -*-
# Copyright: 2026 kaVenoAPI maintainers; all rights reserved (see LICENSE)
from __future__ import absolute_import, division, print_function
__metaclass__ = type


class ModuleDocFragment(object):
    # Where the modules look for readers.
    DOCUMENTATION = r'''
options:
  usb:
    description:
      - Search the readers attached over USB.
    type: bool
    default: true
  serial:
    description:
      - Terminals of readers on serial lines (at most 16), such as C(/dev/ttyUSB0).
        The library opens paths under C(/dev/) only.
    type: list
    elements: path
    default: []
  bridge:
    description:
      - C(ADDR:PORT) of a serial-to-network bridge with a reader behind it (IPv4).
    type: str
  families:
    description:
      - Reader families searched; all of them when not given.
    type: list
    elements: str
    choices: [kaveno, lumaro, pekudo]
requirements:
  - the Python package C(kaveno) (Debian package C(python3-kaveno)) and the library
    C(libkaVenoAPI.so.7) (C(libkavenoapi7)) on the managed host;
    C(KAVENO_LIBRARY) in the task's environment names another library file.
notes:
  - Each kind asked for (USB, serial, bridge) is searched on its own, and the readers of
    all of them are taken, in that order.
  - With C(KAVENO_SIM) in the task's environment the library uses simulated readers
    (C(KAVENO_SIM=zarn), with C(KAVENO_SIM_STATE) holding their state between runs).
'''
