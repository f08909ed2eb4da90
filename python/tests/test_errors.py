"""Failures: what is refused, by whom, and what it leaves behind."""
from __future__ import annotations

import os
import re
from pathlib import Path
from typing import Any, Callable

import pytest
from conftest import in_child, needs_library

pytestmark = needs_library

NO_READER = [
    ({"KAVENO_SIM": "pekudo"}, {"families": ["kaveno"]}),
    ({"KAVENO_SIM": "zarn"}, {"families": ["lumaro", "pekudo"]}),
    ({"KAVENO_SIM": None}, {"serial": "/dev/null"}),
]


@pytest.mark.parametrize("env,kwargs", NO_READER, ids=["family", "families", "not-a-terminal"])
def test_no_reader(env: dict, kwargs: dict, state: str) -> None:
    def body() -> None:
        import kaveno
        with pytest.raises(kaveno.NoReaderError) as raised:
            kaveno.open(**kwargs)
        assert raised.value.result == 0
        assert "no reader" in str(raised.value)
        # Nothing stays open: the next open is not refused for that.
        with pytest.raises(kaveno.NoReaderError):
            kaveno.open(**kwargs)
    in_child(body, KAVENO_SIM_STATE=state, **env)


# model, refused change, what the message names. Values the reader would not
# keep are refused before any library call: ValueError, nothing written.
REFUSED = [
    ("zarn", {"IDBitCnts": {"iIDBitCnt": 0}}, "IDBitCnts.iIDBitCnt must be 1 to 127, not 0"),
    ("zarn", {"IDBitCnts": {"iIDBitCnt": 30}, "TimeParms": {"iIDHoldTO": 12751}},
     "TimeParms.iIDHoldTO must be 0 to 12750 in steps of 50, not 12751"),
    ("singleband", {"IDDispParms2": {"iLeadChrCnt": 4}}, "IDDispParms2.iLeadChrCnt must be 0 to 3"),
    ("pekudo", {"SonarParms": {"PingRateS": 100}},
     "SonarParms.PingRateS must be 200 to 1020 in steps of 4, not 100"),
]


@pytest.mark.parametrize("model,changes,message", REFUSED,
                         ids=[f"{r[0]}-{next(iter(r[1]))}" for r in REFUSED])
def test_refused_write_changes_nothing(model: str, changes: dict, message: str,
                                       state: str) -> None:
    def body() -> None:
        import kaveno
        with kaveno.open() as site:
            reader = site[0]
            before = reader.read_config()[0].records
            with pytest.raises(ValueError, match=re.escape(message)):
                reader.write_config(changes)
            assert reader.read_config()[0].records == before
            # A later write sends only its own change, none of the refused set.
            record = next(iter(before))
            field = next(iter(before[record]))
            reader.write_config({record: {field: before[record][field]}})
            assert reader.read_config()[0].records == before

        with kaveno.open() as site:
            assert site[0].read_config()[0].records == before
    in_child(body, KAVENO_SIM=model, KAVENO_SIM_STATE=state)


def _wrong_paths(tmp: Path) -> list[tuple[str, Callable[[Any], None]]]:
    existing = tmp / "existing.hwg+"
    existing.write_text("kept\n")
    not_ble = tmp / "not-ble.hwg+"
    not_ble.write_text("".join(f"line {i}\n" for i in range(12)))
    return [
        ("load missing", lambda r: r.load_secure(tmp / "missing.hwg+")),
        ("load folder", lambda r: r.load_secure(tmp)),
        ("save into missing folder", lambda r: r.save_secure(tmp / "no" / "such" / "x.hwg+")),
        ("save over a file", lambda r: r.save_secure(existing)),
        ("ini missing", lambda r: r.load_ini(tmp / "missing.ini")),
        ("ble of another kind", lambda r: r.load_ble(not_ble)),
    ]


def test_wrong_paths(state: str, tmp_path: Path) -> None:
    def body() -> list[str]:
        import kaveno
        failed = []
        with kaveno.open() as site:
            for what, call in _wrong_paths(tmp_path):
                with pytest.raises(kaveno.FileError):
                    call(site[0])
                failed.append(what)
        return failed
    assert len(in_child(body, KAVENO_SIM="zarn", KAVENO_SIM_STATE=state)) == 6
    assert (tmp_path / "existing.hwg+").read_text() == "kept\n"
    assert not (tmp_path / "no").exists()


def test_paths_that_are_not_utf8(state: str, tmp_path: Path) -> None:
    folder = tmp_path / "files"
    folder.mkdir()
    name = os.fsencode(folder) + b"/caf\xe9-\xff.hwg+"

    def body() -> None:
        import kaveno
        with kaveno.open() as site:
            reader = site[0]
            reader.save_secure(name)
            reader.load_secure(Path(os.fsdecode(name)))
            reader.load_secure(os.fsdecode(name))
    in_child(body, KAVENO_SIM="zarn", KAVENO_SIM_STATE=state)
    assert os.listdir(os.fsencode(folder)) == [b"caf\xe9-\xff.hwg+"]


READER_MISUSE = [
    ("text value", lambda r: r.write_config({"IDBitCnts": {"iIDBitCnt": "37"}}), TypeError),
    ("float value", lambda r: r.write_config({"IDBitCnts": {"iIDBitCnt": 3.5}}), TypeError),
    ("bool value", lambda r: r.write_config({"IDBitCnts": {"iIDBitCnt": True}}), TypeError),
    ("17-bit value", lambda r: r.write_config({"IDBitCnts": {"iIDBitCnt": 70000}}), ValueError),
    ("unknown field", lambda r: r.write_config({"IDBitCnts": {"iBogus": 1}}), ValueError),
    ("unknown record", lambda r: r.write_config({"SonarParms": {"MaxDistS": 1}}), ValueError),
    ("no such configuration", lambda r: r.write_config({9: {"IDBitCnts": {"iIDBitCnt": 30}}}),
     ValueError),
    ("changes not a mapping", lambda r: r.write_config([("IDBitCnts", {})]), TypeError),
    ("path of a number", lambda r: r.save_secure(42), TypeError),
    ("path with NUL", lambda r: r.save_secure("a\0b.hwg+"), ValueError),
    ("no path", lambda r: r.load_secure(None), TypeError),
    ("beep count text", lambda r: r.beep("2"), TypeError),
    ("luMaro call on kaVeno", lambda r: r.track_data(1), "NotSupportedError"),
]
OPEN_MISUSE = [
    ("host name", {"network": ("localhost", 10001)}, ValueError),
    ("port text", {"network": ("127.0.0.1", "10001")}, TypeError),
    ("port 0", {"network": ("127.0.0.1", 0)}, ValueError),
    ("unknown kind", {"kinds": ["bluetooth"]}, ValueError),
    ("serial number", {"serial": [42]}, TypeError),
    ("unknown family", {"families": ["acme"]}, ValueError),
]


def _counting() -> list[str]:
    """Replaces every library function the friendly layer calls by one that notes its name."""
    from kaveno import raw
    calls: list[str] = []
    for name, fn in list(raw.functions.items()):
        raw.functions[name] = (lambda n, f: lambda *a: (calls.append(n), f(*a))[1])(name, fn)
    return calls


def test_wrong_python_types_fail_before_any_library_call(state: str) -> None:
    def body() -> None:
        import kaveno
        calls = _counting()
        for what, kwargs, error in OPEN_MISUSE:
            with pytest.raises(error):
                kaveno.open(**kwargs)
            assert calls == [], what
        with kaveno.open() as site:
            for what, call, error in READER_MISUSE:
                del calls[:]
                expected = getattr(kaveno, error) if isinstance(error, str) else error
                with pytest.raises(expected):
                    call(site[0])
                assert calls == [], what
    in_child(body, KAVENO_SIM="zarn", KAVENO_SIM_STATE=state)


def test_one_site_at_a_time(state: str) -> None:
    def body() -> None:
        import kaveno
        with kaveno.open() as site:
            reader = site[0]
            with pytest.raises(kaveno.ClosedError):
                kaveno.open()
        with pytest.raises(kaveno.ClosedError):
            reader.read_config()
        with kaveno.open() as again:
            assert again[0].read_config()
    in_child(body, KAVENO_SIM="zarn", KAVENO_SIM_STATE=state)


def test_a_dropped_site_closes_when_collected(state: str) -> None:
    def body() -> list[str]:
        import gc
        import warnings

        import kaveno

        def name() -> str:
            site = kaveno.open()
            return site[0].name
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            first = name()
            gc.collect()
        with kaveno.open() as site:
            assert site[0].name == first
        # Without an explicit collection too: open() collects the dropped site.
        with warnings.catch_warnings(record=True) as again:
            warnings.simplefilter("always")
            name()
            with kaveno.open() as site:
                assert site[0].name == first
        return [str(w.category.__name__) for w in caught + again]
    warned = in_child(body, KAVENO_SIM="zarn", KAVENO_SIM_STATE=state)
    assert warned == ["ResourceWarning", "ResourceWarning"]


# open() arguments of the wrong kind: the message names what was wrong.
OPEN_ARGUMENTS = [
    ({"families": 5}, TypeError, "families must be a str or a list of str"),
    ({"families": ["kaveno", 1]}, TypeError, "a family must be a str"),
    ({"families": "acme"}, ValueError, "unknown family 'acme'"),
    ({"kinds": 3}, TypeError, "kinds must be a str or a list of str"),
    ({"kinds": [None]}, TypeError, "a kind must be a str"),
]


@pytest.mark.parametrize("kwargs,error,message", OPEN_ARGUMENTS,
                         ids=[m for _k, _e, m in OPEN_ARGUMENTS])
def test_open_names_a_wrong_argument(kwargs: dict, error: type, message: str,
                                     state: str) -> None:
    def body() -> None:
        import kaveno
        with pytest.raises(error, match=re.escape(message)):
            kaveno.open(**kwargs)
        # A family given as one str is that family.
        with kaveno.open(families="kaveno") as site:
            assert site[0].family == "kaveno"
    in_child(body, KAVENO_SIM="zarn", KAVENO_SIM_STATE=state)


# Changes of the wrong shape: TypeError naming the part, never AttributeError.
CHANGE_SHAPES = [
    ("zarn", {"Settings": 5}, "Settings must be a mapping"),
    ("zarn", {"IDBitCnts": [1, 2]}, "IDBitCnts must be a mapping"),
    ("zarn", {"SepFldData": 5}, "SepFldData must be bytes or a str of hex digits"),
    ("zarn", {0: 5}, "changes of configuration 0 must be a mapping"),
    ("lumaro", {"UserFields": 5}, "UserFields must map field numbers"),
    ("lumaro", {"UserFields": {1: 5}}, "UserFields[1] must be a mapping"),
]


@pytest.mark.parametrize("model,changes,message", CHANGE_SHAPES,
                         ids=[m for _x, _c, m in CHANGE_SHAPES])
def test_changes_of_the_wrong_shape(model: str, changes: dict, message: str,
                                    state: str) -> None:
    def body() -> None:
        import kaveno
        with kaveno.open() as site:
            with pytest.raises(TypeError, match=re.escape(message)):
                site[0].write_config(changes)
            with pytest.raises(TypeError, match=re.escape(message)):
                site[0].preview_config(changes)
    in_child(body, KAVENO_SIM=model, KAVENO_SIM_STATE=state)
