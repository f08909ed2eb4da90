"""Configuration writes that never claim what the reader does not hold: the value
checks before any library call, the preview, the read-back after a write, and
reads that show the reader's values only."""
from __future__ import annotations

import re
from typing import Any

import pytest
from conftest import count_library_calls, in_child, needs_library

pytestmark = needs_library

_SETTERS = re.compile(r"^(Set(?!Act)|set|luMaroSet|WriteCfg$)")

# model, change the reader would not keep as given, what the message names
NOT_STORABLE = [
    ("zarn", {"IDBitCnts": {"iIDBitCnt": 128}}, "IDBitCnts.iIDBitCnt must be 1 to 127, not 128"),
    ("zarn", {"IDBitCnts": {"iIDBitCnt": 200}}, "IDBitCnts.iIDBitCnt must be 1 to 127, not 200"),
    ("zarn", {"IDDispParms": {"iFACDispLen": -1}}, "IDDispParms.iFACDispLen must be 0 to 25"),
    ("zarn", {"TimeParms": {"iBitStrmTO": 30}}, "iBitStrmTO must be 0 to 1020 in steps of 4"),
    ("zarn", {"CfgFlags": {"bStripFac": 2}}, "CfgFlags.bStripFac must be 0 to 1, not 2"),
    ("zarn", {"CardPriority": 5}, "CardPriority must be 0 to 1, not 5"),
    ("zarn", {"CardType": 0x1FFFF}, "CardType must be 0 to 65535, not 131071"),
    ("zarn", {"Settings": {"PrependCSN": 1}}, "Settings.PrependCSN: the reader does not keep"),
    ("zarn", {"IDBitCnts": {"iPad4": 9}}, "IDBitCnts.iPad4: the reader does not keep"),
    ("zarn", {"LEDCtrl": {"bVolatile": 1}}, "LEDCtrl.bVolatile: the reader does not keep"),
    ("zarn", {"SepFldData": "00" * 128}, "SepFldData cannot start with 0x00"),
    ("lumaro", {"TrackEnables": 99}, "TrackEnables must be 0 to 7, not 99"),
    ("lumaro", {"UserFields": {"1": {"Offset": 999}}}, "UserFields.1.Offset must be 0 to 255"),
    ("lumaro", {"UserFields": {1: {"Length": 300}}}, "UserFields.1.Length must be 0 to 255"),
    ("pekudo", {"WalkAwayParms": {"Flags0WA": 16}}, "WalkAwayParms.Flags0WA must be 0 to 15"),
    ("pekudo", {"WalkAwayParms": {"InterKeyDelayWA": 100}}, "in steps of 64, not 100"),
]


@pytest.mark.parametrize("model,changes,message", NOT_STORABLE,
                         ids=[f"{c[0]}-{c[2].split()[0]}" for c in NOT_STORABLE])
def test_values_the_reader_would_not_keep_are_refused_before_any_call(
        model: str, changes: dict, message: str, state: str) -> None:
    def body() -> Any:
        import kaveno
        with kaveno.open() as site:
            reader = site[0]
            before = reader.read_config()
            calls = count_library_calls()
            with pytest.raises(ValueError, match=re.escape(message)) as refused:
                reader.write_config(changes)
            assert "nothing was written" in str(refused.value)
            assert calls == []
            # The preview names the same problem and leaves the reader as it was.
            preview = reader.preview_config(changes)
            assert [p.message for p in preview.problems if message in p.message]
            assert preview.changes == []
            assert not [c for c in calls if _SETTERS.match(c)]
            assert reader.read_config() == before
            return [c.as_dict() for c in before]

    def fresh() -> Any:
        import kaveno
        with kaveno.open() as site:
            return [c.as_dict() for c in site[0].read_config()]
    env = {"KAVENO_SIM": model, "KAVENO_SIM_STATE": state}
    assert in_child(body, **env) == in_child(fresh, **env)


def test_preview_lists_changes_and_problems_and_writes_nothing(state: str) -> None:
    def body() -> None:
        import kaveno
        with kaveno.open() as site:
            reader = site[0]
            before = reader.read_config()
            held = before[1]["IDBitCnts"]["iIDBitCnt"]
            calls = count_library_calls()
            preview = reader.preview_config({
                "IDBitCnts": {"iIDBitCnt": held + 1, "iTotalBitCnt": 300},
                "TimeParms": {"iIDHoldTO": before[1]["TimeParms"]["iIDHoldTO"],
                              "ExFeatures01": 0},
                "IDDispParms2": {"iLeadChrCnt": 0, "iLeadChr2": 65},
            }, config=1)
            assert not [c for c in calls if _SETTERS.match(c)]
            assert preview.changes[0] == kaveno.Change(1, "IDBitCnts", "iIDBitCnt", held, held + 1)
            assert [(p.record, p.field, p.value) for p in preview.problems] == [
                ("IDBitCnts", "iTotalBitCnt", 300),
                ("TimeParms", "ExFeatures01", 0),
                ("IDDispParms2", "iLeadChr2", 65),
            ]
            assert "26 to 255" in preview.problems[0].message
            assert "cannot be changed" in preview.problems[1].message
            assert "iLeadChrCnt" in preview.problems[2].message
            # A value equal to the reader's is neither a change nor a problem.
            assert ("TimeParms", "iIDHoldTO") not in [(c.record, c.field) for c in preview.changes]
            assert reader.read_config() == before
    in_child(body, KAVENO_SIM="zarn", KAVENO_SIM_STATE=state)


def test_lead_and_trail_characters_share_three_places(state: str) -> None:
    def body() -> list[str]:
        import kaveno
        with kaveno.open() as site:
            reader = site[0]
            preview = reader.preview_config({"IDDispParms2": {"iLeadChrCnt": 2},
                                             "IDDispParms3": {"iTrailChrCnt": 2}})
            return [p.message for p in preview.problems]
    messages = in_child(body, KAVENO_SIM="singleband", KAVENO_SIM_STATE=state)
    assert len(messages) == 2
    assert all("at most 3, not 2 + 2" in m for m in messages)


def test_write_then_read_gives_the_same_values_here_and_in_a_new_process(state: str) -> None:
    asked = {"IDBitCnts": {"iIDBitCnt": 127, "iLeadParityBitCnt": 20},
             "TimeParms": {"iIDHoldTO": 12750, "iBitStrmTO": 4},
             "CfgFlags3": {"bUse64Bit": 1},
             "Settings": {"AZERTYShiftLock": 1},
             "CardPriority": 1}

    def write() -> Any:
        import kaveno
        with kaveno.open() as site:
            reader = site[0]
            # Refused attempts first: they must leave nothing behind in this process.
            for bad in ({"Settings": {"PrependCSN": 1}, "IDBitCnts": {"iPad4": 9}},
                        {"IDBitCnts": {"iIDBitCnt": 128}}):
                with pytest.raises(ValueError):
                    reader.write_config(bad, config=2)
            from kaveno._site import _flatten
            held = _flatten(reader.read_config()[2].records)
            written = reader.write_config(asked, config=2)
            differing = {k for k, v in _flatten(asked).items() if held[k] != v}
            assert ("IDBitCnts", "iIDBitCnt") in differing
            assert {(c.record, c.field) for c in written} == differing
            here = reader.read_config()
        with kaveno.open() as site:
            again = site[0].read_config()
        assert again == here
        return [c.as_dict() for c in here]

    def read() -> Any:
        import kaveno
        with kaveno.open() as site:
            return [c.as_dict() for c in site[0].read_config()]
    env = {"KAVENO_SIM": "zarn", "KAVENO_SIM_STATE": state}
    here = in_child(write, **env)
    assert in_child(read, **env) == here
    config = here[2]
    for record, values in asked.items():
        if isinstance(values, dict):
            assert {f: config[record][f] for f in values} == values
        else:
            assert config[record] == values
    for hidden in ("PrependCSN", "EasyReadMode", "64BytesInPackets"):
        assert hidden not in config["Settings"]
    assert "iPad4" not in config["IDBitCnts"]


def test_a_write_of_what_the_reader_holds_writes_nothing(state: str) -> None:
    def body() -> None:
        import kaveno
        with kaveno.open() as site:
            reader = site[0]
            config = reader.read_config()[0]
            calls = count_library_calls()
            assert reader.write_config({}) == []
            assert reader.write_config({"IDBitCnts": dict(config["IDBitCnts"]),
                                        "SepFldData": config["SepFldData"]}) == []
            assert "WriteCfg" not in calls
            assert not [c for c in calls if _SETTERS.match(c)]
    in_child(body, KAVENO_SIM="zarn", KAVENO_SIM_STATE=state)


def test_a_field_the_reader_does_not_keep_is_named_after_the_write(state: str) -> None:
    # The legacy reader holds no separator/field data: the write goes out, the
    # read-back shows the reader's own bytes, and the error names that field only.
    data = "0c11010203" + "00" * 123

    def body() -> Any:
        import kaveno
        with kaveno.open() as site:
            reader = site[0]
            ids = reader.read_config()[0]["IDBitCnts"]["iIDBitCnt"]
            with pytest.raises(kaveno.NotKeptError) as kept:
                reader.write_config({"SepFldData": data, "IDBitCnts": {"iIDBitCnt": ids + 1}})
            assert kept.value.written
            assert [(d.record, d.asked) for d in kept.value.fields] == [("SepFldData", data)]
            assert "SepFldData" in str(kept.value)
            return ids + 1
    env = {"KAVENO_SIM": "legacy", "KAVENO_SIM_STATE": state}
    ids = in_child(body, **env)

    def read() -> Any:
        import kaveno
        with kaveno.open() as site:
            return site[0].read_config()[0]["IDBitCnts"]["iIDBitCnt"]
    assert in_child(read, **env) == ids


@pytest.mark.parametrize("model", ["zarn", "singleband", "lumaro", "pekudo"])
def test_every_field_keeps_its_lowest_and_highest_value(model: str, state: str) -> None:
    # The table's ranges against the reader itself: both ends of every writable
    # field go out in one write and come back unchanged in a new process.
    def write(end: str) -> dict[tuple[str, str], int]:
        import kaveno
        with kaveno.open() as site:
            reader = site[0]
            fields = reader.config_fields(0)
            assert fields == [f for f in fields if f.record and f.bits > 0]
            changes: dict[str, Any] = {}
            asked = {}
            for f in fields:
                if not f.writable:
                    continue
                value = f.maximum if end == "max" else f.minimum
                if f.record == "IDDispParms3" and f.name.startswith("iTrailChr"):
                    value = 0  # three lead characters leave no place for these
                assert value // f.step < 1 << f.bits
                asked[(f.record, f.name)] = value
                if f.record.startswith("UserFields."):
                    changes.setdefault("UserFields", {}).setdefault(
                        f.record.split(".")[1], {})[f.name] = value
                elif f.name:
                    changes.setdefault(f.record, {})[f.name] = value
                else:
                    changes[f.record] = value
            reader.write_config(changes)
            return asked

    def read() -> dict[tuple[str, str], int]:
        import kaveno
        from kaveno._site import _flatten
        with kaveno.open() as site:
            return _flatten(site[0].read_config()[0].records)
    env = {"KAVENO_SIM": model, "KAVENO_SIM_STATE": state}
    for end in ("max", "min"):
        asked = in_child(lambda: write(end), **env)
        held = in_child(read, **env)
        assert {k: held[k] for k in asked} == asked, end


def test_config_fields_is_the_table_of_the_checks() -> None:
    import kaveno
    fields = {(f.record, f.name): f for f in kaveno.config_fields("kaveno", configurations=4)}
    assert (fields[("IDBitCnts", "iIDBitCnt")].minimum,
            fields[("IDBitCnts", "iIDBitCnt")].maximum,
            fields[("IDBitCnts", "iIDBitCnt")].bits) == (1, 127, 7)
    assert fields[("CardType", "")].maximum == 0xFFFF
    assert ("IDBitCnts", "iPad4") not in fields
    assert ("Settings", "PrependCSN") not in fields
    long = {(f.record, f.name): f for f in kaveno.config_fields("kaveno", long_parity=True)}
    assert long[("IDBitCnts", "iLeadParityBitCnt")].maximum == 142
    assert fields[("IDBitCnts", "iLeadParityBitCnt")].maximum == 15
    assert ("CardType", "") not in {(f.record, f.name) for f in kaveno.config_fields("kaveno")}
    with pytest.raises(ValueError, match="unknown family 'acme'"):
        kaveno.config_fields("acme")
    with pytest.raises(TypeError):
        kaveno.config_fields(1)  # type: ignore[arg-type]
