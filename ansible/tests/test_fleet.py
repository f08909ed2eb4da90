"""The collection kaveno.readers run by ansible-playbook over fleets of local hosts.

Every host of an inventory runs locally (ansible_connection: local) with its
own simulated reader: KAVENO_SIM and its own KAVENO_SIM_STATE, given to the
tasks through the play's environment. The library is the built one
(KAVENO_LIBRARY), the kaveno package and the collection come from the source
tree. A host's reader is read back with ``python3 -m kaveno read-config`` on
its state file, independently of the modules.
"""
from __future__ import annotations

import json
import os
import re
import shutil
import subprocess
import sys
import zlib
from pathlib import Path
from typing import Any

import pytest

HERE = Path(__file__).resolve().parent
COLLECTION = HERE.parent
REPO = COLLECTION.parent
PLAYBOOKS = HERE / "playbooks"
MODULES = ("reader_info", "reader_config", "reader_reset")


def _library() -> str:
    library = os.environ.get("KAVENO_LIBRARY") or str(REPO / "build" / "sdk" / "libkaVenoAPI.so.7")
    if not os.path.exists(library):
        pytest.fail(f"no built library at {library} (build first, or set KAVENO_LIBRARY)")
    return library


def _tool(name: str) -> str:
    path = shutil.which(name)
    if path is None:
        pytest.fail(f"{name} is missing: install ansible-core (scripts/install-build-deps.sh)")
    return path


@pytest.fixture
def env(tmp_path: Path) -> dict[str, str]:
    """The environment of ansible and of the reads: nothing of the caller's readers,
    ansible's files inside the test's folder, the collection from the source tree."""
    collections = tmp_path / "collections" / "ansible_collections" / "kaveno"
    collections.mkdir(parents=True)
    (collections / "readers").symlink_to(COLLECTION)
    home = tmp_path / "home"
    home.mkdir()
    out = {k: v for k, v in os.environ.items()
           if not k.startswith(("KAVENO", "ANSIBLE_")) and k != "PYTHONPATH"}
    out.update(
        HOME=str(home), LC_ALL="C.UTF-8", PYTHONDONTWRITEBYTECODE="1",
        KAVENO_LIBRARY=_library(), PYTHONPATH=str(REPO / "python"),
        ANSIBLE_COLLECTIONS_PATH=str(tmp_path / "collections"),
        ANSIBLE_COLLECTIONS_SCAN_SYS_PATH="false",
        ANSIBLE_LOCAL_TEMP=str(tmp_path / "ansible-local"),
        ANSIBLE_REMOTE_TEMP=str(tmp_path / "ansible-remote"),
        ANSIBLE_CALLBACKS_ENABLED="tree", ANSIBLE_NOCOLOR="1", ANSIBLE_FORCE_COLOR="0",
        ANSIBLE_RETRY_FILES_ENABLED="false", ANSIBLE_DEPRECATION_WARNINGS="false")
    return out


def fleet(tmp_path: Path, models: list[str]) -> Path:
    """An inventory of local hosts host0, host1... with one simulated model each
    ("" for a host without any reader) and a state file each."""
    hosts = {f"host{i}": {"kaveno_sim": model, "kaveno_state": str(tmp_path / f"host{i}.state")}
             for i, model in enumerate(models)}
    inventory = {"readers": {"hosts": hosts, "vars": {
        "ansible_connection": "local",
        "ansible_python_interpreter": "{{ ansible_playbook_python }}"}}}
    path = tmp_path / "inventory.json"
    path.write_text(json.dumps(inventory))
    return path


class Run:
    """An ansible-playbook run: exit status, output, recap and task result per host."""

    def __init__(self, process: subprocess.CompletedProcess[str], tree: Path) -> None:
        self.status = process.returncode
        self.output = process.stdout + process.stderr
        self.recap = {m.group(1): {k: int(v) for k, v in re.findall(r"(\w+)=(\d+)", m.group(2))}
                      for m in re.finditer(r"^(host\d+)\s+:\s+(.*)$", process.stdout, re.M)}
        self.results = {p.name: json.loads(p.read_text()) for p in tree.iterdir()}

    def hosts(self, what: str) -> set[str]:
        return {host for host, counts in self.recap.items() if counts.get(what)}


def play(env: dict[str, str], inventory: Path, playbook: str, *options: str,
         forks: int = 4, **extra: Any) -> Run:
    tree = inventory.parent / f"tree-{len(list(inventory.parent.glob('tree-*')))}"
    process = subprocess.run(
        [_tool("ansible-playbook"), "-i", str(inventory), "-f", str(forks),
         "-e", json.dumps(extra), *options, str(PLAYBOOKS / playbook)],
        env={**env, "ANSIBLE_CALLBACK_TREE_DIR": str(tree)}, cwd=inventory.parent,
        capture_output=True, text=True, timeout=600)
    return Run(process, tree)


def kaveno_cli(env: dict[str, str], model: str, state: str, *args: str) -> subprocess.CompletedProcess[str]:
    return subprocess.run([sys.executable, "-m", "kaveno", *args],
                          env={**env, "KAVENO_SIM": model, "KAVENO_SIM_STATE": state},
                          capture_output=True, text=True, timeout=120)


def config_of(env: dict[str, str], model: str, state: str) -> list[dict[str, Any]]:
    """The configurations a simulated reader holds, read by the kaveno package."""
    done = kaveno_cli(env, model, state, "read-config", "--json")
    assert done.returncode == 0, done.stderr
    return [{k: v for k, v in config.items() if k != "index"} for config in json.loads(done.stdout)]


def configs(env: dict[str, str], tmp_path: Path, models: list[str]) -> dict[str, Any]:
    return {f"host{i}": config_of(env, m, str(tmp_path / f"host{i}.state")) if m else None
            for i, m in enumerate(models)}


# Fields that the protected file of the tests changes from the zarn defaults.
CHANGES = {0: {"IDBitCnts": {"iIDBitCnt": 26}}, 2: {"TimeParms": {"iIDLockOutTm": 2500}}}
CHANGED_FIELDS = {(0, "IDBitCnts.iIDBitCnt"), (2, "TimeParms.iIDLockOutTm")}


def protected_file(env: dict[str, str], tmp_path: Path, changes: dict[int, Any] = CHANGES,
                   model: str = "zarn") -> tuple[Path, list[dict[str, Any]]]:
    """A protected file saved by the kaveno package from a reader holding the zarn
    defaults with ``changes``, and the configurations that reader held."""
    state, path = str(tmp_path / "golden.state"), tmp_path / "site.hwg+"
    script = ("import json, sys, kaveno\n"
              "with kaveno.open() as site:\n"
              "    changes = {int(k): v for k, v in json.loads(sys.argv[1]).items()}\n"
              "    site[0].write_config(changes)\n"
              "    site[0].save_secure(sys.argv[2])\n")
    done = subprocess.run([sys.executable, "-c", script, json.dumps(changes), str(path)],
                          env={**env, "KAVENO_SIM": model, "KAVENO_SIM_STATE": state},
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return path, config_of(env, model, state)


def retrailer(text: bytes) -> bytes:
    """text with a configuration trailer that matches it."""
    return text + b"/--- iEndOfHwgFile \niEndOfHwgFile = %08X" % zlib.crc32(text)


def test_fleet_is_provisioned_once_from_a_protected_file(env: dict[str, str], tmp_path: Path) -> None:
    models = ["zarn"] * 4
    inventory = fleet(tmp_path, models)
    src, golden = protected_file(env, tmp_path)
    defaults = configs(env, tmp_path, models)
    everyone = set(defaults)

    # Check mode: every host would change, the diff names the fields, nothing is written.
    checked = play(env, inventory, "config.yml", "--check", "--diff", kaveno_src=str(src))
    assert checked.status == 0, checked.output
    assert checked.hosts("changed") == everyone
    for host in everyone:
        (reader,) = checked.results[host]["readers"]
        assert {(c["config"], c["field"]) for c in reader["changes"]} == CHANGED_FIELDS
    for config, field in CHANGED_FIELDS:
        assert checked.output.count(f"config {config}: {field} = ") == 2 * len(everyone)
    assert configs(env, tmp_path, models) == defaults

    # The run: changed on every host, and every reader holds the file's configuration.
    first = play(env, inventory, "config.yml", kaveno_src=str(src))
    assert first.status == 0, first.output
    assert first.hosts("changed") == everyone
    assert configs(env, tmp_path, models) == {host: golden for host in everyone}

    # Again: nothing to do anywhere.
    second = play(env, inventory, "config.yml", "--diff", kaveno_src=str(src))
    assert second.status == 0, second.output
    assert second.hosts("changed") == set() and second.hosts("ok") == everyone
    assert all(not r["readers"][0]["changes"] for r in second.results.values())


REFUSED = [
    # One character of a comment changed after the save.
    ("tampered", lambda text: text.replace(b"Template File ---", b"Template File --!", 1),
     "checksum does not match"),
    # The template without its trailer.
    ("unprotected", lambda text: text[:text.index(b"/--- iEndOfHwgFile")],
     "checksum does not match"),
    # A protected file that holds no configuration template.
    ("foreign", lambda text: retrailer(b"/--- some other file ---\niIDBitCnt = 26\n"),
     "not a configuration template"),
]


@pytest.mark.parametrize("name,spoil,message", REFUSED, ids=[r[0] for r in REFUSED])
def test_a_refused_file_fails_every_host_and_changes_no_reader(
        env: dict[str, str], tmp_path: Path, name: str, spoil: Any, message: str) -> None:
    models = ["zarn"] * 3
    inventory = fleet(tmp_path, models)
    src, _ = protected_file(env, tmp_path)
    bad = tmp_path / f"{name}.hwg+"
    bad.write_bytes(spoil(src.read_bytes()))
    before = configs(env, tmp_path, models)

    run = play(env, inventory, "config.yml", kaveno_src=str(bad))
    assert run.status != 0
    assert run.hosts("failed") == set(before)
    for result in run.results.values():
        assert message in result["msg"] and "no reader was changed" in result["msg"]
    assert configs(env, tmp_path, models) == before


def test_a_host_without_reader_fails_alone(env: dict[str, str], tmp_path: Path) -> None:
    models = ["zarn", "", "zarn"]
    inventory = fleet(tmp_path, models)
    src, golden = protected_file(env, tmp_path)

    run = play(env, inventory, "config.yml", kaveno_src=str(src))
    assert run.status != 0
    assert run.hosts("failed") == {"host1"}
    assert run.results["host1"]["msg"] == "no reader found on this host (searched usb)"
    assert run.hosts("changed") == {"host0", "host2"}
    after = configs(env, tmp_path, models)
    assert after["host0"] == after["host2"] == golden


def test_the_comparison_follows_the_librarys_reading_of_the_file(
        env: dict[str, str], tmp_path: Path) -> None:
    """A file edited by hand (then protected again) in ways the library's loader reads
    its own way: the task's prediction must be what the load does (the module fails
    when the reader holds anything else afterwards), and a second run changes nothing."""
    src, _ = protected_file(env, tmp_path, {0: {}})
    text = src.read_bytes()
    text = text[:text.index(b"/--- iEndOfHwgFile")]
    edits = [
        (b"iIDBitCnt = 16 ", b"IIDBITCNT\t,= 26 "),        # any letter case and separators
        (b"iIDLockOutTm = 1500 ", b"iIDLockOutTm = +2500xyz "),  # a number ends at a non-digit
        (b"bBeepID = 1 ", b"bBeepID = 0 "),
    ]
    for old, new in edits:
        assert old in text, old
        text = text.replace(old, new, 1)
    # The first card priority of 0 (configuration 1), and a key the writer leaves out.
    text = text.replace(b"CardPriority: 0", b"CardPriority: 1", 1)
    text = text.replace(b"/ tsTimeParms\n", b"/ tsTimeParms\niPad6 = 7\n", 1)
    edited = tmp_path / "edited.hwg+"
    edited.write_bytes(retrailer(text))
    inventory = fleet(tmp_path, ["zarn", "singleband"])

    checked = play(env, inventory, "config.yml", "--check", kaveno_src=str(edited))
    assert checked.status == 0, checked.output
    predicted = {host: {(c["config"], c["field"], c["after"]) for c in r["readers"][0]["changes"]}
                 for host, r in checked.results.items()}
    assert {(0, "IDBitCnts.iIDBitCnt", 26), (0, "TimeParms.iIDLockOutTm", 2500),
            (0, "CfgFlags2.bBeepID", 0), (1, "CardPriority", 1)} <= predicted["host0"]
    # The file gives the extended output format (1), which needs a "$" header of the
    # separator/field area; the single-band reader's area has another header.
    assert not any(f == "IDDispParms.iExOutputFormat" for _, f, _ in predicted["host1"])
    # A reader does not keep the padding words: naming one changes nothing.
    assert not any("iPad" in field for changes in predicted.values() for _, field, _ in changes)

    first = play(env, inventory, "config.yml", kaveno_src=str(edited))
    assert first.status == 0, first.output
    assert first.hosts("changed") == {"host0", "host1"}
    # Each reader holds what the check predicted, read back apart from the module.
    held = configs(env, tmp_path, ["zarn", "singleband"])
    for host, changes in predicted.items():
        for config, field, value in changes:
            record = held[host][config]
            for part in field.split("."):
                record = record[part]
            assert record == value, (host, config, field)
    second = play(env, inventory, "config.yml", kaveno_src=str(edited))
    assert second.status == 0 and second.hosts("changed") == set(), second.output


def test_a_one_configuration_file_gives_the_first_configuration(
        env: dict[str, str], tmp_path: Path) -> None:
    src, single = protected_file(env, tmp_path, {0: {"IDBitCnts": {"iIDBitCnt": 30}}},
                                 model="singleband")
    inventory = fleet(tmp_path, ["zarn"])
    (before,) = configs(env, tmp_path, ["zarn"]).values()

    first = play(env, inventory, "config.yml", kaveno_src=str(src))
    assert first.status == 0 and first.hosts("changed") == {"host0"}, first.output
    (after,) = configs(env, tmp_path, ["zarn"]).values()
    assert after[0]["IDBitCnts"] == single[0]["IDBitCnts"]
    assert after[1:] == before[1:]
    second = play(env, inventory, "config.yml", kaveno_src=str(src))
    assert second.status == 0 and second.hosts("changed") == set(), second.output


def test_settings_with_backup_then_reset(env: dict[str, str], tmp_path: Path) -> None:
    models = ["zarn", "zarn"]
    inventory = fleet(tmp_path, models)
    backups = tmp_path / "backups"
    backups.mkdir()
    defaults = configs(env, tmp_path, models)
    settings = {"0": {"IDBitCnts": {"iIDBitCnt": 26}, "Settings": {"AZERTYShiftLock": 1}},
                "2": {"CfgFlags2": {"bBeepID": 0}, "CardPriority": 1}}

    first = play(env, inventory, "settings.yml", kaveno_settings=settings,
                 kaveno_backups=str(backups))
    assert first.status == 0, first.output
    assert first.hosts("changed") == set(defaults)
    for host, config in configs(env, tmp_path, models).items():
        assert config[0]["IDBitCnts"]["iIDBitCnt"] == 26 and config[0]["Settings"]["AZERTYShiftLock"] == 1
        assert config[2]["CfgFlags2"]["bBeepID"] == 0 and config[2]["CardPriority"] == 1
        # Nothing else moved.
        expected = json.loads(json.dumps(defaults[host]))
        expected[0]["IDBitCnts"]["iIDBitCnt"] = 26
        expected[0]["Settings"]["AZERTYShiftLock"] = 1
        expected[2]["CfgFlags2"]["bBeepID"] = 0
        expected[2]["CardPriority"] = 1
        assert config == expected
        # The backup holds what the reader held before, for its owner only.
        backup = first.results[host]["readers"][0]["backup_file"]
        assert b"iIDBitCnt = 16 " in Path(backup).read_bytes()
        assert Path(backup).stat().st_mode & 0o777 == 0o600
    again = play(env, inventory, "settings.yml", kaveno_settings=settings,
                 kaveno_backups=str(backups))
    assert again.status == 0 and again.hosts("changed") == set(), again.output
    assert len(list(backups.iterdir())) == 2

    checked = play(env, inventory, "reset.yml", "--check")
    assert checked.status == 0 and checked.hosts("changed") == set(defaults), checked.output
    assert configs(env, tmp_path, models) != defaults
    reset_backups = tmp_path / "new" / "reset-backups"
    reset = play(env, inventory, "reset.yml", kaveno_backups=str(reset_backups))
    assert reset.status == 0 and reset.hosts("changed") == set(defaults), reset.output
    assert configs(env, tmp_path, models) == defaults
    saved = sorted(r["readers"][0]["backup_file"] for r in reset.results.values())
    assert sorted(str(p) for p in reset_backups.iterdir()) == saved
    assert reset_backups.stat().st_mode & 0o777 == 0o700
    assert all(Path(p).stat().st_mode & 0o777 == 0o600 for p in saved)
    # At factory defaults already: the reset changes nothing, says so, and keeps no backup.
    again = play(env, inventory, "reset.yml", kaveno_backups=str(reset_backups))
    assert again.status == 0 and again.hosts("changed") == set(), again.output
    assert all("backup_file" not in r["readers"][0] for r in again.results.values())
    assert sorted(str(p) for p in reset_backups.iterdir()) == saved


def test_facts_of_every_reader(env: dict[str, str], tmp_path: Path) -> None:
    program = os.environ.get("KAVENO_SIM_PROGRAM") or str(REPO / "build" / "sim" / "kaveno-sim")
    models = ["zarn", "lumaro", "pekudo", ""]
    inventory = fleet(tmp_path, models)
    served = subprocess.Popen([program, "--pty", "singleband"], stdout=subprocess.PIPE, text=True,
                              env={**env, "KAVENO_SIM_STATE": str(tmp_path / "served.state")})
    try:
        assert served.stdout is not None
        terminal = served.stdout.readline().strip()
        assert terminal.startswith("/dev/"), terminal
        # host0 has a USB reader and the one on the terminal.
        inventory.write_text(inventory.read_text().replace(
            '"kaveno_sim": "zarn",', f'"kaveno_sim": "zarn", "kaveno_serial": ["{terminal}"],'))
        run = play(env, inventory, "info.yml")
    finally:
        served.terminate()
        served.wait(timeout=10)
    assert run.status == 0, run.output
    # The data comes under readers only: an _info module sets no facts.
    assert all("ansible_facts" not in r for r in run.results.values())
    facts = {host: r["readers"] for host, r in run.results.items()}
    assert [(r["kind"], r["family"], r["configurations"], len(r["config"])) for r in facts["host0"]] \
        == [("usb", "kaveno", 4, 4), ("serial", "kaveno", 1, 1)]
    assert [(r["family"], r["configurations"]) for r in facts["host1"]] == [("lumaro", 1)]
    assert [(r["family"], r["configurations"]) for r in facts["host2"]] == [("pekudo", 1)]
    assert facts["host3"] == []
    keys = {"kind", "index", "family", "name", "luid", "did", "configurations", "firmware", "config",
            "about"}
    for readers in facts.values():
        for reader in readers:
            assert set(reader) == keys
    zarn = facts["host0"][0]
    assert zarn["firmware"]["file_name"] and zarn["luid"] > 0
    assert zarn["config"] == config_of(env, "zarn", str(tmp_path / "host0.state"))


def test_documentation_and_galaxy_install(env: dict[str, str], tmp_path: Path) -> None:
    for module in MODULES:
        shown = subprocess.run([_tool("ansible-doc"), f"kaveno.readers.{module}"], env=env,
                               capture_output=True, text=True, timeout=120)
        assert shown.returncode == 0 and "EXAMPLES" in shown.stdout, shown.stderr
        assert "RETURN VALUES" in shown.stdout and "- usb" in shown.stdout

    # The README's build and install, into this test's folder.
    built = subprocess.run([_tool("ansible-galaxy"), "collection", "build", str(COLLECTION),
                            "--output-path", str(tmp_path / "dist")],
                           env=env, capture_output=True, text=True, timeout=120)
    assert built.returncode == 0, built.stderr
    (archive,) = (tmp_path / "dist").glob("kaveno-readers-*.tar.gz")
    installed = tmp_path / "installed"
    done = subprocess.run([_tool("ansible-galaxy"), "collection", "install", "--offline",
                           "-p", str(installed), str(archive)],
                          env=env, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    root = installed / "ansible_collections" / "kaveno" / "readers"
    assert not (root / "tests").exists() and not (root / "CMakeLists.txt").exists()
    listed = subprocess.run([_tool("ansible-doc"), "-l", "kaveno.readers"],
                            env={**env, "ANSIBLE_COLLECTIONS_PATH": str(installed)},
                            capture_output=True, text=True, timeout=120)
    assert listed.returncode == 0, listed.stderr
    assert sorted(re.findall(r"kaveno\.readers\.(\w+)", listed.stdout)) == sorted(MODULES)


def test_readme_fleet_example_runs_as_printed(env: dict[str, str], tmp_path: Path) -> None:
    """The shell block of the README's "Fleets" section, run in a folder that has the
    source tree's ansible/ and python/ and the build beside it."""
    readme = (REPO / "README.md").read_text()
    section = readme[readme.index("\n## Fleets\n"):]
    section = section[:section.index("\n## ", 1)]
    block = re.search(r"```sh\n(.*?)```", section, re.S)
    assert block, "no shell block in the Fleets section"
    work = tmp_path / "tree"
    work.mkdir()
    for name in ("ansible", "python"):
        (work / name).symlink_to(REPO / name)
    (work / "build").symlink_to(Path(_library()).resolve().parent.parent)
    _tool("ansible-playbook")
    done = subprocess.run(["bash", "-e", "-c", block.group(1)], cwd=work, capture_output=True,
                          text=True, timeout=600,
                          env={k: v for k, v in env.items() if k != "ANSIBLE_COLLECTIONS_PATH"})
    assert done.returncode == 0, done.stdout + done.stderr
    recaps = re.findall(r"^PLAY RECAP.*?(?=^PLAY |\Z)", done.stdout, re.S | re.M)
    assert len(recaps) == 3, done.stdout
    changed = [sorted(re.findall(r"^(desk\d)\s+:.*changed=(\d+).*failed=0", r, re.M)) for r in recaps]
    hosts = ["desk1", "desk2", "desk3"]
    assert changed == [[(h, "1") for h in hosts], [(h, "1") for h in hosts], [(h, "0") for h in hosts]]
    assert done.stdout.count("+config 0: IDBitCnts.iIDBitCnt = 26") == 3


def test_settings_the_reader_would_not_keep(env: dict[str, str], tmp_path: Path) -> None:
    # host0 asks for an ID bit count the reader would store as 1: refused before any
    # write. host1's legacy reader keeps no separator/field data: the write goes out,
    # the read-back differs, the task fails with changed true. Neither moves on a
    # second run of the refused value.
    models = ["zarn", "legacy"]
    inventory = fleet(tmp_path, models)
    defaults = configs(env, tmp_path, models)
    backups = tmp_path / "backups"
    settings = {"host0": {"IDBitCnts": {"iIDBitCnt": 128}},
                "host1": {"SepFldData": "0c11010203" + "00" * 123,
                          "IDBitCnts": {"iIDBitCnt": 40}}}
    inventory.write_text(inventory.read_text().replace(
        '"kaveno_sim": "zarn",', '"kaveno_sim": "zarn", "kaveno_settings": %s,'
        % json.dumps(settings["host0"])).replace(
        '"kaveno_sim": "legacy",', '"kaveno_sim": "legacy", "kaveno_settings": %s,'
        % json.dumps(settings["host1"])))
    run = play(env, inventory, "settings.yml", kaveno_backups=str(backups))
    assert run.status != 0
    assert run.hosts("failed") == {"host0", "host1"}, run.output
    refused, kept = run.results["host0"], run.results["host1"]
    assert "IDBitCnts.iIDBitCnt must be 1 to 127, not 128" in refused["msg"]
    assert refused["changed"] is False
    assert "SepFldData" in kept["msg"] and kept["changed"] is True
    assert kept["readers"][0]["changed"] is True and kept["readers"][0]["backup_file"]
    after = configs(env, tmp_path, models)
    assert after["host0"] == defaults["host0"]
    assert after["host1"][0]["IDBitCnts"]["iIDBitCnt"] == 40
    assert after["host1"][0]["SepFldData"] == defaults["host1"][0]["SepFldData"]
    checked = play(env, inventory, "settings.yml", "--check", kaveno_backups=str(backups))
    assert "IDBitCnts.iIDBitCnt must be 1 to 127" in checked.results["host0"]["msg"]
