#!/usr/bin/env python3
"""Resident memory of the real window's page process over an evening of games.

Starts quorvane-automation through WebKitGTK's WebDriver, as the window test
does (tests/e2e/window_e2e.py, whose helpers it uses), then plays GAMES
matches one after the other: each a 3v3 with ACTIONS kept actions (30,000
make a "new-game" payload of about 9 MB), each with a match id of its own.
After each game has its row in the table it waits SETTLE seconds and reads
the resident memory (VmRSS, and RssAnon: the heap's part of it) of the
program's WebKitWebProcess.

Usage, from the repository, after building quorvane-automation and
e2e_make_game_files:

  xvfb-run -a -s "-screen 0 1280x1024x24" python3 app/bench/window_memory.py \\
      --program build-web/app/quorvane-automation \\
      --make-files build-web/app/e2e_make_game_files [--games 20] [--actions 30000]

It uses the league stand-in's fixed port, so it cannot run beside window_e2e.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

# The window test's helpers; no bytecode cache beside the test.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from window_e2e import Failure, ProgramWindow, ReportServer, wait_until  # noqa: E402

# The program's debounce is 5 s; a 9 MB game also takes its time to upload,
# reach the page and be drawn.
GAME_WAIT = 120.0


def log(message):
    print(f"[window_memory] {message}", flush=True)


def children(pid):
    """Every process below `pid`, by the parent links in /proc."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                # The command name is in parentheses and may hold spaces.
                fields = f.read().rsplit(")", 1)[1].split()
            parents[int(entry)] = int(fields[1])
        except (OSError, IndexError, ValueError):
            continue
    found, todo = [], [pid]
    while todo:
        parent = todo.pop()
        for child, p in parents.items():
            if p == parent:
                found.append(child)
                todo.append(child)
    return found


def web_process(program_pid):
    for pid in children(program_pid):
        try:
            with open(f"/proc/{pid}/comm") as f:
                if f.read().strip().startswith("WebKitWebProces"):
                    return pid
        except OSError:
            continue
    return None


def memory_kib(pid):
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "RssAnon"):
                values[key] = int(rest.split()[0])
    return values


def run(args, work):
    home = os.path.join(work, "home")
    documents = os.path.join(home, "Documents")
    os.makedirs(os.path.join(home, ".config"))

    def write_game(number):
        subprocess.run(
            [args.make_files, documents, "--3v3", "--actions", str(args.actions),
             "--match-id", str(args.first_id + number)],
            check=True, capture_output=True, timeout=120)

    write_game(0)  # the files the program finds at start; it does not report them
    server = None
    try:
        server = ReportServer(args.report_port)
        with ProgramWindow(args.program, args.driver, work, home) as window:
            wd = window.wd
            program = window.program_pid()
            page = wait_until("the WebKitWebProcess", 10, lambda: web_process(program))
            time.sleep(args.settle)
            figures = [("page up", memory_kib(page))]
            log(f"WebKitWebProcess {page}: {figures[0][1]}")

            rows = "return document.querySelectorAll('tr.element-row').length;"
            for number in range(1, args.games + 1):
                write_game(number)
                wait_until(f"row {number}", GAME_WAIT, lambda: wd.script(rows) >= number)
                time.sleep(args.settle)
                figures.append((f"after game {number}", memory_kib(page)))
                log(f"{figures[-1][0]}: {figures[-1][1]}")

        base = figures[0][1]["VmRSS"]
        print("\nWebKitWebProcess resident memory (MiB)")
        print(f"{'':16} {'VmRSS':>8} {'RssAnon':>8} {'+VmRSS':>8}")
        for label, values in figures:
            print(f"{label:16} {values['VmRSS'] / 1024:8.1f} {values['RssAnon'] / 1024:8.1f} "
                  f"{(values['VmRSS'] - base) / 1024:8.1f}")
        first = figures[1][1]["VmRSS"]
        last = figures[-1][1]["VmRSS"]
        if args.games > 1:
            print(f"per game after the first: {(last - first) / 1024 / (args.games - 1):.2f} MiB")
        print(f"reports received: {len(server.recorded())}")
    finally:
        if server is not None:
            server.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--make-files", required=True)
    parser.add_argument("--driver", default="/usr/bin/WebKitWebDriver")
    parser.add_argument("--report-port", type=int, default=38917)
    parser.add_argument("--games", type=int, default=20)
    parser.add_argument("--actions", type=int, default=30000)
    parser.add_argument("--first-id", type=int, default=48200000)
    parser.add_argument("--settle", type=float, default=5.0,
                        help="seconds to wait before each reading")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        log("no DISPLAY: run under xvfb-run -a")
        return 1
    work = tempfile.mkdtemp(prefix="quorvane-memory-")
    try:
        run(args, work)
    except (Failure, subprocess.SubprocessError, OSError, ValueError) as e:
        log(f"FAILED: {e}")
        log_path = os.path.join(work, "program.log")
        if os.path.exists(log_path):
            with open(log_path, errors="replace") as f:
                log("program output:\n" + f.read()[-3000:])
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
