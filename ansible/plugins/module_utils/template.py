# -*- coding: utf-8 -*-
# Copyright: 2026 kaVenoAPI maintainers; all rights reserved (see LICENSE)
"""What a protected configuration file (".hwg+") would leave in a kaVeno reader.

The reading of the file's protected text is the kaveno package's own
(kaveno._hwgfile, shared with the web configurator); this adapter gives it the
record members of the package's read and keeps the names the modules use.
The write itself is always the library's loader.
"""
from __future__ import absolute_import, division, print_function
__metaclass__ = type

try:
    from kaveno import _hwgfile
    from kaveno._hwgfile import GROUPS, NotATemplate, check_kind, protected_text
except ImportError:
    # The modules report a missing kaveno package themselves (need_kaveno).
    _hwgfile = None


def key_tables():
    """The library's key tables of the template file, by table name."""
    return _hwgfile.key_tables()


def desired(text, current, tables):
    """The configurations a reader holding ``current`` would hold after loading
    ``text``, and per configuration the dotted names of the fields the load sets
    (see kaveno._hwgfile.desired)."""
    return _hwgfile.desired(text, current, tables, _hwgfile.record_members())
