"""The Windows kit under Wine: setup.exe installs, the registered uninstaller
removes, and both leave the same state as the native kit on the emulated
machine.

A private 32-bit prefix and a virtual X display of its own; kit_driver.exe
presses the buttons, kit_manifest.exe describes the installation from the
Windows side (natively the same program runs on the layer). File contents
are read through the Win32 file API by kit_manifest: every installed file
must be a byte copy of the kit's file it came from.

Usage: test_wine_kit.py --kit DIR --zip FILE --driver EXE --manifest EXE
                        --native-bin DIR --native-kit DIR --work DIR
"""

import argparse
import contextlib
import difflib
import hashlib
import json
import os
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

ARGS = None
TIMEOUT = 60

SYS_FILES = ("Tevra Screen Saver.scr", "FreeImage.dll")  # straight into <sys>
NOT_INSTALLED = ("setup.exe", "frames.cfg", "cubes.cfg")
PROGRAMS = ("setup.exe", "uninstall.exe", "uni.exe")
NATIVE_MODULES = ("libwin32-desktop.so", "libwin32-fontconfig.so")
UNINSTALL_KEY = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tevra"
QUESTION = "This will remove Tevra Screen Saver and all of its components.\n\nDo you want to continue?"
REMOVED = "Tevra Screen Saver has been removed."
NATIVE_SCRIPT = "[setup.exe]\nclick Install\nanswer OK\n[uni.exe]\nanswer Yes\nanswer OK\n"

# The Tevra part of a fresh machine, and what an uninstall leaves of it.
ABSENT = [
    'absent "<sys>\\Tevra"',
    'absent "<sys>\\Tevra Screen Saver.scr"',
    'absent key "HKLM\\Software\\Tevra"',
    'absent key "%s"' % UNINSTALL_KEY,
    "system.ini [boot] SCRNSAVE.EXE absent",
]
AFTER_UNINSTALL = sorted(ABSENT + [
    'file "<sys>\\FreeImage.dll" copy of kit "FreeImage.dll"',  # a shared library stays
    'file "<win>\\Temp\\uni.exe" copy of kit "uni.exe"',  # the launcher's copy, until the restart
    'pending removal at restart "<win>\\Temp\\uni.exe"',
    "screen saving off",
    'value "HKCU\\Control Panel\\Desktop" "ScreenSaveActive" REG_SZ "0" 3000',
])

# A restart carries out the pending removal.
AFTER_RESTART = sorted([line for line in AFTER_UNINSTALL if "Temp\\uni.exe" not in line] +
                       ['absent "<win>\\Temp\\uni.exe"'])


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def kit_files(kit):
    """Relative names (with backslashes) of every file in a kit folder."""
    names = []
    for folder, _, files in os.walk(kit):
        for name in files:
            names.append(os.path.relpath(os.path.join(folder, name), kit).replace(os.sep, "\\"))
    return sorted(names)


def resolve(top, windows_relative):
    """Host path of a relative Windows path under top, found without regard to
    case; None when it is not there."""
    path = top
    for part in windows_relative.split("\\"):
        try:
            entries = os.listdir(path)
        except OSError:
            return None
        match = [e for e in entries if e.lower() == part.lower()]
        if not match:
            return None
        path = os.path.join(path, match[0] if part not in entries else part)
    return path


def kit_source(target):
    """The kit file that setup copies to an installed <sys> or <win> path."""
    if target == "<win>\\Temp\\uni.exe":
        return "uni.exe"
    for name in SYS_FILES:
        if target == "<sys>\\" + name:
            return name
    if target.startswith("<sys>\\Tevra\\"):
        return target[len("<sys>\\Tevra\\"):]
    return None


def with_contents(manifest, kit):
    """The manifest with each file's size and hash (as the machine's
    programs read it) replaced by whether the file is a byte copy of the kit
    file it was installed from."""
    out = []
    for line in manifest:
        if line.startswith('file "'):
            target, rest = line[len('file "'):].split('" ', 1)
            source = kit_source(target)
            kit_file = os.path.join(kit, *source.split("\\")) if source else None
            if kit_file and os.path.isfile(kit_file) and \
                    rest == "size %d sha256 %s" % (os.path.getsize(kit_file), sha256(kit_file)):
                line = 'file "%s" copy of kit "%s"' % (target, source)
            else:
                line += " (not a copy of the kit's %s)" % source
        out.append(line)
    return out


def expected_installation(kit):
    """The file and folder lines of a complete installation of a kit; its
    Frames and Cubes hold exactly the scene files their lists name."""
    lines = ['folder "<sys>\\Tevra"', 'folder "<sys>\\Tevra\\Frames"', 'folder "<sys>\\Tevra\\Cubes"']
    for name in kit_files(kit):
        if name in NOT_INSTALLED:
            continue
        target = "<sys>\\" + name if name in SYS_FILES else "<sys>\\Tevra\\" + name
        lines.append('file "%s" copy of kit "%s"' % (target, name))
    return sorted(lines)


def files_and_folders(manifest):
    return sorted(line for line in manifest
                  if line.startswith(("file ", "folder ")) and not line.startswith('file "<win>'))


def compared(manifest):
    """What must agree between machines: all but the '#' notes."""
    return [line for line in manifest if not line.startswith("#")]


def note(manifest, prefix):
    for line in manifest:
        if line.startswith("# " + prefix):
            return line[len("# " + prefix):]
    return None


def boot_lines(system_ini):
    """The raw lines (with their line ends) of the [boot] section."""
    with open(system_ini, "rb") as f:
        data = f.read().decode("latin-1")
    lines, inside = [], False
    for line in data.splitlines(keepends=True):
        stripped = line.strip()
        if stripped.startswith("["):
            inside = stripped.lower() == "[boot]"
        elif inside:
            lines.append(line)
    return lines


def run_to_file(args, env, cwd=None, timeout=TIMEOUT):
    """Runs a program to its end with its output in files, not pipes: a
    process it leaves running (Wine's server, a viewer it opened) must not
    hold the call up."""
    with tempfile.TemporaryFile("w+b") as out, tempfile.TemporaryFile("w+b") as err:
        result = subprocess.run(args, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                timeout=timeout)
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(args, result.returncode, out.read().decode("latin-1"),
                                           err.read().decode("latin-1"))


class VirtualDisplay:
    """An Xvfb of our own on a display number it picks itself."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.time() + 20
        while not number.endswith(b"\n") and time.time() < deadline:
            ready, _, _ = select.select([read_end], [], [], 1)
            if ready:
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                number += chunk
        os.close(read_end)
        if not number.strip().isdigit():
            self.close()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.strip().decode()

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Wine:
    """A prefix under the work folder: a fresh 32-bit one, or a 64-bit one
    (arch "win64"), whose boot costs more, kept for the next run as long as
    every run leaves it without the kit (see keep)."""

    def __init__(self, prefix, display, arch="win32"):
        self.prefix = prefix
        self.kept = arch == "win64" and os.path.isfile(os.path.join(prefix, "system.reg"))
        if not self.kept:
            shutil.rmtree(prefix, ignore_errors=True)
        os.makedirs(os.path.dirname(prefix), exist_ok=True)
        self.env = dict(os.environ)
        self.env.update(WINEPREFIX=prefix, WINEARCH=arch, WINEDEBUG="-all", DISPLAY=display,
                        # No Mono or Gecko installers, no menu entries in the user's home.
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        result = run_to_file(["wineboot", "-i"], self.env, timeout=120)
        if result.returncode != 0:
            raise RuntimeError("wineboot failed: %s" % result.stderr)

    @property
    def drive_c(self):
        return os.path.join(self.prefix, "drive_c")

    def run(self, *args, timeout=TIMEOUT):
        return run_to_file(["wine"] + list(args), self.env, timeout=timeout)

    def close(self, keep=False):
        """Ends every process of the prefix, then removes it unless kept."""
        subprocess.run(["wineserver", "-k"], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=30)
        subprocess.run(["wineserver", "-w"], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=30)
        if not keep:
            shutil.rmtree(self.prefix, ignore_errors=True)


def write_capture(bitmap, png):
    """A 24-bit bottom-up bitmap file as a PNG."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop"))
    from screen import write_png
    with open(bitmap, "rb") as f:
        data = f.read()
    offset, width, height = struct.unpack("<I", data[10:14])[0], *struct.unpack("<ii", data[18:26])
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        line = data[offset + y * stride:offset + y * stride + width * 3]
        rows.append([(line[i + 2], line[i + 1], line[i]) for i in range(0, len(line), 3)])
    write_png(rows, png)


def windows_path(host_path):
    """Wine's Z: drive is the host's root."""
    return "Z:" + os.path.abspath(host_path).replace("/", "\\")


class NativeMachine:
    """A fresh emulated machine for the native kit, of the kind given."""

    def __init__(self, top, kind="win32"):
        self.top = top
        self.kind = kind
        shutil.rmtree(top, ignore_errors=True)
        os.makedirs(top)
        self.root = os.path.join(top, "machine")
        self.script = os.path.join(top, "script.txt")
        with open(self.script, "w") as f:
            f.write(NATIVE_SCRIPT)

    @property
    def drive_c(self):
        return os.path.join(self.root, "drive_c")

    def env(self, trace=None):
        env = dict(os.environ)
        for name in ("WIN32_UI", "WIN32_TRACE", "WIN32_SCREEN", "DISPLAY"):
            env.pop(name, None)
        # What the programs keep for the user goes to a cache folder of the test's.
        env.update(WIN32_ROOT=self.root, WIN32_MACHINE=self.kind, WIN32_UI="script:" + self.script,
                   XDG_CACHE_HOME=os.path.join(self.top, "cache"))
        if trace:
            env["WIN32_TRACE"] = trace
        return env

    def run(self, program, trace, cwd):
        return run_to_file([program], self.env(os.path.join(self.top, trace)), cwd=cwd)

    def trace(self, name):
        path = os.path.join(self.top, name)
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [json.loads(line) for line in f if line.strip()]

    def close(self):
        shutil.rmtree(self.top, ignore_errors=True)


class WineKitTest(unittest.TestCase):
    maxDiff = None

    def test_zip_holds_the_distribution_folder(self):
        with zipfile.ZipFile(ARGS.zip) as archive:
            names = [n for n in archive.namelist() if not n.endswith("/")]
            tops = sorted({n.split("/", 1)[0] for n in names})
            self.assertEqual(1, len(tops), "one folder at the top of the zip: %s" % tops)
            listed = sorted(n.split("/", 1)[1].replace("/", "\\") for n in names)
            self.assertEqual(kit_files(ARGS.kit), listed)
            for name in PROGRAMS + ("Frames\\Glass.tvr", "Cubes\\Black.tvr", "frames.cfg", "cubes.cfg"):
                self.assertIn(name, listed)
            for name in listed:
                packed = hashlib.sha256(archive.read(tops[0] + "/" + name.replace("\\", "/"))).hexdigest()
                self.assertEqual(sha256(os.path.join(ARGS.kit, *name.split("\\"))), packed,
                                 "%s in the zip differs from the kit" % name)
        for program in PROGRAMS:
            with open(os.path.join(ARGS.kit, program), "rb") as f:
                self.assertEqual(b"MZ", f.read(2), "%s is a Windows program" % program)

    def native_manifest(self, machine):
        result = run_to_file([os.path.join(ARGS.native_bin, "kit_manifest")], machine.env())
        self.assertEqual(0, result.returncode, "native kit_manifest: %s" % result.stderr)
        return with_contents(result.stdout.splitlines(), ARGS.native_kit)

    def wine_manifest(self, wine):
        result = wine.run(ARGS.manifest)
        self.assertEqual(0, result.returncode, "kit_manifest.exe under Wine: %s" % result.stderr)
        return with_contents(result.stdout.splitlines(), ARGS.kit)

    def install_on_both(self, wine, native):
        """Installs under Wine through the windows, natively through a script;
        the two manifests, Wine's with every file of the kit in place."""
        result = wine.run(ARGS.driver, "install", windows_path(ARGS.kit))
        self.assertEqual(0, result.returncode, "install under Wine:\n%s%s" % (result.stdout, result.stderr))
        installed = self.wine_manifest(wine)
        result = native.run(os.path.join(ARGS.native_kit, "setup.exe"), "install.jsonl", ARGS.native_kit)
        self.assertEqual(0, result.returncode, "native setup: %s" % result.stderr)
        self.assertEqual(expected_installation(ARGS.kit), files_and_folders(installed), "installed files under Wine")
        return installed, self.native_manifest(native)

    def assert_same(self, wine, native, what):
        if compared(wine) != compared(native):
            diff = "\n".join(difflib.unified_diff(compared(native), compared(wine), "native", "wine", lineterm=""))
            self.fail("%s: Wine and the native machine differ:\n%s" % (what, diff))

    def assert_boot_entry(self, system_ini, value, who):
        """setup writes the entry as Windows does: key as given, CRLF."""
        lines = [l for l in boot_lines(system_ini) if l.split("=", 1)[0].strip().upper() == "SCRNSAVE.EXE"]
        if value is None:
            self.assertEqual([], lines, "%s: system.ini still names a screen saver" % who)
        else:
            self.assertEqual(["SCRNSAVE.EXE=%s\r\n" % value], lines, "%s: the [boot] entry of system.ini" % who)

    def test_install_and_uninstall_match_the_native_kit(self):
        for path, what in ((os.path.join(ARGS.native_bin, "kit_manifest"), "the native kit_manifest"),
                           (os.path.join(ARGS.native_kit, "setup.exe"), "the native kit")):
            if not os.path.exists(path):
                self.fail("%s is missing (%s): build the native tree first, for example with "
                          "cmake --build build" % (what, path))
        # The two kits must carry the same payload for their installations to
        # agree; the native one has the layer's modules beside its programs too.
        self.assertEqual(sorted(kit_files(ARGS.kit) + list(NATIVE_MODULES)), kit_files(ARGS.native_kit),
                         "the two kits hold different files")
        for name in kit_files(ARGS.kit):
            if name not in PROGRAMS:
                self.assertEqual(sha256(os.path.join(ARGS.kit, *name.split("\\"))),
                                 sha256(os.path.join(ARGS.native_kit, *name.split("\\"))),
                                 "%s differs between the two kits" % name)

        os.makedirs(ARGS.work, exist_ok=True)
        display = VirtualDisplay()
        wine = None
        native = NativeMachine(os.path.join(ARGS.work, "native"))
        try:
            wine = Wine(os.path.join(ARGS.work, "prefix"), display.display)
            fresh = self.wine_manifest(wine)
            for line in ABSENT + ['absent "<sys>\\FreeImage.dll"', 'absent "<win>\\Temp\\uni.exe"']:
                self.assertIn(line, fresh, "the fresh prefix already holds part of the kit")

            # Install: under Wine through the windows, natively through a script.
            # Another program has frames.cfg open for writing meanwhile: the
            # list is not locked, so setup reads it all the same.
            with self.holding(wine, windows_path(ARGS.kit), "frames.cfg"):
                result = wine.run(ARGS.driver, "install", windows_path(ARGS.kit))
            self.assertEqual(0, result.returncode, "install under Wine:\n%s%s" % (result.stdout, result.stderr))
            installed = self.wine_manifest(wine)
            result = native.run(os.path.join(ARGS.native_kit, "setup.exe"), "install.jsonl", ARGS.native_kit)
            self.assertEqual(0, result.returncode, "native setup: %s" % result.stderr)
            installed_natively = self.native_manifest(native)

            self.assertEqual(expected_installation(ARGS.kit), files_and_folders(installed),
                             "installed files under Wine")
            for line in ('value "%s" "UninstallString" REG_SZ "<sys>\\Tevra\\uninstall.exe"' % UNINSTALL_KEY,
                         'value "HKLM\\Software\\Tevra\\Settings" "SpinRate" REG_BINARY 0a000000',
                         'system.ini [boot] SCRNSAVE.EXE is the short path of "<sys>\\Tevra Screen Saver.scr"',
                         'system.ini [boot] SCRNSAVE.EXE folder "<sys>"',
                         "screen saving on"):
                self.assertTrue(any(l.startswith(line) for l in installed), "missing under Wine: " + line)
            self.assert_same(installed, installed_natively, "after install")
            wine_ini = resolve(wine.drive_c, "windows\\system.ini")
            native_ini = resolve(native.drive_c, "WINDOWS\\system.ini")
            self.assert_boot_entry(wine_ini, note(installed, "system.ini [boot] SCRNSAVE.EXE="), "Wine")
            self.assert_boot_entry(native_ini, note(installed_natively, "system.ini [boot] SCRNSAVE.EXE="), "native")
            print("short path under Wine:   %s" % note(installed, "short path "))
            print("short path natively:     %s" % note(installed_natively, "short path "))

            # Uninstall: the registered command, as Windows runs it.
            result = wine.run(ARGS.driver, "uninstall")
            self.assertEqual(0, result.returncode, "uninstall under Wine:\n%s%s" % (result.stdout, result.stderr))
            removed = self.wine_manifest(wine)
            self.assertEqual(AFTER_UNINSTALL, removed, "what the uninstall leaves under Wine")

            launcher = resolve(native.drive_c, "WINDOWS\\system32\\Tevra\\uninstall.exe")
            self.assertIsNotNone(launcher)
            result = native.run(launcher, "uninstall.jsonl", native.top)
            self.assertEqual(0, result.returncode, "native launcher: %s" % result.stderr)
            self.wait_for_native_uninstaller(native)
            removed_natively = self.native_manifest(native)
            self.assert_same(removed, removed_natively, "after uninstall")
            self.assert_boot_entry(wine_ini, None, "Wine")
            self.assert_boot_entry(native_ini, None, "native")

            # A restart removes the uninstaller's copy in Temp, on both.
            result = run_to_file(["wineboot", "-r"], wine.env, timeout=120)
            self.assertEqual(0, result.returncode, "wineboot -r: %s" % result.stderr)
            restarted = self.wine_manifest(wine)
            result = run_to_file([os.path.join(ARGS.native_bin, "win32-boot")], native.env())
            self.assertEqual(0, result.returncode, "win32-boot: %s" % result.stderr)
            restarted_natively = self.native_manifest(native)
            self.assertEqual(AFTER_RESTART, restarted, "what a restart leaves under Wine")
            self.assert_same(restarted, restarted_natively, "after the restart")

            self.uninstall_from_every_working_folder(wine)
            self.uninstall_with_the_folder_held(wine)
        finally:
            try:
                if wine:
                    wine.close()
            finally:
                display.close()
                native.close()

    def reinstall(self, wine):
        result = wine.run(ARGS.driver, "install", windows_path(ARGS.kit))
        self.assertEqual(0, result.returncode, "install under Wine:\n%s%s" % (result.stdout, result.stderr))

    def restart(self, wine, expected):
        result = run_to_file(["wineboot", "-r"], wine.env, timeout=120)
        self.assertEqual(0, result.returncode, "wineboot -r: %s" % result.stderr)
        self.assertEqual(expected, sorted(self.wine_manifest(wine)), "what a restart leaves under Wine")

    def uninstall_from_every_working_folder(self, wine):
        """Explorer starts uninstall.exe in its own folder, Add or Remove
        Programs in system32: from each, and from the two others of the
        kit, the uninstall leaves nothing but the copy in Temp."""
        for folder in ("C:\\windows\\system32\\Tevra", "C:\\windows\\system32\\Tevra\\Frames",
                       "C:\\windows\\system32", "C:\\windows\\temp"):
            with self.subTest(folder):
                self.reinstall(wine)
                result = wine.run(ARGS.driver, "uninstall", folder)
                self.assertEqual(0, result.returncode,
                                 "uninstall under Wine from %s:\n%s%s" % (folder, result.stdout, result.stderr))
                # Each run schedules its copy in Temp once more; one restart
                # at the end takes them all.
                self.assertEqual(AFTER_UNINSTALL, sorted(set(self.wine_manifest(wine))), "after the uninstall")
        self.restart(wine, AFTER_RESTART)

    def uninstall_with_the_folder_held(self, wine):
        """Another program works in the install folder (a command prompt
        open there): the empty folder goes at the restart, the entry now."""
        self.reinstall(wine)
        with self.holding(wine, "C:\\windows\\system32\\Tevra"):
            result = wine.run(ARGS.driver, "uninstall", "C:\\windows\\system32", "restart")
            self.assertEqual(0, result.returncode, "uninstall under Wine:\n%s%s" % (result.stdout, result.stderr))
            held = sorted([line for line in AFTER_UNINSTALL if line != 'absent "<sys>\\Tevra"'] +
                          ['folder "<sys>\\Tevra"', 'pending removal at restart "<sys>\\Tevra"'])
            self.assertEqual(held, sorted(self.wine_manifest(wine)), "after the uninstall, the folder held")
        self.restart(wine, AFTER_RESTART)

    @contextlib.contextmanager
    def holding(self, wine, folder, open_file=None):
        """Another program of the prefix works in folder (and keeps open_file
        there open for writing) while the body runs."""
        stop = os.path.join(ARGS.work, "stop-holding")
        if os.path.exists(stop):
            os.remove(stop)
        holder = subprocess.Popen(["wine", ARGS.driver, "hold", folder, windows_path(stop)] +
                                  ([open_file] if open_file else []),
                                  env=wine.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
        try:
            self.assertIn("hold: working in", holder.stdout.readline().decode("latin-1"))
            yield
        finally:
            open(stop, "w").close()
            holder.wait(30)
            holder.stdout.close()

    def test_the_system_uninstall_removes_the_kit_on_64_bit_windows(self):
        """On 64-bit Windows the kit is a 32-bit program: its files go to
        SysWOW64 and its keys to Wow6432Node. The system's own list of
        programs, a 64-bit program, removes it by its entry."""
        os.makedirs(ARGS.work, exist_ok=True)
        display = VirtualDisplay()
        wine = None
        clean = False
        native = NativeMachine(os.path.join(ARGS.work, "native64"), "win64")
        try:
            wine = Wine(os.path.join(ARGS.work, "prefix64"), display.display, "win64")
            fresh = self.wine_manifest(wine)
            if wine.kept and not all(line in fresh for line in ABSENT):
                # What a failed run left: a new prefix.
                wine.close()
                shutil.rmtree(wine.prefix, ignore_errors=True)
                wine = Wine(wine.prefix, display.display, "win64")
                fresh = self.wine_manifest(wine)
            # FreeImage.dll, a shared library, stays from an earlier run.
            for line in ABSENT:
                self.assertIn(line, fresh, "the fresh prefix already holds part of the kit")

            installed, installed_natively = self.install_on_both(wine, native)
            # The three values the system reads itself name where the files are.
            for name, value in (("UninstallString", "<sys64>\\Tevra\\uninstall.exe"),
                                ("InstallLocation", "<sys64>\\Tevra"),
                                ("DisplayIcon", "<sys64>\\Tevra Screen Saver.scr"),
                                ("Song", "<sys>\\Tevra\\Tevra.mid")):
                key = "HKLM\\Software\\Tevra\\Settings" if name == "Song" else UNINSTALL_KEY
                line = 'value "%s" "%s" REG_SZ "%s"' % (key, name, value)
                self.assertTrue(any(l.startswith(line) for l in installed), "missing under Wine: " + line)
            self.assert_same(installed, installed_natively, "after install")
            # The entry is where 64-bit Windows keeps a 32-bit program's.
            entry = run_to_file(["wine", "reg", "query", UNINSTALL_KEY, "/reg:64"], wine.env)
            self.assertNotEqual(0, entry.returncode, "the entry is in the 64-bit view: %s" % entry.stdout)
            entry = run_to_file(["wine", "reg", "query", UNINSTALL_KEY, "/reg:32"], wine.env)
            self.assertEqual(0, entry.returncode, entry.stderr)
            print("the entry under Wine, in the 32-bit view:\n%s" % entry.stdout.replace("\r", ""))

            # The system's uninstall, driven to the end: uni.exe asks and reports.
            capture = os.path.join(ARGS.work, "wine64-uninstall.bmp")
            if os.path.exists(capture):
                os.remove(capture)
            with tempfile.TemporaryFile("w+b") as out:
                system = subprocess.Popen(["wine", "uninstaller", "--remove", "Tevra"], env=wine.env,
                                          stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
                answered = wine.run(ARGS.driver, "answer", windows_path(capture))
                system.wait(timeout=TIMEOUT)
                out.seek(0)
                said = out.read().decode("latin-1")
            self.assertEqual(0, answered.returncode, "the uninstall under Wine:\n%s%s\nuninstaller: %s" %
                             (answered.stdout, answered.stderr, said))
            self.assertNotIn("failed", said, "Wine's uninstaller: " + said)
            write_capture(capture, os.path.join(ARGS.work, "wine64-uninstall.png"))
            os.remove(capture)
            removed = self.wine_manifest(wine)
            self.assertEqual(AFTER_UNINSTALL, removed, "what the system's uninstall leaves under Wine")
            listed = run_to_file(["wine", "uninstaller", "--list"], wine.env)
            self.assertNotIn("Tevra", listed.stdout, "the system still lists the product")

            launcher = resolve(native.drive_c, "WINDOWS\\SysWOW64\\Tevra\\uninstall.exe")
            self.assertIsNotNone(launcher)
            result = native.run(launcher, "uninstall.jsonl", native.top)
            self.assertEqual(0, result.returncode, "native launcher: %s" % result.stderr)
            self.wait_for_native_uninstaller(native)
            self.assert_same(removed, self.native_manifest(native), "after uninstall")

            # A restart removes the uninstaller's copy in Temp.
            result = run_to_file(["wineboot", "-r"], wine.env, timeout=120)
            self.assertEqual(0, result.returncode, "wineboot -r: %s" % result.stderr)
            self.assertEqual(AFTER_RESTART, self.wine_manifest(wine), "what a restart leaves under Wine")
            clean = True
        finally:
            try:
                if wine:
                    wine.close(keep=clean)
            finally:
                display.close()
                native.close()

    def wait_for_native_uninstaller(self, machine, seconds=30):
        """The launcher does not wait for uni.exe; the trace tells when both
        have ended, and what uni.exe asked and reported."""
        deadline = time.time() + seconds
        while time.time() < deadline:
            trace = machine.trace("uninstall.jsonl")
            exits = [e["code"] for e in trace if e.get("event") == "exit"]
            if len(exits) >= 2:
                boxes = [(e["text"], e["answer"]) for e in trace if e.get("event") == "messagebox"]
                self.assertEqual([(QUESTION, "Yes"), (REMOVED, "OK")], boxes, "the native uni.exe")
                self.assertEqual([0, 0], exits, "exit codes of the native launcher and uni.exe")
                return
            time.sleep(0.1)
        self.fail("the native uni.exe did not finish: %s" % machine.trace("uninstall.jsonl"))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("kit", "zip", "driver", "manifest", "native-bin", "native-kit", "work"):
        parser.add_argument("--" + name, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(module=__name__, argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
