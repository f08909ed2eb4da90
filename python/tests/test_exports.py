"""Every export of the library is declared with the header's C types."""
from __future__ import annotations

import ctypes
from ctypes import POINTER, c_char_p, c_int16, c_int64, c_uint8, c_uint16, c_uint64

import pytest
from conftest import REPO, PYTHON_DIR, in_child, needs_library


def export_names() -> set[str]:
    names = set()
    for listing in sorted((REPO / "sdk" / "exports").glob("*.txt")):
        for line in listing.read_text().splitlines():
            line = line.strip()
            if line and not line.startswith("#"):
                names.add(line)
    return names


def test_declarations_are_those_of_the_header() -> None:
    import importlib.util
    found = importlib.util.spec_from_file_location("gen_signatures",
                                                   PYTHON_DIR / "tools" / "gen_signatures.py")
    assert found and found.loader
    generator = importlib.util.module_from_spec(found)
    found.loader.exec_module(generator)
    header = (REPO / "sdk" / "include" / "kaVenoAPI.h").read_text()
    committed = (PYTHON_DIR / "kaveno" / "_signatures.py").read_text()
    assert generator.render(header) == committed, \
        "kaveno/_signatures.py is stale: run python/tools/gen_signatures.py"


@needs_library
def test_every_listed_export_has_declared_types() -> None:
    def body() -> list[str]:
        from kaveno import raw
        from kaveno._signatures import CXX_NAMES, DATA, FUNCTIONS
        by_symbol = {CXX_NAMES.get(n, n): n for n in FUNCTIONS}
        missing = []
        for symbol in export_names():
            if symbol in by_symbol:
                fn = raw.functions[by_symbol[symbol]]
                result, params = FUNCTIONS[by_symbol[symbol]]
                if fn.restype is not raw.ctype_of(result) or fn.argtypes is None or \
                        list(fn.argtypes) != [raw.ctype_of(p) for p in params]:
                    missing.append(symbol)
            elif symbol in DATA:
                raw.data(symbol)
            else:
                missing.append(symbol)
        return missing
    assert in_child(body) == []


WIDTHS = [
    ("GetSN", c_int64, []),
    ("GetLastLibErr", c_int64, []),
    ("GetCardType", c_int64, []),
    ("GetFirmwareVersion", c_int64, [c_int16, c_int16]),
    ("USBConnect", c_int16, [POINTER(c_int64)]),
    ("ComConnectPort", c_int16, [c_uint16, POINTER(c_int64)]),
    ("ReadSerialPort", c_int64, [POINTER(c_uint8), c_uint64]),
    ("GetVidPidFilterMask", c_uint64, [c_int16]),
    ("SetActConfig", c_uint8, [c_uint8]),
    ("GetDID", c_uint16, []),
    ("luMaroGetSystemUptime", c_int64, []),
    ("GetFWFilename", c_char_p, []),
    ("UseAsciiCommandProtocol", c_int16, [c_int16]),
]


@needs_library
@pytest.mark.parametrize("name,result,args", WIDTHS, ids=[w[0] for w in WIDTHS])
def test_widths(name: str, result: object, args: list[object]) -> None:
    def body() -> None:
        from kaveno import raw
        fn = raw.functions[name]
        assert fn.restype is result
        assert list(fn.argtypes) == args
    in_child(body)


@needs_library
def test_device_table_layout_matches_the_library(state: str) -> None:
    # Members after the large arrays of the entry read the same through the
    # mirrored record as through the library's getters.
    def body() -> None:
        from kaveno import raw
        assert raw.USBConnect(None) == 1
        entry = raw.data("DevDat")[0]
        name = ctypes.create_string_buffer(512)
        raw.GetDevName(name)
        assert entry.szDevName == name.value == b"sim:zarn@0"
        assert entry.iMaxConfig == raw.GetMaxConfig() == 3
        assert entry.iDID == raw.GetDID() and entry.iLUID == raw.GetLUID() == 0x1234
        assert entry.lSerialNum == raw.GetSN()
        assert entry.sCfg[2].IDBitCnts.iTotalBitCnt > 0
        assert entry.iFWVersion[0][0] == raw.GetFirmwareVersion(0, 0)
        assert raw.data("iDevsFnd").value == raw.GetDevCnt() == 1
        assert raw.USBDisconnect() == 1
    in_child(body, KAVENO_SIM="zarn", KAVENO_SIM_STATE=state)


@needs_library
def test_raw_calls_wait_for_the_package_lock() -> None:
    def body() -> None:
        import threading
        from kaveno import raw
        done = threading.Event()
        worker = threading.Thread(target=lambda: (raw.GetDevCnt(), done.set()))
        with raw.lock:
            worker.start()
            worker.join(0.3)
            assert not done.is_set()
        worker.join()
        assert done.is_set()
    in_child(body)


def test_missing_library_names_the_package() -> None:
    def body() -> str:
        import kaveno
        try:
            import kaveno.raw  # noqa: F401
        except ImportError as error:
            assert isinstance(error, kaveno.LibraryNotFound)
            return str(error)
        raise AssertionError("the library loaded")
    message = in_child(body, KAVENO_LIBRARY="/nonexistent/libkaVenoAPI.so.7")
    assert "libkavenoapi7" in message and "KAVENO_LIBRARY" in message


@needs_library
def test_configurations_read_as_the_record_getters_give_them(state: str) -> None:
    # read_config() takes the slots' bytes in one copy; every value must be
    # what the library's own getters hand out for that configuration.
    def body() -> None:
        import kaveno
        from kaveno import raw
        from kaveno._fields import NOT_KEPT
        from kaveno._site import _KAVENO_RECORDS, _KAVENO_SETTINGS
        with kaveno.open() as site:
            reader = site[0]
            reader.write_config({2: {"IDDispParms": {"iIDDispLen": 12}, "Settings": {"AZERTYShiftLock": 1}}})
            configs = reader.read_config()
            for config in configs:
                assert raw.SetActConfig(config.index) == 1
                for name, (ctype, get, _set) in _KAVENO_RECORDS.items():
                    record = ctype()
                    assert raw.functions[get](ctypes.byref(record)) == 1
                    every = {f: getattr(record, f) for f, _t in ctype._fields_}
                    # Shown: every field but those the reader does not keep.
                    assert config[name] == {f: v for f, v in every.items()
                                            if f not in NOT_KEPT.get(name, ())}
                sfd = (ctypes.c_uint8 * 128)()
                assert raw.GetSepFldData(sfd, 128) == 1
                assert config["SepFldData"] == bytes(sfd).hex()
                assert config["Settings"] == {k: raw.functions[g]()
                                              for k, (g, _s) in _KAVENO_SETTINGS.items()
                                              if k not in NOT_KEPT["Settings"]}
                assert (config["CardType"], config["CardPriority"]) == \
                    (raw.GetCardType(), raw.GetCardPriority())
            assert configs[2]["IDDispParms"]["iIDDispLen"] == 12
            assert configs[2]["Settings"]["AZERTYShiftLock"] == 1
    in_child(body, KAVENO_SIM="zarn", KAVENO_SIM_STATE=state)
