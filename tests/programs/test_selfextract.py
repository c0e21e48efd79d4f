"""TevraSetup.exe, the kit in one file, natively: it unpacks the kit into a
private folder of the machine's Temp, runs setup there, removes the folder
and ends with setup's exit code; a damaged file or a Temp it cannot use
shows its box, installs nothing and leaves nothing."""

import hashlib
import os
import shutil
import subprocess
import sys
import time
import unittest

from harness import Machine, events

SINGLE = os.environ.get("TEVRA_SINGLE", os.path.join(os.path.dirname(__file__), "..", "..", "build",
                                                     "TevraSetup.exe"))
KIT = os.environ.get("TEVRA_KIT", os.path.join(os.path.dirname(__file__), "..", "..", "build", "kit"))
PROGRAM = os.environ.get("TEVRA_SELFEXTRACT_PROGRAM", os.path.join(os.path.dirname(SINGLE), "bin", "TevraSetup"))
PACKER = os.path.join(os.path.dirname(__file__), "..", "..", "cmake", "pack-kit.py")
TRAILER = 24

CAPTION = "Tevra Screen Saver Setup"
DAMAGED = {"event": "messagebox", "caption": CAPTION, "text": "The setup file is damaged. Download it again.",
           "type": 0x10, "answer": "OK"}
CANNOT_UNPACK = {"event": "messagebox", "caption": CAPTION,
                 "text": "Setup could not unpack its files to the temporary folder.", "type": 0x10, "answer": "OK"}
INSTALL = "[setup.exe]\nclick Install\nanswer OK\n"
FAILURE_BOX = "[setup.exe]\nclick Install\nanswer OK\n"
OWN_BOX = "[TevraSetup.exe]\nanswer OK\n"


def pack(kit, output):
    subprocess.run([sys.executable, PACKER, PROGRAM, kit, output], check=True)


def tree(top):
    """Every file under top with its SHA-256, and every folder."""
    found = {}
    for folder, folders, files in os.walk(top):
        for name in folders:
            found[os.path.relpath(os.path.join(folder, name), top)] = "folder"
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, top)] = hashlib.sha256(f.read()).hexdigest()
    return found


class SingleFileTest(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.machine = Machine()
        self.addCleanup(self.machine.close)

    def run_single(self, program, script, cwd=None):
        """Runs a single setup file from a folder of its own."""
        env = self.machine.env(script)
        completed = subprocess.run([program], cwd=cwd or os.path.dirname(program), env=env,
                                   stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        return completed

    def temp(self):
        return sorted(os.listdir(self.machine.c("C:\\WINDOWS\\Temp")))

    def installed(self):
        return os.path.exists(self.machine.c("C:\\WINDOWS\\system32\\Tevra"))

    def copy_single(self, folder="download"):
        target = os.path.join(self.machine.top, folder)
        os.makedirs(target)
        shutil.copy2(SINGLE, os.path.join(target, "TevraSetup.exe"))
        return os.path.join(target, "TevraSetup.exe")

    def test_install_gives_the_machine_of_the_folder_kit(self):
        # The folder kit, as a user runs it, on a machine of its own.
        folder_kit = Machine()
        self.addCleanup(folder_kit.close)
        result = folder_kit.run(os.path.abspath(os.path.join(KIT, "setup.exe")), INSTALL, cwd=KIT)
        self.assertEqual(0, result.returncode, result.stderr)

        for where in ("download", "T\u00e9l\u00e9chargements/Mes fichiers"):
            with self.subTest(where=where):
                if os.path.exists(self.machine.root):
                    shutil.rmtree(self.machine.root)
                if os.path.exists(self.machine.trace_file):
                    os.remove(self.machine.trace_file)
                single = self.copy_single(where)
                result = self.run_single(single, INSTALL)
                self.assertEqual(0, result.returncode, result.stderr)
                self.assertEqual([], self.temp(), "what is left in Temp")
                self.assertEqual(tree(os.path.join(folder_kit.root, "drive_c")),
                                 tree(os.path.join(self.machine.root, "drive_c")))
                for hive in ("system.reg", "user.reg"):
                    with open(os.path.join(folder_kit.root, hive), "rb") as a, \
                            open(os.path.join(self.machine.root, hive), "rb") as b:
                        self.assertEqual(a.read(), b.read(), hive)
                exits = [e["code"] for e in events(self.machine.trace(), "exit")]
                self.assertEqual([0, 0], exits, "setup's exit code, then the single file's")

    def test_cancel_and_setup_failure_leave_no_folder(self):
        single = self.copy_single()
        result = self.run_single(single, "[setup.exe]\nclick Cancel\nanswer Yes\n")
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual([], self.temp())
        self.assertFalse(self.installed())

        # A kit whose lists are missing from the carried copy: setup's own
        # failure box, and still nothing left.
        kit = os.path.join(self.machine.top, "kit")
        shutil.copytree(KIT, kit)
        os.remove(os.path.join(kit, "frames.cfg"))
        os.remove(os.path.join(kit, "cubes.cfg"))
        broken = os.path.join(self.machine.top, "broken", "TevraSetup.exe")
        os.makedirs(os.path.dirname(broken))
        pack(kit, broken)
        open(self.machine.trace_file, "w").close()
        result = self.run_single(broken, FAILURE_BOX)
        boxes = [e["text"] for e in events(self.machine.trace(), "messagebox")]
        self.assertEqual(["ERROR: Installation of Tevra Screensaver has failed!"], boxes, result.stderr)
        self.assertEqual([], self.temp())

    def test_a_damaged_file_shows_its_box_and_leaves_nothing(self):
        with open(SINGLE, "rb") as f:
            whole = f.read()
        # Where the carried kit starts: the block's size is in the trailer.
        block = int.from_bytes(whole[-TRAILER:-TRAILER + 4], "little")
        start = len(whole) - TRAILER - block

        def flipped(at):
            data = bytearray(whole)
            data[at] ^= 0x01
            return bytes(data)

        cases = {
            "truncated by one byte": whole[:-1],
            "truncated in the trailer": whole[:-TRAILER // 2],
            "truncated in the kit": whole[:start + block // 2],
            "truncated to the bare program": whole[:start],
            "a byte flipped in the first entry's name": flipped(start + 16),
            "a byte flipped in the middle of the kit": flipped(start + block // 2),
            "a byte flipped in the last file": flipped(start + block - 1),
            "the checksum changed": flipped(len(whole) - TRAILER + 4),
            "the size changed": flipped(len(whole) - TRAILER),
        }
        empty = os.path.join(self.machine.top, "empty-kit")
        os.makedirs(empty)
        empty_file = os.path.join(self.machine.top, "empty.exe")
        pack(empty, empty_file)
        with open(empty_file, "rb") as f:
            cases["a kit of no files"] = f.read()
        folder = os.path.join(self.machine.top, "damaged")
        os.makedirs(folder)
        for name, data in cases.items():
            with self.subTest(name):
                path = os.path.join(folder, "TevraSetup.exe")
                with open(path, "wb") as f:
                    f.write(data)
                os.chmod(path, 0o755)
                open(self.machine.trace_file, "w").close()
                result = self.run_single(path, OWN_BOX)
                self.assertEqual(1, result.returncode, result.stderr)
                self.assertEqual([DAMAGED], events(self.machine.trace(), "messagebox"))
                self.assertEqual([], [e for e in events(self.machine.trace(), "window")], "setup ran")
                self.assertEqual([], self.temp())
                self.assertFalse(self.installed())

    def test_a_temp_folder_it_cannot_use(self):
        single = self.copy_single()
        # The machine is made by a first run, then its Temp is no folder.
        result = self.run_single(single, "[setup.exe]\nclick Cancel\nanswer Yes\n")
        self.assertEqual(0, result.returncode, result.stderr)
        temp = self.machine.c("C:\\WINDOWS\\Temp")
        os.rmdir(temp)
        with open(temp, "w") as f:
            f.write("not a folder")
        open(self.machine.trace_file, "w").close()
        result = self.run_single(single, OWN_BOX)
        self.assertEqual(1, result.returncode, result.stderr)
        self.assertEqual([CANNOT_UNPACK], events(self.machine.trace(), "messagebox"))
        self.assertFalse(self.installed())

    def test_two_at_once_unpack_into_folders_of_their_own(self):
        # A kit whose setup.exe records where it runs and waits to be let go.
        kit = os.path.join(self.machine.top, "kit")
        shutil.copytree(KIT, kit)
        log = os.path.join(self.machine.top, "folders.txt")
        go = os.path.join(self.machine.top, "go")
        with open(os.path.join(kit, "setup.exe"), "w") as f:
            f.write("#!/bin/sh\npwd >> '%s'\nwhile [ ! -e '%s' ]; do sleep 0.02; done\nexit 5\n" % (log, go))
        single = os.path.join(self.machine.top, "waiting", "TevraSetup.exe")
        os.makedirs(os.path.dirname(single))
        pack(kit, single)
        env = self.machine.env(None)
        first = subprocess.Popen([single], cwd=os.path.dirname(single), env=env, stdin=subprocess.DEVNULL)
        second = subprocess.Popen([single], cwd=os.path.dirname(single), env=env, stdin=subprocess.DEVNULL)
        deadline = time.time() + 30
        while time.time() < deadline:
            if os.path.exists(log):
                with open(log) as f:
                    if len(f.read().splitlines()) == 2:
                        break
            time.sleep(0.02)
        with open(log) as f:
            folders = f.read().splitlines()
        self.assertEqual(2, len(folders), folders)
        self.assertNotEqual(folders[0], folders[1])
        temp = os.path.realpath(self.machine.c("C:\\WINDOWS\\Temp"))
        self.assertEqual(sorted(os.path.basename(f) for f in folders), self.temp())
        for folder in folders:
            self.assertEqual(temp, os.path.dirname(os.path.realpath(folder)))
        open(go, "w").close()
        self.assertEqual(5, first.wait(30), "setup's exit code")
        self.assertEqual(5, second.wait(30))
        self.assertEqual([], self.temp())


if __name__ == "__main__":
    unittest.main()
