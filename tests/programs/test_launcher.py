"""The uninstall launcher: copies uni.exe into the Windows Temp folder,
starts that copy, and ends at once."""

import os
import time
import unittest

from harness import MachineTest, events

# Stands in for uni.exe: notes where it runs from, stays a while, then notes
# that it ended.
STAND_IN = """#!/bin/sh
echo "started $0" >> "$TEVRA_MARK"
sleep 3
echo "ended" >> "$TEVRA_MARK"
"""


class LauncherTest(MachineTest):
    def setUp(self):
        super().setUp()
        self.mark = os.path.join(self.machine.top, "mark")
        self.installed = os.path.join(self.machine.sys, "Tevra", "uni.exe")
        self.temp_copy = self.machine.c("C:\\WINDOWS\\Temp\\uni.exe")

    def put(self, path, text):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o755)

    def marks(self):
        return open(self.mark).read().splitlines() if os.path.exists(self.mark) else []

    def wait_for_mark(self, count, seconds=10):
        deadline = time.time() + seconds
        while time.time() < deadline and len(self.marks()) < count:
            time.sleep(0.05)

    def test_starts_the_fresh_copy_in_temp_and_ends_at_once(self):
        self.machine.run("setup", "close\n")  # makes the machine folder
        self.put(self.installed, STAND_IN)
        self.put(self.temp_copy, "#!/bin/sh\necho stale >> \"$TEVRA_MARK\"\n")
        result = self.machine.run("uninstall", TEVRA_MARK=self.mark)
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual(STAND_IN, open(self.temp_copy).read())
        self.wait_for_mark(1)
        self.assertEqual(["started " + self.temp_copy], self.marks(), "the copy in Temp runs, not the original")
        self.assertEqual([], [e for e in events(self.machine.trace(), "window") if e["visible"]])
        # The launcher is gone while uni.exe still runs.
        self.wait_for_mark(2)
        self.assertEqual("ended", self.marks()[-1])

    def test_nothing_starts_when_the_copy_fails(self):
        self.machine.run("setup", "close\n")
        self.put(self.temp_copy, "#!/bin/sh\necho stale >> \"$TEVRA_MARK\"\n")
        result = self.machine.run("uninstall", TEVRA_MARK=self.mark)
        self.assertEqual(0, result.returncode, result.stderr)
        time.sleep(1)
        self.assertEqual([], self.marks(), "an old copy in Temp is never started")
        self.assertEqual([], events(self.machine.trace(), "shell"))

    def test_a_missing_temp_folder_is_not_created(self):
        self.machine.run("setup", "close\n")
        self.put(self.installed, STAND_IN)
        os.rmdir(self.machine.c("C:\\WINDOWS\\Temp"))
        result = self.machine.run("uninstall", TEVRA_MARK=self.mark)
        self.assertEqual(0, result.returncode, result.stderr)
        time.sleep(1)
        self.assertEqual([], self.marks())
        self.assertFalse(os.path.exists(self.machine.c("C:\\WINDOWS\\Temp")))


if __name__ == "__main__":
    unittest.main()
