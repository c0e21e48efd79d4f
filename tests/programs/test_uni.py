"""The uninstaller proper on its own: what it removes, what it leaves, and
what it reports."""

import os
import shutil
import subprocess
import unittest

from harness import BIN, MachineTest, events

CAPTION = "Tevra Uninstall"
QUESTION = {"event": "messagebox", "caption": CAPTION, "type": 0x24,
            "text": "This will remove Tevra Screen Saver and all of its components.\n\nDo you want to continue?"}
REMOVED = {"event": "messagebox", "caption": CAPTION, "type": 0x40, "answer": "OK",
           "text": "Tevra Screen Saver has been removed."}
RETRY = {"event": "messagebox", "caption": CAPTION, "type": 0x30, "answer": "OK",
         "text": "Some of the files of Tevra Screen Saver could not be removed.\n\n"
                 "Close any program that may be using them, then run the uninstall again."}
RESTART = {"event": "messagebox", "caption": CAPTION, "type": 0x40, "answer": "OK",
           "text": "Tevra Screen Saver has been removed. Restart the computer to remove its last folder."}
NOT_INSTALLED = {"event": "messagebox", "caption": CAPTION, "type": 0x40, "answer": "OK",
                 "text": "Tevra Screen Saver is not installed."}
UNINSTALL_KEY = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tevra"
SESSION_MANAGER = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager"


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

    def reg_import(self, text):
        path = os.path.join(self.machine.top, "import.reg")
        with open(path, "w", newline="") as f:
            f.write("Windows Registry Editor Version 5.00\r\n\r\n" + text.replace("\n", "\r\n"))
        result = subprocess.run([os.path.join(BIN, "win32-reg"), "import", path], env=self.machine.env(),
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(0, result.returncode, result.stderr)

    def set_screen_saver(self, value):
        ini = self.machine.c("C:\\WINDOWS\\system.ini")
        lines = [line for line in self.system_ini().splitlines() if not line.startswith("SCRNSAVE.EXE=")]
        lines.insert(lines.index("[boot]") + 1, "SCRNSAVE.EXE=" + value)
        with open(ini, "w", newline="") as f:
            f.write("\r\n".join(lines) + "\r\n")

    def assert_nothing_left(self):
        self.assertFalse(os.path.lexists(self.folder))
        self.assertFalse(os.path.exists(os.path.join(self.machine.sys, "Tevra Screen Saver.scr")))
        self.assertFalse(self.key_exists("HKLM\\Software\\Tevra"))
        self.assertFalse(self.key_exists(UNINSTALL_KEY))
        self.assertNotIn("SCRNSAVE.EXE", self.system_ini())

    def test_a_file_that_cannot_be_deleted_leaves_a_way_to_retry(self):
        self.install()
        stuck = os.path.join(self.folder, "Cubes", "Marble.tvr")
        os.chmod(stuck, 0o444)  # read-only: Windows refuses to delete it
        self.assertEqual([dict(QUESTION, answer="Yes"), RETRY], self.uni("answer Yes\nanswer OK\n"))
        self.assertTrue(os.path.exists(stuck))
        # Everything else of ours went, but for the way to run it again.
        self.assertFalse(os.path.exists(os.path.join(self.folder, "Cubes", "Black.tvr")))
        self.assertFalse(os.path.exists(os.path.join(self.folder, "Frames")))
        self.assertFalse(os.path.exists(os.path.join(self.folder, "EULA.txt")))
        self.assertFalse(self.key_exists("HKLM\\Software\\Tevra"))
        self.assertNotIn("SCRNSAVE.EXE", self.system_ini())
        self.assert_entry_can_run()

        os.chmod(stuck, 0o644)
        os.remove(self.machine.trace_file)
        self.assertEqual([dict(QUESTION, answer="Yes"), REMOVED], self.uni("answer Yes\nanswer OK\n"))
        self.assert_nothing_left()

    def assert_entry_can_run(self):
        """The entry stays, and so does what it names: uninstall.exe and its uni.exe."""
        value = self.machine.reg_query(UNINSTALL_KEY, "UninstallString").stdout
        self.assertRegex(value, r"UninstallString\s+REG_SZ\s+C:\\WINDOWS\\system32\\Tevra\\uninstall\.exe")
        for name in ("uninstall.exe", "uni.exe"):
            self.assertTrue(os.path.exists(os.path.join(self.folder, name)), name)

    def test_any_working_folder_is_left_for_the_windows_folder(self):
        # Started in a folder that it removes, it leaves that folder first.
        for folder in ("C:\\WINDOWS\\system32\\Tevra", "C:\\WINDOWS\\system32\\Tevra\\Frames"):
            with self.subTest(folder):
                self.new_machine()
                self.install()
                result = self.machine.run("uni", "answer Yes\nanswer OK\n", cwd=self.machine.c(folder))
                self.assertEqual(0, result.returncode, result.stderr)
                self.assertEqual([dict(QUESTION, answer="Yes"), REMOVED], events(self.machine.trace(), "messagebox"))
                self.assert_nothing_left()

    def test_an_uninstaller_that_has_to_stay_keeps_its_entry(self):
        # Each of the two files refused in turn (read-only: Windows refuses
        # to delete it); the launcher's copy in Temp runs, as it does.
        for name in ("uni.exe", "uninstall.exe"):
            with self.subTest(name):
                self.new_machine()
                self.install()
                temp_copy = self.machine.c("C:\\WINDOWS\\Temp\\uni.exe")
                shutil.copy2(os.path.join(self.folder, "uni.exe"), temp_copy)
                os.chmod(os.path.join(self.folder, name), 0o555)
                result = self.machine.run(temp_copy, "answer Yes\nanswer OK\n")
                self.assertEqual(0, result.returncode, result.stderr)
                self.assertEqual([dict(QUESTION, answer="Yes"), RETRY], events(self.machine.trace(), "messagebox"))
                self.assert_entry_can_run()
                self.assertFalse(os.path.exists(os.path.join(self.folder, "EULA.txt")))

                os.chmod(os.path.join(self.folder, name), 0o755)
                os.remove(self.machine.trace_file)
                self.machine.run(temp_copy, "answer Yes\nanswer OK\n")
                self.assertEqual([dict(QUESTION, answer="Yes"), REMOVED], events(self.machine.trace(), "messagebox"))
                self.assert_nothing_left()

    def test_an_install_folder_held_by_another_program(self):
        # Holding a file of the user's, it stays as it would anyway.
        self.install()
        mine = os.path.join(self.folder, "Mine.txt")
        with open(mine, "w") as f:
            f.write("the user's")
        holder = subprocess.Popen(["sleep", "60"], cwd=self.folder)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.kill)
        self.assertEqual([dict(QUESTION, answer="Yes"), REMOVED], self.uni("answer Yes\nanswer OK\n"))
        self.assertEqual(["Mine.txt"], os.listdir(self.folder))
        self.assertFalse(self.key_exists(UNINSTALL_KEY))
        self.assertNotEqual(0, self.machine.reg_query(SESSION_MANAGER, "PendingFileRenameOperations").returncode)
        holder.kill()
        holder.wait()

        # Empty, it goes at the restart.
        self.new_machine()
        self.install()
        # A program whose working folder is the install folder, as a command
        # prompt open there.
        holder = subprocess.Popen(["sleep", "60"], cwd=self.folder)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.kill)
        self.assertEqual([dict(QUESTION, answer="Yes"), RESTART], self.uni("answer Yes\nanswer OK\n"))
        self.assertEqual([], os.listdir(self.folder))
        self.assertFalse(self.key_exists(UNINSTALL_KEY))
        self.assertFalse(self.key_exists("HKLM\\Software\\Tevra"))
        pending = self.machine.reg_query(SESSION_MANAGER, "PendingFileRenameOperations").stdout
        self.assertIn("\\??\\C:\\WINDOWS\\system32\\Tevra", pending)
        holder.kill()
        holder.wait()
        boot = subprocess.run([os.path.join(BIN, "win32-boot")], env=self.machine.env(), capture_output=True,
                              text=True, timeout=30)
        self.assertEqual(0, boot.returncode, boot.stderr)
        self.assert_nothing_left()

    def test_a_settings_key_that_cannot_go_ends_with_the_retry(self):
        # A sub key under Settings that cannot be deleted (the machine's hive
        # is read-only): uni.exe ends, with the retry message, and keeps the
        # way to run it again.
        self.install()
        self.reg_import('[HKEY_LOCAL_MACHINE\\Software\\Tevra\\Settings\\Stuck]\n"Mine"="yes"\n')
        hive = os.path.join(self.machine.root, "system.reg")
        os.chmod(hive, 0o444)
        self.addCleanup(os.chmod, hive, 0o644)
        result = self.machine.run("uni", "answer Yes\nanswer OK\n", timeout=20)
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual([dict(QUESTION, answer="Yes"), RETRY], events(self.machine.trace(), "messagebox"))
        self.assertTrue(self.key_exists("HKLM\\Software\\Tevra\\Settings\\Stuck"))
        self.assert_entry_can_run()

    def test_keys_and_values_of_others_stay(self):
        self.install()
        self.reg_import('[HKEY_LOCAL_MACHINE\\Software\\Tevra\\Other]\n"Mine"="yes"\n\n'
                        '[HKEY_LOCAL_MACHINE\\Software\\Tevra]\n"Owner"="user"\n')
        self.assertEqual([dict(QUESTION, answer="Yes"), REMOVED], self.uni("answer Yes\nanswer OK\n"))
        self.assertFalse(self.key_exists("HKLM\\Software\\Tevra\\Settings"))
        self.assertRegex(self.machine.reg_query("HKLM\\Software\\Tevra\\Other", "Mine").stdout, r"Mine\s+REG_SZ\s+yes")
        self.assertRegex(self.machine.reg_query("HKLM\\Software\\Tevra", "Owner").stdout, r"Owner\s+REG_SZ\s+user")
        self.assertFalse(self.key_exists(UNINSTALL_KEY))

    def test_only_scene_files_leave_the_scene_folders(self):
        self.install()
        frames = os.path.join(self.folder, "Frames")
        # notes.tvrx has the short name NOTES~1.TVR, which "*.tvr" matches.
        for name in ("notes.txt", "notes.tvrx"):
            with open(os.path.join(frames, name), "w") as f:
                f.write("mine")
        with open(os.path.join(self.folder, "Cubes", "Extra.TVR"), "w") as f:
            f.write("a scene")
        self.assertEqual([dict(QUESTION, answer="Yes"), REMOVED], self.uni("answer Yes\nanswer OK\n"))
        self.assertEqual(["notes.tvrx", "notes.txt"], sorted(os.listdir(frames)))
        self.assertEqual(["Frames"], os.listdir(self.folder))
        self.assertFalse(self.key_exists(UNINSTALL_KEY))

    def test_links_go_as_links(self):
        self.install()
        outside = os.path.join(self.machine.top, "outside")
        os.makedirs(outside)
        for name in ("Glass.tvr", "EULA.txt"):
            with open(os.path.join(outside, name), "w") as f:
                f.write("theirs")
        frames = os.path.join(self.folder, "Frames")
        shutil.rmtree(frames)
        os.symlink(outside, frames)
        eula = os.path.join(self.folder, "EULA.txt")
        os.remove(eula)
        os.symlink(os.path.join(outside, "EULA.txt"), eula)
        self.assertEqual([dict(QUESTION, answer="Yes"), REMOVED], self.uni("answer Yes\nanswer OK\n"))
        self.assertEqual(["EULA.txt", "Glass.tvr"], sorted(os.listdir(outside)))
        self.assert_nothing_left()

    def test_an_install_folder_that_is_a_link(self):
        self.install()
        outside = os.path.join(self.machine.top, "outside")
        shutil.move(self.folder, outside)
        os.symlink(outside, self.folder)
        self.assertEqual([dict(QUESTION, answer="Yes"), REMOVED], self.uni("answer Yes\nanswer OK\n"))
        self.assertIn("uni.exe", os.listdir(outside))
        self.assertIn("Glass.tvr", os.listdir(os.path.join(outside, "Frames")))
        self.assert_nothing_left()

    def test_partial_installs_are_removed(self):
        # Each row leaves one trace of the product (or more); any of them is
        # an installation, and whatever of it is there goes.
        cases = {
            "settings key": ["folder", "entry", "scr", "ini"],
            "screen saver": ["folder", "entry", "settings", "ini"],
            "system.ini": ["folder", "entry", "settings", "scr"],
            "settings and screen saver": ["folder", "entry"],
        }
        for name, gone in cases.items():
            with self.subTest(name):
                self.install()
                if "folder" in gone:
                    shutil.rmtree(self.folder)
                if "entry" in gone:
                    subprocess.run([os.path.join(BIN, "win32-reg"), "delete", UNINSTALL_KEY, "/f"],
                                   env=self.machine.env(), check=True, capture_output=True, timeout=30)
                if "settings" in gone:
                    subprocess.run([os.path.join(BIN, "win32-reg"), "delete", "HKLM\\Software\\Tevra", "/f"],
                                   env=self.machine.env(), check=True, capture_output=True, timeout=30)
                if "scr" in gone:
                    os.remove(os.path.join(self.machine.sys, "Tevra Screen Saver.scr"))
                if "ini" in gone:
                    self.set_screen_saver("C:\\WINDOWS\\system32\\OTHER.SCR")
                self.assertEqual([dict(QUESTION, answer="Yes"), REMOVED], self.uni("answer Yes\nanswer OK\n"))
                self.assertFalse(os.path.exists(self.folder))
                self.assertFalse(os.path.exists(os.path.join(self.machine.sys, "Tevra Screen Saver.scr")))
                self.assertFalse(self.key_exists("HKLM\\Software\\Tevra"))
                self.assertFalse(self.key_exists(UNINSTALL_KEY))
                self.assertNotIn("TEVRA", self.system_ini().upper())
                os.remove(self.machine.trace_file)

    def test_our_short_name_without_the_screen_saver(self):
        # The .scr is gone, so its short name cannot be asked: a TEVRAS~n.SCR
        # in the system folder that names nothing is ours.
        cases = [
            ("C:\\WINDOWS\\system32\\TEVRAS~1.SCR", True),
            ("c:\\windows\\SYSTEM32\\tevras~12.scr", True),
            ("C:\\WINDOWS\\system32\\TEVRAS~.SCR", False),
            ("C:\\WINDOWS\\system32\\TEVRAX~1.SCR", False),
            ("C:\\WINDOWS\\TEVRAS~1.SCR", False),
            ("C:\\WINDOWS\\system32\\TEVRAS~2.SCR", False),  # names a file of someone else
        ]
        for value, ours in cases:
            with self.subTest(value):
                self.install()
                os.remove(os.path.join(self.machine.sys, "Tevra Screen Saver.scr"))
                other = os.path.join(self.machine.sys, "TEVRAS~2.SCR")
                with open(other, "w") as f:
                    f.write("another screen saver")
                self.set_screen_saver(value)
                self.uni("answer Yes\nanswer OK\n")
                if ours:
                    self.assertNotIn("SCRNSAVE.EXE", self.system_ini())
                    self.assertRegex(self.screen_saving(), r"ScreenSaveActive\s+REG_SZ\s+0")
                else:
                    self.assertIn("SCRNSAVE.EXE=" + value, self.system_ini())
                    self.assertRegex(self.screen_saving(), r"ScreenSaveActive\s+REG_SZ\s+1")
                os.remove(other)
                os.remove(self.machine.trace_file)

    def test_only_the_copy_in_temp_goes_at_the_restart(self):
        # Only the launcher's copy in Temp schedules itself, and only when the
        # uninstall ran; a copy lying in Temp is never scheduled by another.
        temp_copy = "C:\\WINDOWS\\Temp\\uni.exe"
        cases = [
            ("the copy in Temp, Yes", temp_copy, "answer Yes\nanswer OK\n", True),
            ("the copy in Temp, No", temp_copy, "answer No\n", False),
            ("the installed one, Yes", "C:\\WINDOWS\\system32\\Tevra\\uni.exe", "answer Yes\nanswer OK\n", False),
            ("the installed one, No", "C:\\WINDOWS\\system32\\Tevra\\uni.exe", "answer No\n", False),
            ("one elsewhere, Yes", "C:\\uni.exe", "answer Yes\nanswer OK\n", False),
        ]
        for name, program, script, scheduled in cases:
            with self.subTest(name):
                self.new_machine()
                self.install()
                host_copy = self.machine.c(temp_copy)
                shutil.copy2(os.path.join(self.folder, "uni.exe"), host_copy)
                if program == "C:\\uni.exe":
                    shutil.copy2(host_copy, self.machine.c(program))
                result = self.machine.run(self.machine.c(program), script)
                self.assertEqual(0, result.returncode, result.stderr)
                self.assertTrue(os.path.exists(host_copy), "a running program cannot delete itself")
                pending = self.machine.reg_query(SESSION_MANAGER, "PendingFileRenameOperations")
                if not scheduled:
                    self.assertNotEqual(0, pending.returncode, pending.stdout)
                    continue
                self.assertIn("REG_MULTI_SZ", pending.stdout)
                self.assertIn("\\??\\C:\\WINDOWS\\Temp\\uni.exe", pending.stdout)
                boot = subprocess.run([os.path.join(BIN, "win32-boot")], env=self.machine.env(),
                                      capture_output=True, text=True, timeout=30)
                self.assertEqual(0, boot.returncode, boot.stderr)
                self.assertFalse(os.path.exists(host_copy))
                self.assertNotEqual(0, self.machine.reg_query(SESSION_MANAGER,
                                                              "PendingFileRenameOperations").returncode)

    def test_files_of_the_user_keep_their_folder(self):
        self.install()
        mine = os.path.join(self.folder, "Frames", "Mine", "notes.txt")
        os.makedirs(os.path.dirname(mine))
        open(mine, "w").close()
        self.assertEqual([dict(QUESTION, answer="Yes"), REMOVED], self.uni("answer Yes\nanswer OK\n"))
        self.assertTrue(os.path.exists(mine))
        self.assertFalse(os.path.exists(os.path.join(self.folder, "Frames", "Glass.tvr")))
        self.assertFalse(os.path.exists(os.path.join(self.folder, "Cubes")))


class Uni64Test(MachineTest):
    """On 64-bit Windows, where the files and keys of the 32-bit programs are
    kept apart."""
    KIND = "win64"
    install = UniTest.install
    uni = UniTest.uni
    folder = UniTest.folder

    def test_an_uninstaller_that_stays_is_named_where_the_system_finds_it(self):
        self.install()
        stuck = os.path.join(self.folder, "uninstall.exe")
        os.chmod(stuck, 0o444)  # read-only: Windows refuses to delete it
        # Run as the launcher runs it, from its copy in Temp, which puts the
        # installed uni.exe back when the uninstaller has to stay.
        copy = self.machine.c("C:\\WINDOWS\\Temp\\uni.exe")
        shutil.copy2(os.path.join(self.folder, "uni.exe"), copy)
        result = self.machine.run(copy, "answer Yes\nanswer OK\n")
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual([dict(QUESTION, answer="Yes"), RETRY], events(self.machine.trace(), "messagebox"))
        # The system's own list is a 64-bit program: it reads the entry in
        # the other view and finds the launcher only in SysWOW64.
        entry = self.machine.reg_query(self.machine.where(UNINSTALL_KEY), "UninstallString")
        self.assertEqual(0, entry.returncode, entry.stderr)
        self.assertRegex(entry.stdout, r"UninstallString\s+REG_SZ\s+C:\\WINDOWS\\SysWOW64\\Tevra\\uninstall\.exe")
        self.assertTrue(os.path.exists(self.machine.c("C:\\WINDOWS\\SysWOW64\\Tevra\\uninstall.exe")))
        self.assertTrue(os.path.exists(self.machine.c("C:\\WINDOWS\\SysWOW64\\Tevra\\uni.exe")))


if __name__ == "__main__":
    unittest.main()
