#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs a test program for CTest, for the entries that split it in two.

  run_cases.py skip gtest|qtest PROGRAM [ARGS...]
      Runs PROGRAM ARGS. A run that ended well but skipped a case exits 77,
      the entry's SKIP_RETURN_CODE, so CTest shows it as skipped; every other
      run keeps its own exit status. CTest's SKIP_REGULAR_EXPRESSION cannot be
      used here: it marks a test skipped when the output matches even when
      the test failed. VESTREL_REAL_FIXTURES, when not set, is the real
      playlists folder next to the project; VESTREL_REFRESH_FIXTURES the
      real refresh pairs' folder there.

  run_cases.py without FUNCTION[,FUNCTION...] PROGRAM
      Runs every test function of the Qt Test PROGRAM but the named ones
      (Qt Test can only be told which functions to run).
"""

import os
import re
import signal
import subprocess
import sys

SKIP_CODE = 77
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_REAL_FIXTURES = os.path.normpath(os.path.join(SOURCE_DIR, "..", "shared", "fixtures", "real"))
DEFAULT_REFRESH_FIXTURES = os.path.normpath(os.path.join(SOURCE_DIR, "..", "shared", "fixtures", "refresh"))

# What each framework prints for a skipped case, and for a case that started.
SKIPPED = {"gtest": re.compile(rb"^\[  SKIPPED \] "), "qtest": re.compile(rb"^SKIP   : ")}
STARTED = {"gtest": re.compile(rb"^\[ RUN      \] "), "qtest": re.compile(rb"^(PASS|FAIL!|SKIP|XFAIL|XPASS) *: ")}


def die(message):
    print(f"run_cases.py: {message}", file=sys.stderr, flush=True)
    sys.exit(2)


def exit_like(status):
    """Ends this process as the child ended, so that CTest sees a crash as one."""
    if status < 0:
        signal.signal(-status, signal.SIG_DFL)
        os.kill(os.getpid(), -status)
    sys.exit(status)


def run_streaming(argv, on_line):
    """Runs argv with its output (both streams) passed through line by line."""
    try:
        child = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    except OSError as e:
        die(f"cannot start {argv[0]}: {e}")
    out = sys.stdout.buffer
    for line in child.stdout:
        out.write(line)
        out.flush()
        on_line(line)
    return child.wait()


def skip(framework, argv):
    if framework not in SKIPPED:
        die(f"unknown framework {framework!r}")
    os.environ.setdefault("VESTREL_REAL_FIXTURES", DEFAULT_REAL_FIXTURES)
    os.environ.setdefault("VESTREL_REFRESH_FIXTURES", DEFAULT_REFRESH_FIXTURES)
    seen = {"skipped": [], "started": False}

    def on_line(line):
        if SKIPPED[framework].match(line):
            seen["skipped"].append(line.decode(errors="replace").rstrip())
        if STARTED[framework].match(line):
            seen["started"] = True

    status = run_streaming(argv, on_line)
    if status != 0:
        exit_like(status)
    if not seen["started"]:
        # A filter that matches nothing (a renamed case) must not pass quietly.
        die("no test case ran")
    if seen["skipped"]:
        print(f"run_cases.py: skipped ({len(seen['skipped'])} lines), "
              f"VESTREL_REAL_FIXTURES={os.environ['VESTREL_REAL_FIXTURES']}", flush=True)
        for line in seen["skipped"]:
            print(f"run_cases.py: {line}", flush=True)
        sys.exit(SKIP_CODE)
    sys.exit(0)


def without(names, program):
    excluded = [n for n in names.split(",") if n]
    # The listing is on standard output; Qt's own warnings go to standard error.
    listing = subprocess.run([program, "-functions"], stdout=subprocess.PIPE)
    if listing.returncode != 0:
        sys.stdout.buffer.write(listing.stdout)
        exit_like(listing.returncode)
    functions = [l.strip().removesuffix(b"()").decode() for l in listing.stdout.splitlines() if l.strip()]
    missing = [n for n in excluded if n not in functions]
    if missing:
        die(f"{', '.join(missing)}: no such test function in {program}")
    rest = [f for f in functions if f not in excluded]
    if not rest:
        die(f"{program} has no other test functions")
    exit_like(run_streaming([program, *rest], lambda line: None))


def main(args):
    if len(args) >= 3 and args[0] == "skip":
        skip(args[1], args[2:])
    elif len(args) == 3 and args[0] == "without":
        without(args[1], args[2])
    else:
        die("usage: run_cases.py skip gtest|qtest PROGRAM [ARGS...] | without FUNCTIONS PROGRAM")


if __name__ == "__main__":
    main(sys.argv[1:])
