#!/usr/bin/env python3
"""Process time of the batch tool's short runs.

Runs each command many times and prints the median CPU time (user + system,
the kernel's own accounting of the finished child) per run, with a trivial
C++ program's figure as the machine's floor when a compiler is at hand.

Usage: bench/cli_startup.py [PATH_TO_SRCCALC_CLI] [--runs N]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import tempfile


def cpu_ms(command, runs, cwd):
    """Median CPU milliseconds of `runs` runs of `command`."""
    times = []
    # posix_spawn (a vfork): the child's time is the command's alone, not
    # also a copy of this interpreter's.
    actions = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
               (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]
    here = os.getcwd()
    os.chdir(cwd)
    try:
        for _ in range(runs):
            pid = os.posix_spawn(command[0], command, os.environ, file_actions=actions)
            _, _, usage = os.wait4(pid, 0)
            times.append((usage.ru_utime + usage.ru_stime) * 1e3)
    finally:
        os.chdir(here)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("cli", nargs="?", default="build/release/cli/srccalc-cli")
    parser.add_argument("--runs", type=int, default=100)
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)
    with tempfile.TemporaryDirectory() as folder:
        cases = [
            ("--version", [cli, "--version"]),
            ("one point, summary", [cli]),
            ("one point, JSON", [cli, "--json"]),
            ("one point, JSON and table", [cli, "--json", "--table", "t.txt"]),
            ("one point, PNG picture", [cli, "--png", "p.png"]),
        ]
        compiler = shutil.which("g++")
        if compiler:
            source = os.path.join(folder, "floor.cpp")
            with open(source, "w", encoding="ascii") as f:
                f.write('#include <iostream>\nint main() { std::cout << "x\\n"; }\n')
            floor = os.path.join(folder, "floor")
            subprocess.run([compiler, "-O2", source, "-o", floor], check=True)
            cases.insert(0, ("floor: a C++ hello world", [floor]))
        for name, command in cases:
            print(f"{name:28s} {cpu_ms(command, args.runs, folder):7.2f} ms")


if __name__ == "__main__":
    main()
