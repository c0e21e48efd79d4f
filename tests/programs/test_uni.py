"""The uninstaller proper on its own: what it removes, what it leaves, and
what it reports."""

import os
import unittest

from harness import MachineTest, events

CAPTION = "Tevra Uninstall"
QUESTION = {"event": "messagebox", "caption": CAPTION, "type": 0x24,
            "text": "This will remove Tevra Screen Saver and all of its components.\n\nDo you want to continue?"}
REMOVED = {"event": "messagebox", "caption": CAPTION, "type": 0x40, "answer": "OK",
           "text": "Tevra Screen Saver has been removed."}
INCOMPLETE = {"event": "messagebox", "caption": CAPTION, "type": 0x30, "answer": "OK",
              "text": "Tevra Screen Saver was removed, but some of its files could not be deleted."}


class UniTest(MachineTest):
    def install(self):
        self.machine.fill_distribution()
        result = self.machine.run("setup", "click Install\nanswer OK\n")
        self.assertEqual(0, result.returncode, result.stderr)
        os.remove(self.machine.trace_file)

    def uni(self, script):
        result = self.machine.run("uni", script)
        self.assertEqual(0, result.returncode, result.stderr)
        return events(self.machine.trace(), "messagebox")

    @property
    def folder(self):
        return os.path.join(self.machine.sys, "Tevra")

    def system_ini(self):
        path = self.machine.c("C:\\WINDOWS\\system.ini")
        return self.machine.read(path, "r") if os.path.exists(path) else ""

    def key_exists(self, key):
        return self.machine.reg_query(key).returncode == 0

    def screen_saving(self):
        return self.machine.reg_query("HKCU\\Control Panel\\Desktop", "ScreenSaveActive").stdout

    def test_removes_everything_it_installed(self):
        self.install()
        self.assertEqual([dict(QUESTION, answer="Yes"), REMOVED], self.uni("answer Yes\nanswer OK\n"))
        self.assertFalse(os.path.exists(self.folder))
        self.assertFalse(os.path.exists(os.path.join(self.machine.sys, "Tevra Screen Saver.scr")))
        self.assertTrue(os.path.exists(os.path.join(self.machine.sys, "FreeImage.dll")), "a shared library stays")
        self.assertFalse(self.key_exists("HKLM\\Software\\Tevra"))
        self.assertFalse(self.key_exists("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tevra"))
        self.assertNotIn("SCRNSAVE.EXE", self.system_ini())
        self.assertRegex(self.screen_saving(), r"ScreenSaveActive\s+REG_SZ\s+0")

    def test_no_leaves_everything(self):
        self.install()
        before = self.system_ini()
        self.assertEqual([dict(QUESTION, answer="No")], self.uni("answer No\n"))
        self.assertTrue(os.path.exists(os.path.join(self.folder, "Frames", "Glass.tvr")))
        self.assertTrue(self.key_exists("HKLM\\Software\\Tevra\\Settings"))
        self.assertEqual(before, self.system_ini())

    def test_not_installed(self):
        self.assertEqual([{"event": "messagebox", "caption": CAPTION, "type": 0x40, "answer": "OK",
                           "text": "Tevra Screen Saver is not installed."}], self.uni("answer OK\n"))

    def test_another_screen_saver_stays_configured(self):
        self.install()
        ini = self.machine.c("C:\\WINDOWS\\system.ini")
        text = self.system_ini().replace("TEVRAS~1.SCR", "OTHER.SCR")
        with open(ini, "w", newline="") as f:
            f.write(text)
        self.assertEqual([dict(QUESTION, answer="Yes"), REMOVED], self.uni("answer Yes\nanswer OK\n"))
        self.assertIn("SCRNSAVE.EXE=C:\\WINDOWS\\system32\\OTHER.SCR", self.system_ini())
        self.assertRegex(self.screen_saving(), r"ScreenSaveActive\s+REG_SZ\s+1")
        self.assertFalse(os.path.exists(self.folder))

    def test_the_long_path_counts_as_ours(self):
        self.install()
        ini = self.machine.c("C:\\WINDOWS\\system.ini")
        text = self.system_ini().replace("TEVRAS~1.SCR", "tevra screen saver.scr")
        with open(ini, "w", newline="") as f:
            f.write(text)
        self.uni("answer Yes\nanswer OK\n")
        self.assertNotIn("SCRNSAVE.EXE", self.system_ini())

    def test_a_file_that_cannot_be_deleted(self):
        self.install()
        stuck = os.path.join(self.folder, "Cubes", "Marble.tvr")
        os.chmod(stuck, 0o444)  # read-only: Windows refuses to delete it
        self.assertEqual([dict(QUESTION, answer="Yes"), INCOMPLETE], self.uni("answer Yes\nanswer OK\n"))
        self.assertTrue(os.path.exists(stuck))
        self.assertFalse(os.path.exists(os.path.join(self.folder, "Cubes", "Black.tvr")))
        self.assertFalse(os.path.exists(os.path.join(self.folder, "Frames")))
        self.assertFalse(os.path.exists(os.path.join(self.folder, "EULA.txt")))
        self.assertFalse(self.key_exists("HKLM\\Software\\Tevra"))

    def test_files_of_the_user_keep_their_folder(self):
        self.install()
        mine = os.path.join(self.folder, "Frames", "Mine", "notes.txt")
        os.makedirs(os.path.dirname(mine))
        open(mine, "w").close()
        self.assertEqual([dict(QUESTION, answer="Yes"), REMOVED], self.uni("answer Yes\nanswer OK\n"))
        self.assertTrue(os.path.exists(mine))
        self.assertFalse(os.path.exists(os.path.join(self.folder, "Frames", "Glass.tvr")))
        self.assertFalse(os.path.exists(os.path.join(self.folder, "Cubes")))


if __name__ == "__main__":
    unittest.main()
