#!/usr/bin/env python3
"""End-to-end runs of the KeshTool program against the simulated readers.

Each case starts the real binary as a process in a fresh temporary working
directory with KAVENO_SIM naming the simulated readers, and checks its
standard output byte for byte (spdlog's date and time replaced by "[T]"),
its exit status, the files it leaves and its log files.

Usage: keshtool_e2e.py --tool PATH --ble-writer PATH [unittest arguments]
"""

import argparse
import os
import pty
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import unittest
import zlib

TOOL = None
BLE_WRITER = None

TIME = re.compile(r"\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] ")

HINT = ("\nPlease use -help command for help menu or contact Velotra tech support "
        "for more information...\n")

HELP = ("\n\t-version   : Display Version of the Application"
        "\n\t-about     : Display Information of the Connected Reader"
        "\n\t-reset     : Reset Reader to factory defaults"
        "\n\t-help      : Display Help Menu of the Application"
        "\n\n\t-s -displayhwg                      : Display a SecureHwg file"
        "\n\t-s -savehwg -f [FileLocation]       : Save a SecureHwg file"
        "\n\t-s -loadhwg -f [FileLocation]       : Load a SecureHwg file"
        "\n\t-s -loadblehwg -f [FileLocation]    : Load a Ble SecureHwg file"
        "\n\t-i -loadini -f [FileLocation]       : Load a Ini file\n")

VERSION = "\nKESH Tool Version :- 2.1.0\n"

SUCCESS = "[T] [info] Your operation is successfully executed\n"

MESSAGES = {
    1: "The entered main command is wrong",
    2: "Reader Not Connected",
    4: "Reader Not Supported",
    6: "Multiple Readers Connected",
    11: "The file was either modified or tampered",
    99: "Unable to display configuration settings of the reader.",
    100: "A file with this name already exists in this location. Please use a different name.",
    101: "Entered Sub Command for Secure HWG+ is incorrect",
    102: "Entered File Command for Secure HWG+ is incorrect",
    103: "Entered File Location for Secure HWG+ is incorrect",
    104: "Entered file extension for Secure HWG+ is incorrect(Only .hwg+ is supported)",
    105: "Secure API Failed",
    106: ("Entered File Location Command for Secure HWG+ is incorrect. "
          "Please use [] bracket for fileLocation"),
    301: "Entered Sub Command for INI is incorrect",
    302: "Entered File Command for INI is incorrect",
    303: "Entered File Location for INI is incorrect",
    304: "Entered file extension for INI is incorrect(Only .ini is supported)",
    305: "INI API Failed",
    306: ("Entered File Location Command for INI is incorrect. "
          "Please use [] bracket for fileLocation"),
    307: "Reader can only accept secure HWG+ configuration updates.",
    308: "Entered file is not supported for the given sub command.",
}

CONFIG_MARKER = "/--- iEndOfHwgFile \n"


def error_block(code):
    return "\n[T] [error] %d:- %s\n%s" % (code, MESSAGES[code], HINT)


def timeless(text):
    return TIME.sub("[T] ", text)


def read_text(path):
    with open(path, "r", encoding="latin-1", newline="") as handle:
        return handle.read()


def write_bytes(path, data):
    with open(path, "wb") as handle:
        handle.write(data)


def ini_file(blobs, line_end=b"\r\n", checksum=None):
    """An INI blob file with its trailer: blobs are (header bytes, data bytes)."""
    body = b""
    for number, (header, data) in enumerate(blobs, 1):
        body += b"[Blob%d]" % number + line_end
        body += b"hdr=" + " ".join("%02X" % b for b in header).encode() + line_end
        body += b"data=" + " ".join("%02X" % b for b in data).encode() + line_end
    crc = zlib.crc32(body) & 0xFFFFFFFF if checksum is None else checksum
    value = b"0" if crc == 0 else b"%08X" % crc
    return body + b"[EOF]" + line_end + b"iEndOfIniFile=" + value + line_end


class Run:
    def __init__(self, completed):
        self.raw = completed.stdout.decode("latin-1")
        self.out = timeless(self.raw)
        self.err = completed.stderr.decode("latin-1")
        self.status = completed.returncode


class ToolCase(unittest.TestCase):
    """A fresh working directory per case; simulator state kept beside it."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="keshtool-e2e-")
        self.dir = os.path.join(self.root, "work")
        os.mkdir(self.dir)
        self.state = os.path.join(self.root, "sim.state")

    def tearDown(self):
        for base, dirs, _ in os.walk(self.root):
            for name in dirs:
                os.chmod(os.path.join(base, name), stat.S_IRWXU)
        shutil.rmtree(self.root, ignore_errors=True)

    def env(self, sim, keep_state, extra):
        env = dict(os.environ)
        for name in ("KAVENO_SIM", "KAVENO_SIM_STATE", "KESH_LOGGING", "KAVENOAPI_LOGGING"):
            env.pop(name, None)
        if sim is not None:
            env["KAVENO_SIM"] = sim
        if keep_state:
            env["KAVENO_SIM_STATE"] = self.state
        env.update(extra or {})
        return env

    def run_tool(self, *args, sim="zarn", keep_state=True, env=None, cwd=None, shell_prefix=None):
        """Runs KeshTool; `shell_prefix` is a shell command run in the working
        directory just before the tool replaces the shell."""
        cwd = cwd or self.dir
        if shell_prefix is None:
            command = [TOOL] + list(args)
        else:
            command = ["/bin/sh", "-c", shell_prefix + ' && exec "$0" "$@"', TOOL] + list(args)
        completed = subprocess.run(command, cwd=cwd, env=self.env(sim, keep_state, env),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        return Run(completed)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def log_lines(self, name="KESHLogs.log", cwd=None):
        return timeless(read_text(os.path.join(cwd or self.dir, "logs", name))).splitlines()

    def assertOutcome(self, run, expected_out):
        self.assertEqual(run.out, expected_out)
        self.assertEqual(run.status, 0)

    def assertError(self, run, code):
        self.assertOutcome(run, error_block(code))

    def save_config(self, name="saved.hwg+"):
        run = self.run_tool("-s", "-savehwg", "-f", "[%s]" % name)
        self.assertOutcome(run, SUCCESS)
        return self.path(name)


class Grammar(ToolCase):
    def test_help_in_any_case_prints_the_nine_texts_without_a_reader(self):
        for args in (["-help"], ["-HELP"], ["-Help", "-s", "whatever"]):
            with self.subTest(args=args):
                self.assertOutcome(self.run_tool(*args, sim=None), HELP)
        self.assertEqual(read_text(self.path("logs", "KESHLogs.log")), "")
        self.assertFalse(os.path.exists(self.path("logs", "DebugKESHLogs.log")))

    def test_version(self):
        self.assertOutcome(self.run_tool("-version", sim=None), VERSION)
        self.assertOutcome(self.run_tool("-VERSION", "-about", sim="zarn,zarn"), VERSION)

    def test_no_command(self):
        run = self.run_tool(sim=None)
        self.assertOutcome(run, "\n[T] [error] Please enter the command\n" + HINT)
        self.assertEqual(self.log_lines(), ["[T] [KESH_file_logger] [error] Please enter the command"])

    def test_unknown_option_is_code_1_with_or_without_a_reader(self):
        for sim in (None, "zarn", "legacy"):
            with self.subTest(sim=sim):
                self.assertError(self.run_tool("-bogus", sim=sim), 1)

    def test_reader_is_tested_before_the_sub_command(self):
        self.assertError(self.run_tool("-s", "-wrong", sim=None), 2)
        self.assertError(self.run_tool("-i", sim="zarn,zarn"), 6)
        self.assertError(self.run_tool("-s", "-savehwg", sim="legacy"), 4)

    def test_malformed_secure_lines(self):
        open(self.path("exists.hwg+"), "w").close()
        cases = [
            (["-s"], 1),
            (["-S", "-bogus"], 101),
            (["-s", "-loadhwg"], 1),
            (["-s", "-loadhwg", "-x", "[exists.hwg+]"], 102),
            (["-s", "-loadhwg", "-f"], 1),
            (["-s", "-loadhwg", "-f", "exists.hwg+"], 106),
            (["-s", "-loadhwg", "-f", "[exists.hwg+"], 106),
            (["-s", "-loadhwg", "-f", "[exists.txt]"], 104),
            (["-s", "-loadhwg", "-f", "[]"], 104),
            (["-s", "-loadhwg", "-f", "[missing.hwg+]"], 103),
            (["-s", "-loadblehwg", "-f", "[My", "missing.hwg+]"], 103),
            (["-s", "-savehwg", "-f", "[exists.hwg+]"], 100),
        ]
        for args, code in cases:
            with self.subTest(args=args):
                self.assertError(self.run_tool(*args), code)

    def test_malformed_ini_lines(self):
        open(self.path("exists.ini"), "w").close()
        cases = [
            (["-i"], 1),
            (["-i", "-loadhwg"], 301),
            (["-I", "-LOADINI", "-F"], 1),
            (["-i", "-loadini", "f", "[exists.ini]"], 302),
            (["-i", "-loadini", "-f", "exists.ini]"], 306),
            (["-i", "-loadini", "-f", "[exists.hwg+]"], 304),
            (["-i", "-loadini", "-f", "[missing.ini]"], 303),
        ]
        for args, code in cases:
            with self.subTest(args=args):
                self.assertError(self.run_tool(*args), code)


class Readers(ToolCase):
    # The simulated readers are deterministic: their report is known row by
    # row (identity strings, version words 0x02050100..., LUID 0x1234).
    ZARN_ABOUT = (
        "\nAbout Information:-\n"
        "Part-Number          :- KVZ2-4000-U1\n"
        "SDK-Version          :- 7.7.2\n"
        "Firmware Filename    :- Z2KV0251.bin\n"
        "USB-Firmware         :- 0.9.2.0\n"
        "Maximum Configuration:- 4\n"
        "CPU0-Application     :- 2.5.1.0 1187\n"
        "CPU0-Boot Loader     :- 1.0.3.0\n"
        "CPU0-RF Modem        :- 3.1.0.0\n"
        "CPU1-Application     :- 1.4.0.2\n"
        "CPU1-Boot Loader     :- 1.0.0.1\n"
        "CPU2-Application     :- 0.1.515\n"
        "CPU2-Boot Loader     :- 0.1.1\n"
        "Full Firmware Version:- 2.5.1.0-1187\n"
        "Vendor Name          :- F1A0:0A01 Velotra kaVeno Reader\n"
        "ESN                  :- 5A52000173E94C1D\n"
        "LUID                 :- 4660/0x1234\n")

    # One configuration, no version words, no Zarn/Fiss rows.
    SINGLEBAND_ABOUT = (
        "\nAbout Information:-\n"
        "Part-Number          :- KV-SB-1250\n"
        "SDK-Version          :- 7.7.2\n"
        "USB-Firmware         :- 0.8.1.3\n"
        "Maximum Configuration:- 1\n"
        "Vendor Name          :- F1A0:0A01 Velotra kaVeno Reader\n"
        "LUID                 :- 66/0x0042\n")

    def test_about_on_a_zarn_reader(self):
        run = self.run_tool("-about")
        self.assertOutcome(run, self.ZARN_ABOUT)
        # Every row is in the main log at level info.
        expected = ["[T] [KESH_file_logger] [info] " + row
                    for row in self.ZARN_ABOUT.splitlines()[2:]]
        self.assertEqual(self.log_lines(), expected)

    def test_about_on_a_single_band_reader(self):
        self.assertOutcome(self.run_tool("-about", sim="singleband"), self.SINGLEBAND_ABOUT)

    # Every command that works on a reader, with a location where it takes one.
    READER_COMMANDS = (
        ["-about"], ["-reset"], ["-s", "-displayhwg"],
        ["-s", "-savehwg", "-f", "[new.hwg+]"], ["-s", "-loadhwg", "-f", "[missing.hwg+]"],
        ["-s", "-loadblehwg", "-f", "[missing.hwg+]"], ["-i", "-loadini", "-f", "[missing.ini]"],
    )

    def test_refused_readers(self):
        for sim, code in (("legacy", 4), ("zarn,zarn", 6), ("singleband,zarn", 6), (None, 2)):
            for args in self.READER_COMMANDS:
                with self.subTest(sim=sim, args=args):
                    self.assertError(self.run_tool(*args, sim=sim), code)

    def test_supported_usb_readers_pass_the_reader_checks_for_every_command(self):
        # The reader checks (one reader, a supported kind, on USB) let every
        # command go on to its own work: none ends in 2, 4 or 6.
        for sim in ("zarn", "singleband"):
            for args in self.READER_COMMANDS:
                with self.subTest(sim=sim, args=args):
                    run = self.run_tool(*args, sim=sim)
                    for code in (2, 4, 6):
                        self.assertNotIn("%d:- %s" % (code, MESSAGES[code]), run.out)
                    self.assertEqual(run.status, 0)

    def test_reset_prints_its_success_line_once(self):
        for sim in ("zarn", "singleband"):
            with self.subTest(sim=sim):
                self.assertOutcome(self.run_tool("-reset", sim=sim), SUCCESS)

    def test_progress_on_a_terminal_only_and_never_on_standard_output(self):
        # The steps that take seconds on a real reader say what the tool waits
        # for, on standard error, when that is a terminal; standard output is
        # the same either way, and standard error to a pipe stays empty.
        self.save_config()
        cases = (
            # A multi-configuration reader is reset, read and written back.
            (["-reset"], ["KeshTool: resetting the reader... done",
                          "KeshTool: writing the configuration to the reader... done"]),
            (["-s", "-loadhwg", "-f", "[saved.hwg+]"],
             ["KeshTool: writing the configuration to the reader... done"]),
            (["-about"], []),
        )
        for args, lines in cases:
            with self.subTest(args=args):
                piped = self.run_tool(*args)
                self.assertEqual(piped.err, "")
                master, slave = pty.openpty()
                try:
                    completed = subprocess.run(
                        [TOOL] + args, cwd=self.dir, env=self.env("zarn", True, None),
                        stdout=subprocess.PIPE, stderr=slave, timeout=120)
                    os.close(slave)
                    slave = -1
                    terminal = b""
                    while True:
                        try:
                            chunk = os.read(master, 4096)
                        except OSError:  # the terminal side is closed: all read
                            break
                        if not chunk:
                            break
                        terminal += chunk
                finally:
                    if slave >= 0:
                        os.close(slave)
                    os.close(master)
                self.assertEqual(timeless(completed.stdout.decode("latin-1")), piped.out)
                self.assertEqual(terminal.decode("latin-1").splitlines(), lines)

    def test_ini_load_refused_on_a_single_band_reader(self):
        write_bytes(self.path("good.ini"), ini_file([([1, 2, 4, 0], [0xAA, 0xBB, 0xCC, 0xDD])]))
        for location in ("[good.ini]", "[missing.ini]"):
            with self.subTest(location=location):
                self.assertError(self.run_tool("-i", "-loadini", "-f", location, sim="singleband"), 307)


class Logging(ToolCase):
    DEBUG_LINES = [
        "[T] [Debug_KESH_file_logger] [debug] ZARN reader has successfully connected",
        "[T] [Debug_KESH_file_logger] [debug] The main command is secure",
        "[T] [Debug_KESH_file_logger] [debug] The entered subcommand is displayhwg",
        "[T] [Debug_KESH_file_logger] [debug] Command has successfully parsed..",
    ]

    def test_debug_file_only_with_kesh_logging(self):
        run = self.run_tool("-s", "-displayhwg", env={"KESH_LOGGING": ""})
        self.assertTrue(run.out.endswith(SUCCESS))
        self.assertEqual(self.log_lines("DebugKESHLogs.log"), self.DEBUG_LINES)
        self.assertEqual(self.log_lines(), ["[T] [KESH_file_logger] [info] Your operation is successfully executed"])

        other = os.path.join(self.root, "other")
        os.mkdir(other)
        self.run_tool("-s", "-displayhwg", cwd=other)
        self.assertTrue(os.path.exists(os.path.join(other, "logs", "KESHLogs.log")))
        self.assertFalse(os.path.exists(os.path.join(other, "logs", "DebugKESHLogs.log")))

    def test_runs_append_and_errors_are_logged_without_the_hint(self):
        self.run_tool("-about", sim=None)
        self.run_tool("-bogus", sim=None)
        self.assertEqual(self.log_lines(), [
            "[T] [KESH_file_logger] [error] 2:- Reader Not Connected",
            "[T] [KESH_file_logger] [error] 1:- The entered main command is wrong",
        ])

    def expected_outputs(self):
        """Output of a few runs in a working directory where logging works."""
        return {
            "help": self.run_tool("-help").out,
            "about": self.run_tool("-about").out,
            "error": self.run_tool("-about", sim="legacy").out,
            "display": self.run_tool("-s", "-displayhwg").out,
        }

    def outputs(self, **kwargs):
        return {
            "help": self.run_tool("-help", **kwargs).out,
            "about": self.run_tool("-about", **kwargs).out,
            "error": self.run_tool("-about", sim="legacy", **kwargs).out,
        }

    def test_blocked_log_folder_leaves_console_output_unchanged(self):
        expected = self.expected_outputs()
        blocked = os.path.join(self.root, "blocked")
        os.mkdir(blocked)
        write_bytes(os.path.join(blocked, "logs"), b"a file, not a folder")
        got = self.outputs(cwd=blocked, env={"KESH_LOGGING": "1"})
        got["display"] = self.run_tool("-s", "-displayhwg", cwd=blocked).out
        self.assertEqual(got, expected)
        self.assertEqual(read_text(os.path.join(blocked, "logs")), "a file, not a folder")
        self.assertEqual(sorted(os.listdir(blocked)), ["logs"])

    def test_working_directory_that_takes_no_files(self):
        expected = self.expected_outputs()
        gone = os.path.join(self.root, "gone")
        os.mkdir(gone)
        # The shell enters the folder and removes it: nothing can be created
        # in it any more, whoever runs the tool.
        prefix = 'rmdir "$PWD"'
        got = {}
        for name, args, sim in (("help", ["-help"], "zarn"), ("about", ["-about"], "zarn"),
                                ("error", ["-about"], "legacy")):
            os.makedirs(gone, exist_ok=True)
            got[name] = self.run_tool(*args, sim=sim, cwd=gone, shell_prefix=prefix).out
        expected.pop("display")
        self.assertEqual(got, expected)
        # The display command cannot make its template file there.
        os.makedirs(gone, exist_ok=True)
        run = self.run_tool("-s", "-displayhwg", cwd=gone, shell_prefix=prefix)
        self.assertError(run, 99)

    def test_log_files_that_are_fifos_are_never_waited_on(self):
        # Nobody reads the FIFOs: opening them for writing as files would
        # wait for ever. The tool stays on the console, as for a folder that
        # takes no files.
        expected = self.expected_outputs()
        expected.pop("display")
        fifos = os.path.join(self.root, "fifos")
        os.makedirs(os.path.join(fifos, "logs"))
        for name in ("KESHLogs.log", "DebugKESHLogs.log"):
            os.mkfifo(os.path.join(fifos, "logs", name))
        got = self.outputs(cwd=fifos, env={"KESH_LOGGING": "1"})
        self.assertEqual(got, expected)
        for name in ("KESHLogs.log", "DebugKESHLogs.log"):
            self.assertTrue(stat.S_ISFIFO(os.lstat(os.path.join(fifos, "logs", name)).st_mode))

    @unittest.skipIf(os.geteuid() == 0, "a read-only folder is writable for root")
    def test_read_only_working_directory(self):
        expected = self.expected_outputs()
        ro = os.path.join(self.root, "readonly")
        os.mkdir(ro)
        os.chmod(ro, 0o555)
        got = self.outputs(cwd=ro)
        expected.pop("display")
        self.assertEqual(got, expected)
        self.assertError(self.run_tool("-s", "-displayhwg", cwd=ro), 99)
        self.assertEqual(os.listdir(ro), [])


class SecureFiles(ToolCase):
    def test_save_then_load(self):
        saved = self.save_config()
        text = read_text(saved)
        self.assertIn(CONFIG_MARKER, text)
        self.assertRegex(text, r"iEndOfHwgFile = [0-9A-F]{8}$")
        self.assertOutcome(self.run_tool("-s", "-loadhwg", "-f", "[saved.hwg+]"), SUCCESS)
        # A save never replaces a file.
        self.assertError(self.run_tool("-s", "-savehwg", "-f", "[saved.hwg+]"), 100)
        self.assertEqual(read_text(saved), text)

    def test_location_with_blanks(self):
        os.mkdir(self.path("My Config Files"))
        run = self.run_tool("-s", "-SaveHwg", "-F", "[My", "Config", "Files/a", "b.HWG+]", "ignored")
        self.assertOutcome(run, SUCCESS)
        self.assertTrue(os.path.isfile(self.path("My Config Files", "a b.HWG+")))
        run = self.run_tool("-s", "-loadhwg", "-f", "[My", "Config", "Files/a", "b.HWG+]")
        self.assertOutcome(run, SUCCESS)

    def test_tampered_copy_is_refused(self):
        text = read_text(self.save_config())
        protected = text[:text.index(CONFIG_MARKER)]
        # One character of the protected text changed.
        position = protected.index("= ", protected.index("iLeadParityBitCnt")) + 2
        changed = protected[:position] + ("2" if protected[position] != "2" else "3") + text[position + 1:]
        write_bytes(self.path("tampered.hwg+"), changed.encode("latin-1"))
        self.assertError(self.run_tool("-s", "-loadhwg", "-f", "[tampered.hwg+]"), 11)
        # A plain template without its trailer is refused the same way.
        write_bytes(self.path("plain.hwg+"), protected.encode("latin-1"))
        self.assertError(self.run_tool("-s", "-loadhwg", "-f", "[plain.hwg+]"), 11)

    def test_display_prints_the_template_and_leaves_no_file(self):
        text = read_text(self.save_config())
        write_bytes(self.path("temporaryHwgFile.hwg"), b"the user's own file")
        run = self.run_tool("-s", "-displayhwg", "-f", "[ignored.hwg+]")
        self.assertEqual(run.status, 0)
        self.assertTrue(run.out.endswith(SUCCESS), run.out[-200:])
        template = run.out[:-len(SUCCESS)]
        self.assertTrue(template.startswith("/--- kaVeno and OEM Reader Configuration Template File ---"))
        # The protected text of a saved file is that very template.
        self.assertEqual(template, text[:text.index(CONFIG_MARKER)])
        self.assertEqual(sorted(os.listdir(self.dir)), ["logs", "saved.hwg+", "temporaryHwgFile.hwg"])
        self.assertEqual(read_text(self.path("temporaryHwgFile.hwg")), "the user's own file")

    def test_display_into_output_that_closes_early(self):
        # Standard output is a pipe whose reading end is already closed, as in
        # "KeshTool -s -displayhwg | true": writing fails, the run ends as
        # usual and leaves no folder or file behind.
        reading, writing = os.pipe()
        os.close(reading)
        try:
            completed = subprocess.run([TOOL, "-s", "-displayhwg"], cwd=self.dir,
                                       env=self.env("zarn", True, None), stdout=writing,
                                       stderr=subprocess.PIPE, timeout=120)
        finally:
            os.close(writing)
        self.assertEqual(completed.returncode, 0)
        self.assertEqual(os.listdir(self.dir), ["logs"])

    def test_locations_that_are_no_regular_file(self):
        # A FIFO without a writer, a device and a folder count as files that do
        # not open: refused at once, never waited on.
        os.mkfifo(self.path("pipe.hwg+"))
        os.symlink("/dev/zero", self.path("zero.hwg+"))
        os.mkdir(self.path("folder.hwg+"))
        for name in ("pipe.hwg+", "zero.hwg+", "folder.hwg+"):
            for sub in ("-loadhwg", "-loadblehwg"):
                with self.subTest(name=name, sub=sub):
                    self.assertError(self.run_tool("-s", sub, "-f", "[%s]" % name), 103)

    def test_display_on_a_single_band_reader(self):
        run = self.run_tool("-s", "-displayhwg", sim="singleband")
        self.assertTrue(run.out.startswith("/--- kaVeno and OEM Reader Configuration Template File ---"))
        self.assertTrue(run.out.endswith(SUCCESS))
        self.assertEqual(os.listdir(self.dir), ["logs"])


class BleFiles(ToolCase):
    def save_ble(self, kind, name):
        path = self.path(name)
        completed = subprocess.run([BLE_WRITER, kind, path], cwd=self.dir,
                                   env=self.env("zarn", True, None),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(completed.returncode, 0, completed.stderr.decode("latin-1"))
        return path

    def test_ble_data_and_key_files_load(self):
        data = self.save_ble("data", "ble data.hwg+")
        key = self.save_ble("key", "key.hwg+")
        self.assertIn("BEGIN sFldBleData1", read_text(data).splitlines()[8])
        self.assertIn("BEGIN sFldBleData2", read_text(key).splitlines()[8])
        self.assertOutcome(self.run_tool("-s", "-loadblehwg", "-f", "[ble", "data.hwg+]"), SUCCESS)
        self.assertOutcome(self.run_tool("-s", "-LOADBLEHWG", "-f", "[key.hwg+]"), SUCCESS)

    def test_wrong_kinds_are_refused(self):
        self.save_ble("data", "data.hwg+")
        self.save_ble("key", "key.hwg+")
        self.save_config("config.hwg+")
        self.assertError(self.run_tool("-s", "-loadhwg", "-f", "[data.hwg+]"), 308)
        self.assertError(self.run_tool("-s", "-loadhwg", "-f", "[key.hwg+]"), 308)
        self.assertError(self.run_tool("-s", "-loadblehwg", "-f", "[config.hwg+]"), 308)

    def test_tampered_ble_file_reports_secure_api_failed(self):
        text = read_text(self.save_ble("data", "data.hwg+"))
        lines = text.split("\n")
        row = next(i for i, line in enumerate(lines) if re.match(r"^[0-9A-F]{2}(\.[0-9A-F]{2}){7}$", line))
        lines[row] = ("01" if not lines[row].startswith("01") else "02") + lines[row][2:]
        write_bytes(self.path("tampered.hwg+"), "\n".join(lines).encode("latin-1"))
        self.assertError(self.run_tool("-s", "-loadblehwg", "-f", "[tampered.hwg+]"), 105)


class IniFiles(ToolCase):
    BLOBS = [([0x01, 0x02, 4, 0x00], [0xAA, 0xBB, 0xCC, 0xDD]),
             ([0x01, 0x03, 6, 0x01], [1, 2, 3, 4, 5, 6])]

    def test_generated_ini_file_loads(self):
        write_bytes(self.path("blobs.ini"), ini_file(self.BLOBS))
        self.assertOutcome(self.run_tool("-i", "-loadini", "-f", "[blobs.ini]"), SUCCESS)
        write_bytes(self.path("ONE.INI"), ini_file(self.BLOBS[:1]))
        self.assertOutcome(self.run_tool("-I", "-LoadIni", "-F", "[ONE.INI]"), SUCCESS)

    def test_tampered_ini_file(self):
        good = ini_file(self.BLOBS)
        write_bytes(self.path("tampered.ini"), good.replace(b"AA BB", b"AA BC"))
        self.assertError(self.run_tool("-i", "-loadini", "-f", "[tampered.ini]"), 11)
        write_bytes(self.path("lf.ini"), ini_file(self.BLOBS, line_end=b"\n"))
        self.assertError(self.run_tool("-i", "-loadini", "-f", "[lf.ini]"), 11)

    def test_locations_that_are_no_regular_file(self):
        os.mkfifo(self.path("pipe.ini"))
        os.symlink("/dev/zero", self.path("zero.ini"))
        os.mkdir(self.path("folder.ini"))
        for name in ("pipe.ini", "zero.ini", "folder.ini"):
            with self.subTest(name=name):
                self.assertError(self.run_tool("-i", "-loadini", "-f", "[%s]" % name), 303)

    def test_ini_file_that_cannot_be_loaded(self):
        body = b"[Blob1]\r\nhdr=01 02 04 00\r\nnodata=AA\r\n"
        crc = zlib.crc32(body) & 0xFFFFFFFF
        write_bytes(self.path("broken.ini"), body + b"[EOF]\r\niEndOfIniFile=%08X\r\n" % crc)
        self.assertError(self.run_tool("-i", "-loadini", "-f", "[broken.ini]"), 305)


class Interrupts(ToolCase):
    """SIGINT or SIGTERM while a save or display is under way: the run ends as
    the signal would end it, and no temporary file or folder stays."""

    TEMPORARY = (".KeshToolSave.", "KeshToolDisplay.", ".kv")

    def temporaries(self):
        return [n for n in os.listdir(self.dir) if n.startswith(self.TEMPORARY)]

    def interrupt_while_temporary(self, args, signal_number):
        """Starts the tool, sends the signal once a temporary entry exists.
        True when the signal ended the run."""
        process = subprocess.Popen([TOOL] + args, cwd=self.dir, env=self.env("zarn", True, None),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        sent = False
        try:
            # Bounded by the tool's own run, which ends by itself.
            while process.poll() is None:
                if self.temporaries():
                    process.send_signal(signal_number)
                    sent = True
                    break
            status = process.wait(timeout=120)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        if not sent:
            return False
        # 0 only when the run had ended just before the signal reached it.
        self.assertIn(status, (-signal_number, 0), "the run ends as the signal would")
        return status == -signal_number

    def check(self, args, target=None):
        interrupted = 0
        for signal_number in (signal.SIGINT, signal.SIGTERM):
            for attempt in range(3):
                with self.subTest(signal=signal_number, attempt=attempt):
                    if self.interrupt_while_temporary(args, signal_number):
                        interrupted += 1
                    self.assertEqual(self.temporaries(), [])
                    if target is not None and os.path.exists(self.path(target)):
                        # A save that completed before the signal took effect
                        # is whole.
                        self.assertRegex(read_text(self.path(target)),
                                         r"iEndOfHwgFile = [0-9A-F]{8}$")
                        os.unlink(self.path(target))
        self.assertGreater(interrupted, 0, "no run was ended by a signal")

    def test_interrupted_save(self):
        self.check(["-s", "-savehwg", "-f", "[saved.hwg+]"], target="saved.hwg+")

    def test_interrupted_display(self):
        self.check(["-s", "-displayhwg"])


def main():
    global TOOL, BLE_WRITER
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--ble-writer", required=True)
    known, rest = parser.parse_known_args()
    TOOL = os.path.abspath(known.tool)
    BLE_WRITER = os.path.abspath(known.ble_writer)
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
