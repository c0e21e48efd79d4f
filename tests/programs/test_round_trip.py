"""Install and uninstall the kit on a fresh machine: afterwards the machine
is as it was, but for the differences that the table below allows."""

import hashlib
import os
import shutil
import subprocess
import time
import unittest

from harness import BIN, MachineTest, events

KIT = os.environ.get("TEVRA_KIT", os.path.join(BIN, "..", "kit"))

# What may differ after a round trip, and why: paths and keys as a 32-bit
# program names them (Machine.where says where a 64-bit Windows keeps them).
ALLOWED = {
    ("file", "C:\\WINDOWS\\system32\\FreeImage.dll"): "a shared library, which other programs may use",
    ("dist", "frames.cfg"): "setup leaves a missing list behind, empty",
    ("dist", "cubes.cfg"): "setup leaves a missing list behind, empty",
    ("value", "HKEY_CURRENT_USER\\Control Panel\\Desktop", "ScreenSaveActive"): "screen saving is off",
}


def file_hashes(top, prefix):
    """Content hashes of the files under top; folders too, as empty hashes."""
    hashes = {}
    for folder, folders, files in os.walk(top):
        for name in folders:
            hashes[prefix + os.path.relpath(os.path.join(folder, name), top).replace("/", "\\") + "\\"] = ""
        for name in files:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, top).replace("/", "\\")
            with open(path, "rb") as f:
                hashes[prefix + relative] = hashlib.sha256(f.read()).hexdigest()
    return hashes


def parse_export(text):
    """{key: {value name: value text}} of a registry export."""
    keys, current = {}, None
    for line in text.splitlines():
        if line.startswith("[") and line.endswith("]"):
            current = keys.setdefault(line[1:-1], {})
        elif current is not None and "=" in line:
            name, value = line.split("=", 1)
            current[name.strip('"')] = value
    return keys


class RoundTripTest(MachineTest):
    def key(self, entry):
        """A snapshot key as the machine keeps it."""
        return tuple(self.machine.where(part) for part in entry)

    def snapshot(self):
        m = self.machine
        state = {}
        # The export comes first: on a fresh machine it is what makes the machine.
        for root in ("HKLM", "HKCU"):
            export = os.path.join(m.top, "export.reg")
            subprocess.run([os.path.join(BIN, "win32-reg"), "export", root, export], env=m.env(), check=True,
                           capture_output=True, timeout=30)
            with open(export, encoding="latin-1") as f:
                for key, values in parse_export(f.read()).items():
                    state[("key", key)] = ""
                    for name, value in values.items():
                        state[("value", key, name)] = value
            os.remove(export)
        for path, digest in file_hashes(os.path.join(m.root, "drive_c"), "C:\\").items():
            state[("file", path)] = digest
        for path, digest in file_hashes(m.dist, "").items():
            state[("dist", path)] = digest
        return state

    def wait_for_uninstaller(self, seconds=30):
        deadline = time.time() + seconds
        while time.time() < deadline:
            trace = self.machine.trace()
            boxes = [e["text"] for e in events(trace, "messagebox")]
            # setup, the launcher and uni.exe each end with an exit event.
            if len(events(trace, "exit")) >= 3 and any(text.startswith("Tevra Screen Saver") and "removed" in text
                                                       for text in boxes):
                return trace
            time.sleep(0.1)
        self.fail("uni.exe did not finish: %s" % self.machine.trace())

    def fresh_machine(self):
        """A new machine of the test's kind with the kit to install; its state."""
        self.new_machine()
        self.kit_in_distribution()
        return self.snapshot()

    def kit_in_distribution(self):
        shutil.rmtree(self.machine.dist)
        shutil.copytree(KIT, self.machine.dist, symlinks=False)

    def install(self):
        result = self.machine.run(os.path.join(self.machine.dist, "setup.exe"), SCRIPT)
        self.assertEqual(0, result.returncode, result.stderr)
        # The Display control panel and the read-me open, on either kind of Windows.
        self.assertEqual([{"event": "shell", "verb": "Open", "file": "control.exe", "params": "desk.cpl ,1"},
                          {"event": "shell", "verb": "open", "file": "ReadMe.txt", "params": None}],
                         events(self.machine.trace(), "shell"))

    def uninstall_and_restart(self, working_folder="C:\\WINDOWS\\system32"):
        """Windows runs the registered UninstallString, from working_folder;
        then the machine restarts."""
        m = self.machine
        query = m.reg_query(m.where("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tevra"),
                            "UninstallString")
        self.assertEqual(0, query.returncode, query.stderr)
        registered = query.stdout.split("REG_SZ", 1)[1].strip()
        self.assertEqual(m.where("C:\\WINDOWS\\system32\\Tevra\\uninstall.exe"), registered)
        # The system's own list is a 64-bit program: it finds the launcher
        # by the path as written, without redirection.
        launcher = m.c(registered)
        result = m.run(launcher, SCRIPT, cwd=m.c(m.where(working_folder)))
        self.assertEqual(0, result.returncode, result.stderr)
        trace = self.wait_for_uninstaller()
        self.assertEqual("Tevra Screen Saver has been removed.", events(trace, "messagebox")[-1]["text"])
        self.assertTrue(os.path.exists(m.c("C:\\WINDOWS\\Temp\\uni.exe")), "it ran from there")
        boot = subprocess.run([os.path.join(BIN, "win32-boot")], env=m.env(), capture_output=True, text=True,
                              timeout=30)
        self.assertEqual(0, boot.returncode, boot.stderr)

    def changes(self, before, after):
        changed = {k for k in set(before) | set(after) if before.get(k) != after.get(k)}
        self.assertEqual('"1"', before[("value", "HKEY_CURRENT_USER\\Control Panel\\Desktop", "ScreenSaveActive")])
        self.assertEqual('"0"', after[("value", "HKEY_CURRENT_USER\\Control Panel\\Desktop", "ScreenSaveActive")])
        self.assertNotIn(("file", "C:\\WINDOWS\\Temp\\uni.exe"), after, "the restart removed it")
        self.assertIn(self.key(("file", "C:\\WINDOWS\\system32\\FreeImage.dll")), after)
        return changed - {self.key(entry) for entry in ALLOWED}

    def test_install_then_uninstall_leaves_the_machine_as_it_was(self):
        # Wherever the uninstall is started: Explorer starts it in its own
        # folder, Add or Remove Programs in system32.
        for working_folder in ("C:\\WINDOWS\\system32\\Tevra", "C:\\WINDOWS\\system32\\Tevra\\Frames",
                               "C:\\WINDOWS\\system32", "C:\\WINDOWS\\Temp"):
            with self.subTest(working_folder):
                before = self.fresh_machine()
                self.install()
                installed = self.snapshot()
                self.assertIn(self.key(("file", "C:\\WINDOWS\\system32\\Tevra\\uni.exe")), installed)
                entry = self.key(("value", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion"
                                           "\\Uninstall\\Tevra", "UninstallString"))
                self.assertEqual('"%s"' % self.machine.where("C:\\WINDOWS\\system32\\Tevra\\uninstall.exe")
                                 .replace("\\", "\\\\"), installed[entry])
                self.uninstall_and_restart(working_folder)
                self.assertEqual(set(), self.changes(before, self.snapshot()), "differences beyond the allowed ones")

    def test_a_lived_in_machine_keeps_what_the_user_added(self):
        m = self.machine
        self.kit_in_distribution()
        outside = os.path.join(m.top, "outside")
        os.makedirs(outside)
        with open(os.path.join(outside, "Theirs.tvr"), "w") as f:
            f.write("a scene of the user's, outside the machine")
        outside_before = file_hashes(outside, "")
        before = self.snapshot()
        self.install()

        # What the user adds: a key and a value of their own under the
        # product key, a file in the install folder and one in Frames, and
        # Cubes replaced by a link to their folder outside the machine.
        reg = os.path.join(m.top, "mine.reg")
        with open(reg, "w", newline="") as f:
            f.write("Windows Registry Editor Version 5.00\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\Software\\Tevra\\Other]\r\n\"Mine\"=\"yes\"\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\Software\\Tevra]\r\n\"Owner\"=\"user\"\r\n")
        # In the view of the 32-bit programs, where the product's key is.
        subprocess.run([os.path.join(BIN, "win32-reg"), "import", reg, "/reg:32"], env=m.env(), check=True,
                       capture_output=True, timeout=30)
        os.remove(reg)
        folder = os.path.join(m.sys, "Tevra")
        for path in (os.path.join(folder, "Mine.txt"), os.path.join(folder, "Frames", "Notes.txt")):
            with open(path, "w") as f:
                f.write("the user's")
        shutil.rmtree(os.path.join(folder, "Cubes"))
        os.symlink(outside, os.path.join(folder, "Cubes"))

        self.uninstall_and_restart()
        after = self.snapshot()
        product = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tevra"
        self.assertEqual({self.key(entry) for entry in (
                             ("key", product), ("key", product + "\\Other"), ("value", product + "\\Other", "Mine"),
                             ("value", product, "Owner"),
                             ("file", "C:\\WINDOWS\\system32\\Tevra\\"),
                             ("file", "C:\\WINDOWS\\system32\\Tevra\\Mine.txt"),
                             ("file", "C:\\WINDOWS\\system32\\Tevra\\Frames\\"),
                             ("file", "C:\\WINDOWS\\system32\\Tevra\\Frames\\Notes.txt"))},
                         self.changes(before, after))
        self.assertFalse(os.path.lexists(os.path.join(folder, "Cubes")), "the link is gone")
        self.assertEqual(outside_before, file_hashes(outside, ""), "the user's folder outside is untouched")


class RoundTrip64Test(RoundTripTest):
    """The same on 64-bit Windows, with what it keeps elsewhere."""
    KIND = "win64"

    def test_an_entry_that_names_either_folder_is_removed(self):
        # setup before this kit named system32 in the entry, which 64-bit
        # Windows does not redirect: the uninstall removes it all the same.
        for folder in ("C:\\WINDOWS\\system32", "C:\\WINDOWS\\SysWOW64"):
            with self.subTest(folder):
                before = self.fresh_machine()
                self.install()
                reg = os.path.join(self.machine.top, "entry.reg")
                with open(reg, "w", newline="") as f:
                    f.write("Windows Registry Editor Version 5.00\r\n\r\n"
                            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tevra]\r\n"
                            + "".join('"%s"="%s\\\\%s"\r\n' % (name, folder.replace("\\", "\\\\"), value)
                                      for name, value in (("UninstallString", "Tevra\\\\uninstall.exe"),
                                                          ("InstallLocation", "Tevra"),
                                                          ("DisplayIcon", "Tevra Screen Saver.scr")))
                            + "\r\n")
                subprocess.run([os.path.join(BIN, "win32-reg"), "import", reg, "/reg:32"], env=self.machine.env(),
                               check=True, capture_output=True, timeout=30)
                os.remove(reg)
                launcher = self.machine.c("C:\\WINDOWS\\SysWOW64\\Tevra\\uninstall.exe")
                result = self.machine.run(launcher, SCRIPT, cwd=self.machine.c("C:\\WINDOWS"))
                self.assertEqual(0, result.returncode, result.stderr)
                self.wait_for_uninstaller()
                subprocess.run([os.path.join(BIN, "win32-boot")], env=self.machine.env(), check=True,
                               capture_output=True, timeout=30)
                self.assertEqual(set(), self.changes(before, self.snapshot()), "differences beyond the allowed ones")


SCRIPT = "[setup.exe]\nclick Install\nanswer OK\n[uni.exe]\nanswer Yes\nanswer OK\n"


if __name__ == "__main__":
    unittest.main()
