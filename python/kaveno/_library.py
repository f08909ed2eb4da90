"""Finding and loading the kaVenoAPI shared library."""
from __future__ import annotations

import ctypes
import os
import sys

#: The name the library is installed under (its SONAME), per platform.
SONAME = "libkaVenoAPI.7.dylib" if sys.platform == "darwin" else "libkaVenoAPI.so.7"
#: Debian package that installs it.
PACKAGE = "libkavenoapi7"
#: Environment variable that names the library file to load instead.
OVERRIDE = "KAVENO_LIBRARY"


class LibraryNotFound(ImportError):
    """The kaVenoAPI library could not be loaded."""


def load() -> ctypes.CDLL:
    """Loads the library named by KAVENO_LIBRARY, else the installed one."""
    path = os.environ.get(OVERRIDE) or SONAME
    try:
        return ctypes.CDLL(path)
    except OSError as error:
        where = f"{OVERRIDE}={path}" if os.environ.get(OVERRIDE) else SONAME
        raise LibraryNotFound(
            f"kaveno needs the kaVenoAPI library and cannot load {where}: {error}. "
            f"Install the Debian package {PACKAGE} (apt-get install {PACKAGE}), "
            f"or set {OVERRIDE} to the path of the library file.",
            name=path,
        ) from error
