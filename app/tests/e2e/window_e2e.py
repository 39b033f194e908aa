#!/usr/bin/env python3
"""The real window end to end.

Starts quorvane-automation through WebKitGTK's WebDriver with a home folder of
its own (its Documents folder holds the game's log and replay), writes the
replay once the page is up, and waits for the match's row in the table. A
loopback server stands in for the league and answers every report with
{"response":"ok"}. Checks the report that arrived, the replay's copy beside
temp.rec and every cell of the row (each on one line), and saves a
screenshot of the window.
Then plays a 3v3 match with league names (one of 31 characters, one with
spaces), checks the table's layout with the page's own layout rules
(web/e2e/layout-check.mjs) at the window's 800 px, where it must fit without
sideways scrolling, and at 1280 and 1900 px, where every name must be shown
whole, and saves a screenshot at each size.
Then the page in this engine with names in several scripts and with 200
rows: games sent to it as the shell sends one (window.__quorvane_dispatch),
laid out by the same rules, and the time one more game and a resize take
with 200 rows (logged, not checked). Last, the page loaded anew with the
page tests' three games, by the same rules at 899 px, where a map name's
line gets a 64th of a pixel less than it needs.

With --sweep, it plays no match: for each name set of the page tests, the
page is loaded anew with the page tests' three games, and the layout rules
are run at every width of the sweep (web/e2e/sweep.mjs does the same in
Chromium); a check to run by hand, not part of the test.

Standard library only. Run it under a display (xvfb-run -a).
"""

import argparse
import base64
import functools
import http.server
import json
import os
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

# Upper bounds for waits, never timing checks.
DRIVER_START_WAIT = 20.0
PAGE_WAIT = 60.0
# The program's debounce is 5 s; the row appears 5 to 6.25 s after the write,
# plus the page's rendering.
ROW_WAIT = 30.0
HTTP_TIMEOUT = 30.0

# The key of an element reference in WebDriver's answers and arguments.
ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"


class Failure(Exception):
    pass


def log(message):
    print(f"[window_e2e] {message}", flush=True)


# --- the league stand-in ------------------------------------------------------


class ReportServer:
    """Answers every POST with {"response":"ok"} and records it."""

    def __init__(self, port):
        self.requests = []
        self.lock = threading.Lock()
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length > 0 else b""
                with outer.lock:
                    outer.requests.append(
                        {"path": self.path, "headers": dict(self.headers.items()), "body": body}
                    )
                answer = b'{"response":"ok"}'
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(answer)))
                self.end_headers()
                self.wfile.write(answer)

            def log_message(self, fmt, *args):
                log("report server: " + fmt % args)

        http.server.ThreadingHTTPServer.allow_reuse_address = True
        try:
            self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        except OSError as e:
            raise Failure(f"the report server could not listen on 127.0.0.1:{port}: {e}")
        self.server.daemon_threads = True
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def recorded(self):
        with self.lock:
            return list(self.requests)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


# --- WebDriver ----------------------------------------------------------------


class WebDriver:
    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def call(self, method, path, body=None, timeout=HTTP_TIMEOUT):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method)
        if data is not None:
            request.add_header("Content-Type", "application/json")
        try:
            with urllib.request.urlopen(request, timeout=timeout) as answer:
                return json.loads(answer.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            text = e.read().decode(errors="replace")
            raise Failure(f"WebDriver {method} {path}: HTTP {e.code}: {text[:500]}")

    def s(self, path):
        return f"/session/{self.session}{path}"

    def script(self, code, args=()):
        return self.call("POST", self.s("/execute/sync"), {"script": code, "args": list(args)})

    def find_all(self, css, within=None):
        prefix = self.s(f"/element/{within}") if within else self.s("")
        found = self.call("POST", prefix + "/elements", {"using": "css selector", "value": css})
        return [e[ELEMENT_KEY] for e in found]

    def text(self, element):
        # The element's innerText. WebKitWebDriver's own "Get Element Text"
        # leaves out text that sits directly in a table cell (it answers ""
        # for a <td> holding "48151623"), so the page's DOM is asked instead.
        return self.script("return arguments[0].innerText;", [{ELEMENT_KEY: element}])


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(what, timeout, probe, interval=0.25):
    """Calls probe() until it returns a true value; fails after `timeout` s."""
    deadline = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < deadline:
        try:
            value = probe()
            if value:
                return value
        except (Failure, OSError, ValueError) as e:
            last_error = e
        time.sleep(interval)
    last = f" (last: {last_error})" if last_error else ""
    raise Failure(f"{what}: not within {timeout:.0f} s{last}")


def end_group(process, name):
    """Ends a process started in a session of its own, and all it started."""
    if process is None or process.poll() is not None:
        return
    for sig, wait in ((signal.SIGTERM, 5), (signal.SIGKILL, 5)):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            return
        try:
            process.wait(timeout=wait)
            return
        except subprocess.TimeoutExpired:
            continue
    log(f"{name} (pid {process.pid}) did not end")


def end_pid(pid_file):
    """Ends the program by the pid its wrapper wrote, when it is still running."""
    try:
        with open(pid_file) as f:
            pid = int(f.read().strip())
    except (OSError, ValueError):
        return
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            return
        for _ in range(50):
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                return
            time.sleep(0.1)


# --- the test -----------------------------------------------------------------


class ProgramWindow:
    """quorvane-automation started by WebKitWebDriver with a home folder of
    its own (`home`, whose Documents folder holds the game's files), its page
    drawn and its watch in place. Ends the session, the program and the
    driver on leaving the `with` block. The program's output goes to
    `program_log`, the driver's to `driver_log`."""

    def __init__(self, program, driver, work, home):
        self.program = program
        self.driver = driver
        self.home = home
        self.program_log = os.path.join(work, "program.log")
        self.driver_log = os.path.join(work, "driver.log")
        self.pid_file = os.path.join(work, "program.pid")
        self.wrapper = os.path.join(work, "quorvane-window.sh")
        self.wd = None
        self._driver_process = None
        self._driver_output = None

    def program_pid(self):
        with open(self.pid_file) as f:
            return int(f.read().strip())

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _start(self):
        # WebKitWebDriver starts the binary it is given with the driver's own
        # environment: a wrapper gives the program its own home and a log file.
        with open(self.wrapper, "w") as f:
            f.write(
                "#!/bin/sh\n"
                f"export HOME={shlex.quote(self.home)}\n"
                f"export XDG_CONFIG_HOME={shlex.quote(os.path.join(self.home, '.config'))}\n"
                "unset XDG_DOCUMENTS_DIR\n"
                f"echo $$ > {shlex.quote(self.pid_file)}\n"
                f"exec {shlex.quote(self.program)} \"$@\" >> {shlex.quote(self.program_log)} 2>&1\n"
            )
        os.chmod(self.wrapper, 0o755)

        driver_port = free_port()
        self._driver_output = open(self.driver_log, "wb")
        self._driver_process = subprocess.Popen(
            [self.driver, f"--port={driver_port}", "--host=local"],
            stdout=self._driver_output,
            stderr=subprocess.STDOUT,
            start_new_session=True,
        )
        wd = self.wd = WebDriver(driver_port)
        wait_until(
            "WebKitWebDriver answering /status",
            DRIVER_START_WAIT,
            lambda: self._driver_process.poll() is None
            and wd.call("GET", "/status", timeout=2) is not None,
        )

        capabilities = {
            "capabilities": {
                "alwaysMatch": {
                    "webkitgtk:browserOptions": {"binary": self.wrapper, "args": ["--automation"]}
                }
            }
        }
        # One more try when the first start fails (a program that died at
        # start is ended before the second).
        for attempt in (1, 2):
            try:
                session = wd.call("POST", "/session", capabilities, timeout=PAGE_WAIT)
                break
            except (Failure, OSError) as e:
                if attempt == 2:
                    raise Failure(f"no WebDriver session: {e}")
                log(f"session start failed, trying again: {e}")
                end_pid(self.pid_file)
        wd.session = session["sessionId"]
        log(f"session {wd.session}, browser {session.get('capabilities', {}).get('browserName')}")

        # Without a built page the program shows its placeholder, which has
        # no table.
        wait_until(
            "the page's match table (was the page built into dist/quorvane?)",
            PAGE_WAIT,
            lambda: wd.script(
                "return document.readyState === 'complete' && !!document.querySelector('table');"
            ),
        )
        # The watcher sets up its watch at start-up on a thread of its own,
        # normally long before the page is drawn; it tells nobody when the
        # watch is in place, so a short pause covers a slow start.
        time.sleep(1.0)

    def __exit__(self, *exc):
        if self.wd is not None and self.wd.session is not None:
            try:  # may answer "no such window": the program's window is the session's
                self.wd.call("DELETE", self.wd.s(""), timeout=5)
            except (Failure, OSError):
                pass
            self.wd.session = None
        end_pid(self.pid_file)
        if self._driver_process is not None:
            end_group(self._driver_process, "WebKitWebDriver")
            self._driver_process = None
        if self._driver_output is not None:
            self._driver_output.close()
            self._driver_output = None
        return False


ROW_SCRIPT = """
const rows = Array.from(document.querySelectorAll('tr.element-row'));
return rows.map((row) => Array.from(row.querySelectorAll('td')).map((td) => td.innerText.trim()));
"""


def run(args, work):
    home = os.path.join(work, "home")
    documents = os.path.join(home, "Documents")
    os.makedirs(os.path.join(home, ".config"))
    # The game's files, both present before the program starts.
    made = subprocess.run(
        [args.make_files, documents], check=True, capture_output=True, text=True, timeout=60
    )
    expected = json.loads(made.stdout)
    log(f"expecting {expected}")

    window = ProgramWindow(args.program, args.driver, work, home)
    server = None
    passed = False
    try:
        server = ReportServer(args.report_port)
        with window:
            if args.sweep:
                passed = sweep(args, window.wd)
            else:
                passed = play(args, window.wd, server, documents, expected)
    finally:
        if server is not None:
            server.close()
        outputs = [("program", window.program_log)]
        if not passed:
            outputs.append(("WebKitWebDriver", window.driver_log))
        for name, path in outputs:
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    log(f"{name} output:\n" + f.read()[-4000:])


def play(args, wd, server, documents, expected):
    """The two matches, once the page is up; True when every check passed."""
    written = time.monotonic()
    subprocess.run(
        [args.make_files, documents, "--replay-only"],
        check=True,
        capture_output=True,
        timeout=60,
    )
    log("replay written")

    failure = None
    try:
        wait_until(
            f"a row for match {expected['id']}",
            ROW_WAIT,
            lambda: [r for r in wd.script(ROW_SCRIPT) if r and r[0] == expected["id"]],
        )
        log(f"row after {time.monotonic() - written:.1f} s")
    except Failure as e:
        try:
            seen = wd.script(ROW_SCRIPT)
        except (Failure, OSError) as again:
            seen = f"unreadable ({again})"
        reports = len(server.recorded())
        failure = Failure(f"{e}; rows shown: {seen}; reports received: {reports}")
    finally:
        save_screenshot(wd, args.screenshot)
    if failure:
        raise failure

    check_row(wd, expected)
    check_report(server.recorded(), expected)
    check_copy(expected)
    # A 1v1 row alone keeps every cell on one line.
    layout = check_layout(wd, args.layout_check, expected["players"], 800, 600, True, None)
    expect(layout["rowLines"] == [[1] * 7], f"the 1v1 row's lines per cell: {layout['rowLines']}")

    # A 3v3 match: league names on a 24-character map.
    made = subprocess.run(
        [args.make_files, documents, "--3v3"],
        check=True,
        capture_output=True,
        text=True,
        timeout=60,
    )
    three = json.loads(made.stdout)
    log(f"3v3 written, expecting {three}")
    try:
        wait_until(
            f"a row for match {three['id']}",
            ROW_WAIT,
            lambda: [r for r in wd.script(ROW_SCRIPT) if r and r[0] == three["id"]],
        )
    finally:
        save_screenshot(wd, args.screenshot_3v3)
    check_row(wd, three)
    check_layout(wd, args.layout_check, three["players"], 800, 600, False, None)
    for width, height in ((1280, 800), (1900, 1000)):
        shot = f"{os.path.splitext(args.screenshot_3v3)[0]}_{width}.png"
        check_layout(wd, args.layout_check, three["players"], width, height, True, shot)
    check_scripts_and_rows(args, wd, three)
    # The page anew with the page tests' three games, long names of doubled
    # spaces in the 3v3 game, at the width where this engine gives the map
    # column a 64th of a pixel less than its first line ("6p_temple_").
    names = page_fixture(args, "names")["doubled-spaces"]
    load_page_games(args, wd, names)
    check_layout(wd, args.layout_check, names, 899, 600, False,
                 f"{os.path.splitext(args.screenshot_3v3)[0]}_doubled-spaces_899.png")
    return True


SEND_SCRIPT = """
for (const payload of arguments[0]) window.__quorvane_dispatch('new-game', payload);
"""
ROW_COUNT_SCRIPT = "return document.querySelectorAll('tr.element-row').length;"
# Resolves once the frames after the next one are drawn: the table has laid
# itself out and fitted its names.
FRAMES_SCRIPT = ("const done = arguments[0];"
                 "requestAnimationFrame(() => requestAnimationFrame(() => done()));")


def send_games(wd, games):
    """Sends the games as the shell does; gives the seconds until their rows
    are drawn and fitted."""
    start = time.monotonic()
    rows = wd.script(ROW_COUNT_SCRIPT) + len(games)
    wd.script(SEND_SCRIPT, [[json.dumps(game, indent=2, ensure_ascii=False) for game in games]])
    wait_until(f"{rows} rows", PAGE_WAIT, lambda: wd.script(ROW_COUNT_SCRIPT) == rows, interval=0.02)
    wd.call("POST", wd.s("/execute/async"), {"script": FRAMES_SCRIPT, "args": []})
    return time.monotonic() - start


def check_scripts_and_rows(args, wd, three):
    """Names in several scripts at 800 px (and whole at 1900 px), then 200
    rows of league games at 800 px."""
    with open(os.path.join(args.page_fixtures, "names.json"), encoding="utf-8") as f:
        scripts = json.load(f)
    with open(os.path.join(args.page_fixtures, "game-3v3.json"), encoding="utf-8") as f:
        game = json.load(f)
    base = os.path.splitext(args.screenshot_3v3)[0]
    for n, key in enumerate(("wide", "rtl", "combining", "spaces", "blank")):
        names = scripts[key]
        send_games(wd, [with_names(game, names, 2_000_000_000 + n)])
        check_layout(wd, args.layout_check, names, 800, 600, False, f"{base}_{key}.png")
        if key != "combining":
            check_layout(wd, args.layout_check, names, 1900, 1000, True, f"{base}_{key}_1900.png")

    def league_game(i):
        names = list(three["players"])
        names[2] = f"[GK] Brother-Captain Stern {i}"
        names[5] = f"Inquisitor_Coteaz_the_{i}th"
        return with_names(game, names, 2_100_000_000 + i)

    check_layout(wd, args.layout_check, [], 800, 600, False, None)
    rows = wd.script(ROW_COUNT_SCRIPT)
    took = send_games(wd, [league_game(i) for i in range(200 - rows)])
    log(f"{200 - rows} games at once: {took:.2f} s")
    took = send_games(wd, [league_game(200)])
    log(f"one more game with 200 rows: {took:.2f} s")
    for width in (820, 800):
        start = time.monotonic()
        resize_window(wd, width, 600)
        log(f"resize to {width} px with 201 rows: {time.monotonic() - start:.2f} s")
    last = [f"[GK] Brother-Captain Stern {200}", f"Inquisitor_Coteaz_the_{200}th"]
    check_layout(wd, args.layout_check, three["players"][:2] + last, 800, 600, False,
                 f"{base}_201_rows.png")


def with_names(game, names, match_id):
    """The game with other player names (team 0's three first) and id."""
    players = [dict(player, name=name) for player, name in zip(game["players"], names)]
    return dict(game, id=match_id, players=players)


def page_fixture(args, name):
    """A file of the page tests' fixtures (web/e2e/fixtures), parsed."""
    with open(os.path.join(args.page_fixtures, f"{name}.json"), encoding="utf-8") as f:
        return json.load(f)


def load_page_games(args, wd, names):
    """The page anew with the page tests' three games: a 3v3 game of these
    names beside a 1v1 game and a failed upload."""
    wd.call("POST", wd.s("/refresh"), {})
    wait_until("the table", PAGE_WAIT,
               lambda: wd.script("return !!document.querySelector('app-match-list-table table');"))
    send_games(wd, [page_fixture(args, "game-accepted"),
                    with_names(page_fixture(args, "game-3v3"), names, 1),
                    page_fixture(args, "game-send-failed")])


def sweep(args, wd):
    """The layout rules at every width of --sweep for every name set, each
    with the page tests' three games; logs the widths with faults and each
    kind of fault once; fails where there were any."""
    start, stop, step = args.sweep
    sets = [(key, names) for key, names in page_fixture(args, "names").items()
            if isinstance(names, list)]
    faulty = 0
    for key, names in sets:
        load_page_games(args, wd, names)
        widths, kinds = [], {}
        for width in range(start, stop + 1, step):
            if wd.script("return window.innerWidth;") != width:
                resize_window(wd, width, 600)
            result = layout_result(wd, args.layout_check, names, False)
            if result["faults"]:
                widths.append(width)
            for fault in result["faults"]:
                kinds.setdefault(fault.split(":")[0], f"{width} px: {fault}")
        log(f"sweep, {key}: {len(range(start, stop + 1, step))} widths, {len(widths)} with faults"
            + (f": {' '.join(map(str, widths))}" if widths else ""))
        for first in kinds.values():
            log(f"  {first}")
        faulty += len(widths)
    expect(faulty == 0, f"the layout rules found faults at {faulty} widths")
    return True


def save_screenshot(wd, path):
    try:
        png = base64.b64decode(wd.call("GET", wd.s("/screenshot")))
    except (Failure, OSError, ValueError) as e:
        log(f"no screenshot: {e}")
        return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)
    log(f"screenshot: {path} ({len(png)} bytes)")


def expect(condition, message):
    if not condition:
        raise Failure(message)


PIECES_SCRIPT = """
const items = Array.from(arguments[0].querySelectorAll('span.flex'));
return Array.from(arguments[0].querySelectorAll('.player')).map((p) => [
  p.classList.contains('long') ? p.title : p.querySelector('.name').textContent,
  p.querySelector('.text, .name').innerText,
  items.indexOf(p.closest('span.flex')) === 0 ? 0 : 1,
]);
"""


def check_row(wd, expected):
    # Through WebDriver's own element look-ups, as a user of the table sees it.
    all_rows = wd.find_all("tr.element-row")
    ids = [wd.text(wd.find_all("td", r)[0]).strip() for r in all_rows]
    rows = [r for r, i in zip(all_rows, ids) if i == expected["id"]]
    expect(len(rows) == 1, f"one row for match {expected['id']}, found ids {ids}")
    cells = [wd.text(c).strip() for c in wd.find_all("td", rows[0])]
    log(f"row cells: {cells}")
    expect(len(cells) >= 6, f"at least 6 cells in the row, got {cells}")
    match_id, players, map_name, duration, status, played_at = cells[:6]
    expect(match_id == expected["id"], f"id cell {match_id!r}, expected {expected['id']!r}")
    # Each name as shown (a long one may be cut to its start) and whole (a
    # long one's tooltip), and the team it is shown in: the cell's first
    # item or its last.
    pieces = wd.script(PIECES_SCRIPT, [{ELEMENT_KEY: wd.find_all("td", rows[0])[1]}])
    log(f"names (whole, shown, team): {pieces}")
    for name, team in zip(expected["players"], expected["teams"]):
        found = [p for p in pieces if p[0] == name]
        expect(len(found) == 1, f"players cell {players!r} lacks {name!r}")
        whole, shown, side = found[0]
        expect(shown and whole.startswith(shown), f"{name!r} shown as {shown!r}")
        expect(side == team, f"players cell {players!r}: {name!r} in team {side}, not {team}")
    expect(map_name == expected["map"], f"map cell {map_name!r}, expected {expected['map']!r}")
    expect(
        duration == expected["duration"],
        f"duration cell {duration!r}, expected {expected['duration']!r}",
    )
    expect(status == "check", f"status cell {status!r}, expected the 'check' icon")
    expect(played_at == expected["date"], f"date cell {played_at!r}, expected {expected['date']!r}")


@functools.lru_cache(maxsize=None)
def layout_script(path):
    """The layout rules' module as a plain script: its one function."""
    with open(path, encoding="utf-8") as f:
        return re.sub(r"^export ", "", f.read(), flags=re.MULTILINE)


def resize_window(wd, width, height):
    """Sets the window's size and waits until the table has laid itself out
    again and fitted its names, on the frames after the page has the width."""
    wd.call("POST", wd.s("/window/rect"), {"width": width, "height": height})
    wait_until(f"the page {width} px wide", PAGE_WAIT,
               lambda: wd.script("return window.innerWidth;") == width, interval=0.02)
    wd.call("POST", wd.s("/execute/async"), {"script": FRAMES_SCRIPT, "args": []})


def layout_result(wd, layout_check, names, whole):
    """The page tests' layout rules on the table, once the page has settled
    (checkLayout waits for it): the measures and the faults."""
    return wd.script(layout_script(layout_check) + "\nreturn checkLayout(arguments[0]);",
                     [{"names": names, "whole": whole}])


def check_layout(wd, layout_check, names, width, height, whole, screenshot):
    """The table at a window size, by the page tests' own rules; gives the
    measured layout. The window is set to that size first where it is not."""
    if wd.script("return [window.innerWidth, window.innerHeight];") != [width, height]:
        resize_window(wd, width, height)
    result = layout_result(wd, layout_check, names, whole)
    if screenshot:
        save_screenshot(wd, screenshot)
    layout = result["layout"]
    shown = [f"{n['name']} {n['shown']} of {n['full']} px" if n.get("cut")
             else f"{n['name']} {n.get('full')} px" for n in layout["names"]]
    log(f"window {layout['viewport']['width']}x{layout['viewport']['height']}, table "
        f"{layout['tableWidth']:.0f} px, document {layout['scrollWidth']} px wide; names: "
        + "; ".join(shown))
    expect(layout["viewport"] == {"width": width, "height": height},
           f"window of {layout['viewport']}, expected {width}x{height}")
    expect(not result["faults"], f"at {width} px: " + "; ".join(result["faults"]))
    return layout


def check_report(requests, expected):
    expect(len(requests) >= 1, "no report reached the league stand-in")
    report = requests[0]
    expect(report["path"] == "/vlq/vlq-report.php", f"report path {report['path']!r}")
    content_type = {k.lower(): v for k, v in report["headers"].items()}.get("content-type", "")
    expect(content_type.split(";")[0].strip() == "application/json",
           f"report Content-Type {content_type!r}")
    body = json.loads(report["body"])
    expect(str(body.get("id")) == expected["id"], f"report id {body.get('id')!r}")


def check_copy(expected):
    expect(os.path.isfile(expected["copy"]), f"no replay copy at {expected['copy']}")
    with open(expected["copy"], "rb") as a, open(expected["replay"], "rb") as b:
        expect(a.read() == b.read(), "the replay copy differs from temp.rec")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--make-files", required=True)
    parser.add_argument("--driver", default="/usr/bin/WebKitWebDriver")
    parser.add_argument("--report-port", type=int, default=38917)
    parser.add_argument("--screenshot", required=True)
    parser.add_argument("--screenshot-3v3", help="default: beside --screenshot, ending in -3v3.png;"
                        " the wider window's beside it, ending in _1280.png and _1900.png")
    parser.add_argument("--layout-check", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "web", "e2e",
        "layout-check.mjs"), help="the page tests' layout rules (web/e2e/layout-check.mjs)")
    parser.add_argument("--page-fixtures", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "web", "e2e", "fixtures"),
        help="the page tests' games and names (web/e2e/fixtures)")
    parser.add_argument("--sweep", type=int, nargs=3, metavar=("FROM", "TO", "STEP"),
                        help="play no match; run the layout rules at every width from FROM to TO"
                        " px in steps of STEP for every name set of the page tests")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = parser.parse_args()
    if not args.screenshot_3v3:
        args.screenshot_3v3 = os.path.splitext(args.screenshot)[0] + "-3v3.png"
    if not os.environ.get("DISPLAY"):
        log("no DISPLAY: run under xvfb-run -a")
        return 1

    work = tempfile.mkdtemp(prefix="quorvane-e2e-")
    started = time.monotonic()
    try:
        run(args, work)
    except (Failure, subprocess.SubprocessError, OSError, ValueError, KeyError) as e:
        log(f"FAILED: {e}")
        return 1
    finally:
        if args.keep:
            log(f"kept {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)
    log(f"passed in {time.monotonic() - started:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
