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

# What may differ after a round trip, and why.
ALLOWED = {
    ("file", "C:\\WINDOWS\\Temp\\uni.exe"): "the launcher's copy of the uninstaller stays in Temp",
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

    def test_install_then_uninstall_leaves_the_machine_as_it_was(self):
        m = self.machine
        shutil.rmtree(m.dist)
        shutil.copytree(KIT, m.dist, symlinks=False)
        before = self.snapshot()

        script = "[setup.exe]\nclick Install\nanswer OK\n[uni.exe]\nanswer Yes\nanswer OK\n"
        result = m.run(os.path.join(m.dist, "setup.exe"), script)
        self.assertEqual(0, result.returncode, result.stderr)
        installed = self.snapshot()
        self.assertIn(("file", "C:\\WINDOWS\\system32\\Tevra\\uni.exe"), installed)
        self.assertEqual('"C:\\\\WINDOWS\\\\system32\\\\Tevra\\\\uninstall.exe"',
                         installed[("value", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion"
                                             "\\Uninstall\\Tevra", "UninstallString")])

        # Windows runs the registered UninstallString.
        launcher = m.c("C:\\WINDOWS\\system32\\Tevra\\uninstall.exe")
        result = m.run(launcher, script, cwd=m.top)
        self.assertEqual(0, result.returncode, result.stderr)
        trace = self.wait_for_uninstaller()
        self.assertEqual("Tevra Screen Saver has been removed.", events(trace, "messagebox")[-1]["text"])

        after = self.snapshot()
        changed = {k for k in set(before) | set(after) if before.get(k) != after.get(k)}
        self.assertEqual(set(), changed - set(ALLOWED), "differences beyond the allowed ones")
        self.assertEqual('"1"', before[("value", "HKEY_CURRENT_USER\\Control Panel\\Desktop", "ScreenSaveActive")])
        self.assertEqual('"0"', after[("value", "HKEY_CURRENT_USER\\Control Panel\\Desktop", "ScreenSaveActive")])
        self.assertIn(("file", "C:\\WINDOWS\\Temp\\uni.exe"), after)
        self.assertIn(("file", "C:\\WINDOWS\\system32\\FreeImage.dll"), after)


if __name__ == "__main__":
    unittest.main()
