#!/usr/bin/env python3
"""The wrapper's own cost: CPU time of one configuration read of a simulated
zarn reader (four configurations) through kaveno against the same calls made
from C, and the start-up of python3 -m kaveno info.

    python3 python/bench/config_read.py [BUILD_FOLDER] [READS]

Compiles config_read.c with cc against BUILD_FOLDER's library (default build/).
"""
from __future__ import annotations

import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent


def python_read(reads: int, decode: bool) -> float:
    """CPU microseconds per Reader.read_config() (run in a child of its own); with
    decode, every configuration is also turned into plain dicts (as_dict)."""
    body = "[c.as_dict() for c in reader.read_config()]" if decode else "reader.read_config()"
    code = f"""
import resource, kaveno
def cpu():
    u = resource.getrusage(resource.RUSAGE_SELF)
    return u.ru_utime + u.ru_stime
with kaveno.open() as site:
    reader = site[0]
    {body}
    start = cpu()
    for _ in range({reads}):
        {body}
    print((cpu() - start) / {reads} * 1e6)
"""
    out = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True, text=True,
                         env={**os.environ, "PYTHONPATH": str(HERE.parent)}).stdout
    return float(out)


def main() -> None:
    build = (Path(sys.argv[1]) if len(sys.argv) > 1 else REPO / "build").resolve()
    reads = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    library = build / "sdk" / "libkaVenoAPI.so.7"
    os.environ.update(KAVENO_LIBRARY=str(library), KAVENO_SIM="zarn")
    with tempfile.TemporaryDirectory() as work:
        os.environ["KAVENO_SIM_STATE"] = f"{work}/state"
        program = f"{work}/config_read"
        subprocess.run(["cc", "-O2", "-I", str(REPO / "sdk" / "include"), str(HERE / "config_read.c"),
                        "-o", program, "-L", str(library.parent), "-lkaVenoAPI",
                        f"-Wl,-rpath,{library.parent}"], check=True)
        # Runs alternate, so a neighbour's load falls on all three alike; the
        # minimum is the figure least disturbed by it.
        runs: dict[str, list[float]] = {"C": [], "Python read_config()": [],
                                         "Python + as_dict() each": []}
        for _ in range(7):
            runs["C"].append(float(subprocess.run([program, str(reads)], check=True,
                                                  capture_output=True, text=True).stdout))
            runs["Python read_config()"].append(python_read(reads, False))
            runs["Python + as_dict() each"].append(python_read(reads, True))
        c_min = min(runs["C"])
        print(f"configuration read, CPU per read (7 alternating runs of {reads} reads; min, median):")
        for name, values in runs.items():
            ratio = "" if name == "C" else f"   ratio {min(values) / c_min:.3f} (min)"
            print(f"  {name:24} {min(values):7.1f} us {statistics.median(values):7.1f} us{ratio}")

        wall, cpu = [], []
        for _ in range(10):
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            start = time.perf_counter()
            done = subprocess.run([sys.executable, "-m", "kaveno", "info", "--json"],
                                  capture_output=True, text=True, cwd=work,
                                  env={**os.environ, "PYTHONPATH": str(HERE.parent)})
            if done.returncode != 0:
                raise SystemExit(f"python3 -m kaveno info failed: {done.stderr}")
            wall.append(time.perf_counter() - start)
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            cpu.append(after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime)
        print(f"python3 -m kaveno info --json (10 runs): wall median {statistics.median(wall) * 1e3:.0f} ms,"
              f" min {min(wall) * 1e3:.0f} ms; CPU median {statistics.median(cpu) * 1e3:.0f} ms")


if __name__ == "__main__":
    main()
