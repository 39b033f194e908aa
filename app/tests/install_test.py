#!/usr/bin/env python3
"""Installs the build into a temporary prefix and checks what is there.

Runs inside a virtual X server (CTest starts it under xvfb-run):
  - the prefix holds exactly the program, its desktop entry and its icons;
  - the entry passes desktop-file-validate without a remark;
  - its Exec is the installed program and its Icon resolves to the installed
    hicolor files, each of the size its folder says;
  - the installed program, started from the prefix with nothing beside it,
    opens its window with the class the entry gives as StartupWMClass;
  - a staged install (DESTDIR) names the final path, not the staging folder;
  - a relative prefix gives the absolute path of the program it installed;
  - a ".." after a symbolic link goes up from where the link leads, as the
    file system takes it: the entry lands beside the program and names it;
  - a prefix that an entry cannot name (one holding a "%") stops the install
    with a message, before anything is written.
"""
import argparse
import os
import re
import shlex
import signal
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

FAILURES = []


def check(ok, what):
    if not ok:
        FAILURES.append(what)
        print(f"FAIL: {what}", file=sys.stderr)
    return ok


def install(args, prefix, destdir=None, cwd=None, check=True):
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if cwd is not None:
        # As a shell sets it: CMake then names the folder by the path taken
        # to it, through any symbolic link, rather than by its physical path.
        env["PWD"] = str(cwd)
    if destdir is not None:
        env["DESTDIR"] = str(destdir)
    return subprocess.run([args.cmake, "--install", os.path.abspath(args.build), "--prefix",
                           str(prefix)], env=env, cwd=cwd, check=check, capture_output=True,
                          text=True)


def installed_files(root):
    return sorted(str(p.relative_to(root)) for p in root.rglob("*") if not p.is_dir())


def desktop_entry(path):
    """The keys of the [Desktop Entry] group, with the entry's escapes undone."""
    escapes = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
    keys, group = {}, None
    for line in path.read_text(encoding="utf-8").splitlines():
        if not line or line.startswith("#"):
            continue
        if line.startswith("["):
            group = line.strip("[]")
            continue
        if group != "Desktop Entry":
            continue
        key, _, raw = line.partition("=")
        value, i = [], 0
        while i < len(raw):
            if raw[i] == "\\" and i + 1 < len(raw) and raw[i + 1] in escapes:
                value.append(escapes[raw[i + 1]])
                i += 2
            else:
                value.append(raw[i])
                i += 1
        keys[key.strip()] = "".join(value)
    return keys


def exec_argv(value):
    # The quoting rules of Exec are the shell's double quotes; "%%" is a "%".
    return [arg.replace("%%", "%") for arg in shlex.split(value)]


def png_size(path):
    head = path.read_bytes()[:24]
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def folder_size(folder):
    """The pixel size a hicolor folder such as "128x128@2" holds."""
    size, _, scale = folder.partition("@")
    width, height = (int(n) for n in size.split("x"))
    factor = int(scale) if scale else 1
    return width * factor, height * factor


def window_classes(args, pid):
    """WM_CLASS of the top-level windows that the process `pid` has mapped."""
    tree = subprocess.run([args.xwininfo, "-root", "-children"], capture_output=True,
                          text=True).stdout
    classes = []
    for line in tree.splitlines():
        words = line.split()
        if not words or not words[0].startswith("0x"):
            continue
        props = subprocess.run([args.xprop, "-id", words[0], "_NET_WM_PID", "WM_CLASS"],
                               capture_output=True, text=True).stdout
        if f"_NET_WM_PID(CARDINAL) = {pid}\n" not in props:
            continue
        if "IsViewable" not in subprocess.run([args.xwininfo, "-id", words[0]],
                                              capture_output=True, text=True).stdout:
            continue
        for prop in props.splitlines():
            if prop.startswith("WM_CLASS(STRING) = "):
                classes.append(tuple(re.findall(r'"([^"]*)"', prop)))
    return classes


def check_window(args, program, wm_class, home):
    """Starts the installed program and reads its window's class."""
    # A home of its own: no game files, so the window stays empty.
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("XDG_") and k != "WAYLAND_DISPLAY"}
    env.update(HOME=str(home), NO_AT_BRIDGE="1")
    log = home / "output.txt"
    with open(log, "wb") as out:
        proc = subprocess.Popen([str(program)], cwd=home, env=env, stdout=out, stderr=out)
    try:
        deadline = time.monotonic() + 60
        classes = []
        while time.monotonic() < deadline and proc.poll() is None:
            classes = window_classes(args, proc.pid)
            if classes:
                break
            time.sleep(0.2)
        if not check(classes, "the installed program shows a window"):
            return
        print(f"window classes: {classes}")
        check(all(c == (args.identifier, wm_class) for c in classes),
              f"the window's WM_CLASS {classes} is ({args.identifier!r}, StartupWMClass {wm_class!r})")
    finally:
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        if FAILURES:
            sys.stderr.write(log.read_text(errors="replace")[-4000:])


def main():
    parser = argparse.ArgumentParser()
    for option in ("cmake", "build", "identifier", "validate", "xprop", "xwininfo"):
        parser.add_argument(f"--{option}", required=True)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="quorvane install ") as tmp:
        # A prefix with a space: the entry's Exec must quote it.
        prefix = Path(tmp) / "a prefix"
        install(args, prefix)
        entry_name = f"share/applications/{args.identifier}.desktop"
        icon_folders = ["32x32", "128x128", "128x128@2", "256x256"]
        icons = [f"share/icons/hicolor/{f}/apps/{args.identifier}.png" for f in icon_folders]
        files = installed_files(prefix)
        print("installed:\n  " + "\n  ".join(files))
        if not check(files == sorted(["bin/quorvane", entry_name, *icons]),
                     f"the prefix holds only the program, the entry and the icons: {files}"):
            return

        entry = prefix / entry_name
        validated = subprocess.run([args.validate, str(entry)], capture_output=True, text=True)
        check(validated.returncode == 0 and not (validated.stdout + validated.stderr).strip(),
              f"desktop-file-validate passes without a remark: {validated.stdout}{validated.stderr}")

        keys = desktop_entry(entry)
        program = prefix / "bin/quorvane"
        argv = exec_argv(keys.get("Exec", ""))
        check(argv == [str(program)], f"Exec {keys.get('Exec')!r} runs {program}")
        check(os.access(program, os.X_OK), "the installed program is executable")

        icon = keys.get("Icon", "")
        found = sorted(prefix.glob(f"share/icons/hicolor/*/apps/{icon}.png")) if icon else []
        check(icon and "/" not in icon and len(found) == len(icon_folders),
              f"Icon {icon!r} names the installed hicolor icons")
        for path in found:
            folder = path.parent.parent.name
            check(png_size(path) == folder_size(folder),
                  f"{path.relative_to(prefix)} is {folder_size(folder)}, not {png_size(path)}")

        wm_class = keys.get("StartupWMClass", "")
        check(wm_class, "the entry gives a StartupWMClass")
        home = Path(tmp) / "home"
        home.mkdir()
        check_window(args, program, wm_class, home)

        # A package build: installed under a staging folder for /usr.
        stage = Path(tmp) / "stage"
        install(args, "/usr", destdir=stage)
        staged = desktop_entry(stage / "usr" / entry_name)
        check(exec_argv(staged.get("Exec", "")) == ["/usr/bin/quorvane"],
              f"a staged install's Exec is /usr/bin/quorvane: {staged.get('Exec')!r}")
        check(installed_files(stage) == sorted(f"usr/{f}" for f in files),
              "a staged install puts the same files below the staging folder")

        # A relative prefix, resolved against the folder the install runs in.
        work = Path(tmp) / "work"
        work.mkdir()
        install(args, "apps/./relative", cwd=work)
        relative = work / "apps" / "relative"
        check(installed_files(relative) == files, f"a relative prefix holds {files}")
        argv = exec_argv(desktop_entry(relative / entry_name).get("Exec", ""))
        check(argv == [str(relative / "bin/quorvane")],
              f"a relative prefix's Exec is the absolute path of its program: {argv}")

        # Symbolic links: the file system applies a ".." after one to the
        # folder it leads to, and so does the install of the program; the
        # entry must land beside it and name it there. Each case is the
        # folder the install runs in and the prefix, w/link leading to real/x.
        for cwd, prefix in (("w/link", "../inst"), ("w", "link/../inst"),
                            (None, "{root}/w/link/../inst")):
            root = Path(tempfile.mkdtemp(prefix="link ", dir=tmp))
            (root / "real/x").mkdir(parents=True)
            (root / "w").mkdir()
            (root / "w/link").symlink_to("../real/x")
            case = f"--prefix {prefix} in {cwd or 'the test folder'}"
            install(args, prefix.format(root=root), cwd=root / cwd if cwd else None)
            inst = root / "real/inst"
            check(installed_files(inst) == files, f"{case}: real/inst holds {installed_files(inst)}")
            check(not (root / "w/inst").exists(), f"{case}: nothing is installed in w/inst")
            if check((inst / entry_name).exists(), f"{case}: the entry is in real/inst"):
                argv = exec_argv(desktop_entry(inst / entry_name).get("Exec", ""))
                check(len(argv) == 1 and os.path.isabs(argv[0]) and os.path.exists(argv[0])
                      and os.path.samefile(argv[0], inst / "bin/quorvane"),
                      f"{case}: Exec {argv} is the installed program")

        # A "%" in the path: GLib would not launch the entry, so nothing is
        # installed at all.
        percent = Path(tmp) / "100% games"
        failed = install(args, percent, check=False)
        check(failed.returncode != 0, "an install into a prefix holding a '%' fails")
        check('holding a line break, a tab or a "%"' in " ".join(failed.stderr.split()),
              f"and says why: {failed.stderr.strip()}")
        check(not percent.exists(), f"and installs nothing: {percent} exists")


if __name__ == "__main__":
    main()
    if FAILURES:
        sys.exit(f"{len(FAILURES)} check(s) failed")
    print("install: all checks passed")
