"""Setup and the uninstaller started together on one machine take turns:
each round ends with the product installed or removed, never half of
each."""

import os
import random
import subprocess
import time
import unittest

from harness import BIN, MachineTest

SCRIPT = "[setup]\nclick Install\nanswer OK\n[uni]\nanswer Yes\nanswer OK\n"
UNINSTALL_KEY = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tevra"
ROUNDS = 30


class TurnsTest(MachineTest):
    def start(self, program):
        # One script for both, written once: rewriting it could be seen half way.
        script = os.path.join(self.machine.top, "turns.txt")
        if not os.path.exists(script):
            with open(script, "w") as f:
                f.write(SCRIPT)
        return subprocess.Popen([os.path.join(BIN, program)], cwd=self.machine.dist,
                                env=self.machine.env(WIN32_UI="script:" + script, WIN32_TRACE=os.devnull),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def state(self):
        """'installed', 'removed', or what makes the machine neither."""
        folder = os.path.join(self.machine.sys, "Tevra")
        files = sorted(os.path.relpath(os.path.join(d, f), folder)
                       for d, _, names in os.walk(folder) for f in names)
        there = {
            "files": files == self.installed_files,
            "screen saver": os.path.exists(os.path.join(self.machine.sys, "Tevra Screen Saver.scr")),
            "uninstall entry": self.machine.reg_query(UNINSTALL_KEY).returncode == 0,
            "settings": self.machine.reg_query("HKLM\\Software\\Tevra\\Settings").returncode == 0,
        }
        if all(there.values()):
            return "installed"
        if not files and not os.path.exists(folder) and not any(there.values()):
            return "removed"
        return "neither: %s; files %s" % (there, files)

    def install(self):
        result = self.machine.run("setup", "click Install\nanswer OK\n")
        self.assertEqual(0, result.returncode, result.stderr)

    def test_setup_and_uni_started_together_take_turns(self):
        self.machine.fill_distribution()
        self.install()
        folder = os.path.join(self.machine.sys, "Tevra")
        self.installed_files = sorted(os.path.relpath(os.path.join(d, f), folder)
                                      for d, _, names in os.walk(folder) for f in names)
        rng = random.Random(os.environ.get("TEVRA_SEED"))
        faults = []
        for first, second in [("uni", "setup"), ("setup", "uni")]:
            for n in range(ROUNDS):
                if self.state() != "installed":
                    self.install()
                earlier = self.start(first)
                time.sleep(rng.uniform(0, 0.03))
                later = self.start(second)
                for process in (earlier, later):
                    _, err = process.communicate(timeout=60)
                    process.stderr.close()
                    if process.returncode != 0:
                        faults.append("%s then %s, round %d: %s" % (first, second, n, err.decode().strip()))
                state = self.state()
                if state not in ("installed", "removed"):
                    faults.append("%s then %s, round %d: %s" % (first, second, n, state))
        self.assertEqual([], faults)


if __name__ == "__main__":
    unittest.main()
