"""The uninstall launcher: copies uni.exe into the Windows Temp folder,
starts that copy, and ends at once."""

import os
import time
import unittest

from harness import MachineTest, events

# Stands in for uni.exe: notes where it runs from and in which working
# folder, stays a while, then notes that it ended.
STAND_IN = """#!/bin/sh
echo "started $0 in $(pwd)" >> "$TEVRA_MARK"
sleep 3
echo "ended" >> "$TEVRA_MARK"
"""


FAILED = {"event": "messagebox", "caption": "Tevra Uninstall", "text": "The uninstaller could not be started.",
          "type": 0x10, "answer": "OK"}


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
        # Started in the install folder, as Explorer starts it: it leaves that
        # folder free for the uninstall, and so does the copy it starts.
        result = self.machine.run("uninstall", cwd=os.path.dirname(self.installed), TEVRA_MARK=self.mark)
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual(STAND_IN, open(self.temp_copy).read())
        self.wait_for_mark(1)
        self.assertEqual(["started %s in %s" % (self.temp_copy, self.machine.c("C:\\WINDOWS"))], self.marks(),
                         "the copy in Temp runs, not the original, in the Windows folder")
        self.assertEqual([], [e for e in events(self.machine.trace(), "window") if e["visible"]])
        # The launcher is gone while uni.exe still runs.
        self.wait_for_mark(2)
        self.assertEqual("ended", self.marks()[-1])

    def test_a_copy_or_start_that_fails_is_said(self):
        def no_installed_copy(m):
            self.put(self.temp_copy, "#!/bin/sh\necho stale >> \"$TEVRA_MARK\"\n")

        def temp_copy_a_folder(m):
            self.put(self.installed, STAND_IN)
            os.makedirs(self.temp_copy)

        def no_temp_folder(m):
            self.put(self.installed, STAND_IN)
            os.rmdir(m.c("C:\\WINDOWS\\Temp"))

        def not_a_program(m):
            self.put(self.installed, "plain text, not a program\n")
            os.chmod(self.installed, 0o644)

        cases = ((no_installed_copy, []), (temp_copy_a_folder, []), (no_temp_folder, []),
                 (not_a_program, [{"event": "shell", "verb": "open", "file": "C:\\WINDOWS\\Temp\\uni.exe",
                                   "params": None}]))
        for spoil, shell in cases:
            with self.subTest(spoil.__name__):
                self.new_machine()
                self.mark = os.path.join(self.machine.top, "mark")
                self.installed = os.path.join(self.machine.sys, "Tevra", "uni.exe")
                self.temp_copy = self.machine.c("C:\\WINDOWS\\Temp\\uni.exe")
                self.machine.run("setup", "close\n")  # makes the machine folder
                spoil(self.machine)
                os.remove(self.machine.trace_file)
                result = self.machine.run("uninstall", "answer OK\n", TEVRA_MARK=self.mark)
                self.assertEqual(0, result.returncode, result.stderr)
                trace = self.machine.trace()
                self.assertEqual([FAILED], events(trace, "messagebox"))
                self.assertEqual(shell, events(trace, "shell"))
                time.sleep(0.5)
                self.assertEqual([], self.marks(), "an old copy in Temp is never started")
                self.assertEqual({"event": "exit", "code": 0}, trace[-1])
                if spoil is no_temp_folder:
                    self.assertFalse(os.path.exists(self.machine.c("C:\\WINDOWS\\Temp")), "Temp is not made")


if __name__ == "__main__":
    unittest.main()
