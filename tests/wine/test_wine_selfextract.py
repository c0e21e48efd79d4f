"""The single setup file, TevraSetup.exe, under Wine: started from a folder
whose path has blanks and Windows-1252 letters, driven through Install it
installs what the folder kit installs and exits 0; through Cancel it exits
0 too; neither leaves its unpacked folder behind. It imports system DLLs
only.

Usage: test_wine_selfextract.py --single FILE --kit DIR --driver EXE
                                --manifest EXE --work DIR
"""

import argparse
import os
import shutil
import subprocess
import sys
import unittest

from test_wine_kit import (VirtualDisplay, Wine, expected_installation, files_and_folders, run_to_file,
                           windows_path, with_contents)

ARGS = None
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll", "advapi32.dll", "shell32.dll"}


def unpacked_folders(drive_c):
    """Every folder the single file would have made, wherever Temp is."""
    found = []
    for folder, folders, _ in os.walk(drive_c):
        found += [os.path.join(folder, f) for f in folders if f.startswith("TevraSetup-")]
    return found


class WineSingleFileTest(unittest.TestCase):
    maxDiff = None

    def test_it_imports_system_dlls_only(self):
        dump = subprocess.run(["i686-w64-mingw32-objdump", "-p", ARGS.single], capture_output=True, text=True,
                              check=True).stdout
        names = {line.split("DLL Name:")[1].strip().lower() for line in dump.splitlines() if "DLL Name:" in line}
        self.assertTrue(names, "no imports found")
        self.assertEqual(set(), names - SYSTEM_DLLS, "DLLs that could come from the download folder")

    def test_install_and_cancel_under_wine(self):
        os.makedirs(ARGS.work, exist_ok=True)
        display = VirtualDisplay()
        wine = None
        try:
            wine = Wine(os.path.join(ARGS.work, "prefix"), display.display)
            download = os.path.join(wine.drive_c, "T\u00e9l\u00e9chargements", "Mes fichiers")
            os.makedirs(download)
            single = os.path.join(download, "TevraSetup.exe")
            shutil.copy2(ARGS.single, single)
            single_path = "C:\\T\u00e9l\u00e9chargements\\Mes fichiers\\TevraSetup.exe"

            result = wine.run(ARGS.driver, "cancel-single", single_path)
            self.assertEqual(0, result.returncode, "Cancel:\n%s%s" % (result.stdout, result.stderr))
            self.assertEqual([], unpacked_folders(wine.drive_c), "left after Cancel")

            result = wine.run(ARGS.driver, "install-single", single_path)
            self.assertEqual(0, result.returncode, "Install:\n%s%s" % (result.stdout, result.stderr))
            # The read-me's viewer, which setup opened, still runs in the
            # folder: everything in it is gone, the folder itself goes at
            # the restart.
            left = unpacked_folders(wine.drive_c)
            for folder in left:
                self.assertEqual([], os.listdir(folder), "left in %s after Install" % folder)
            self.assertLessEqual(len(left), 1)
            result = run_to_file(["wineboot", "-r"], wine.env, timeout=120)
            self.assertEqual(0, result.returncode, "wineboot -r: %s" % result.stderr)
            self.assertEqual([], unpacked_folders(wine.drive_c), "left after Install and a restart")
            manifest = wine.run(ARGS.manifest)
            self.assertEqual(0, manifest.returncode, manifest.stderr)
            installed = with_contents(manifest.stdout.splitlines(), ARGS.kit)
            self.assertEqual(expected_installation(ARGS.kit), files_and_folders(installed))
            for line in ('value "HKLM\\Software\\Tevra\\Settings" "SpinRate" REG_BINARY 0a000000',
                         'system.ini [boot] SCRNSAVE.EXE is the short path of "<sys>\\Tevra Screen Saver.scr"',
                         "screen saving on"):
                self.assertTrue(any(l.startswith(line) for l in installed), "missing under Wine: " + line)
        finally:
            try:
                if wine:
                    wine.close()
            finally:
                display.close()


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("single", "kit", "driver", "manifest", "work"):
        parser.add_argument("--" + name, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(module=__name__, argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
