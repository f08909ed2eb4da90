"""Times the fleet playbook (tests/playbooks/config.yml) over 1, 4 and 16 local hosts.

    python3 ansible/tests/fleet_timing.py [--forks 4] [--hosts 1,4,16] [--repeat 3]

Each host has its own simulated zarn reader. For every fleet size it times a
first run (every reader written from the protected file) and a second run
(nothing to write), and prints the wall time per run and per host. It then
runs the module once outside Ansible under strace, to split its time into the
library's pauses (the sleeps the reader protocol asks for) and the rest.
Uses the built library (KAVENO_LIBRARY, default build/sdk/libkaVenoAPI.so.7).
"""
from __future__ import annotations

import argparse
import json
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import test_fleet as fleet_tests  # noqa: E402  (the tests' fixtures, used as plain functions)


def environment(work: Path) -> dict[str, str]:
    generator = fleet_tests.env.__wrapped__  # type: ignore[attr-defined]
    return generator(work)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--forks", type=int, default=4)
    parser.add_argument("--hosts", default="1,4,16")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()

    print("| hosts | forks | first run (s) | per host (s) | second run (s) | per host (s) |")
    print("|---|---|---|---|---|---|")
    for count in (int(n) for n in args.hosts.split(",")):
        firsts, seconds = [], []
        for _ in range(args.repeat):
            with tempfile.TemporaryDirectory() as folder:
                work = Path(folder)
                env = environment(work)
                inventory = fleet_tests.fleet(work, ["zarn"] * count)
                src, _ = fleet_tests.protected_file(env, work)
                for times in (firsts, seconds):
                    start = time.perf_counter()
                    run = fleet_tests.play(env, inventory, "config.yml", forks=args.forks,
                                           kaveno_src=str(src))
                    times.append(time.perf_counter() - start)
                    assert run.status == 0, run.output
        first, second = statistics.median(firsts), statistics.median(seconds)
        print(f"| {count} | {args.forks} | {first:.2f} | {first / count:.3f} | {second:.2f} "
              f"| {second / count:.3f} |")

    # One module run outside Ansible: its wall time, and the library's sleeps in it.
    with tempfile.TemporaryDirectory() as folder:
        work = Path(folder)
        env = environment(work)
        src, _ = fleet_tests.protected_file(env, work)
        module = fleet_tests.COLLECTION / "plugins" / "modules" / "reader_config.py"
        arguments = work / "args.json"
        arguments.write_text(json.dumps({"ANSIBLE_MODULE_ARGS": {"src": str(src)}}))
        run_env = {**env, "KAVENO_SIM": "zarn", "KAVENO_SIM_STATE": str(work / "reader.state"),
                   "PYTHONPATH": f"{env['PYTHONPATH']}:{work / 'collections'}"}
        for label in ("write", "no change"):
            start = time.perf_counter()
            done = subprocess.run([sys.executable, str(module), str(arguments)], env=run_env,
                                  capture_output=True, text=True, cwd=work)
            wall = time.perf_counter() - start
            assert '"failed"' not in done.stdout, done.stdout + done.stderr
            paused = 0.0
            if shutil.which("strace"):
                (work / "reader.state").unlink()
                if label == "no change":
                    subprocess.run([sys.executable, str(module), str(arguments)], env=run_env,
                                   capture_output=True, cwd=work)
                traced = subprocess.run(
                    ["strace", "-f", "-T", "-e", "trace=nanosleep,clock_nanosleep", "-o",
                     str(work / "trace"), sys.executable, str(module), str(arguments)],
                    env=run_env, capture_output=True, text=True, cwd=work)
                assert traced.returncode == 0, traced.stderr
                paused = sum(float(t) for t in re.findall(r"<([\d.]+)>$",
                                                           (work / "trace").read_text(), re.M))
            print(f"module alone, {label}: {wall:.3f} s wall, of which library pauses "
                  f"{paused:.3f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
