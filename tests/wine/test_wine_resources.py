"""The Windows kit's resources under Wine, and the native build's against it.

kit_version.exe reads each kit program as Windows would (version block,
manifest, first icon group); the values must be the kit's. Then the .res file
each program of the Windows build was linked with is compared, resource by
resource, with the one the native build compiled from the same script.

Usage: test_wine_resources.py --wine-run SCRIPT --prefix DIR --kit-version EXE
                              --kit DIR --res-dir DIR --native-res-dir DIR
"""

import argparse
import os
import struct
import subprocess
import sys
import unittest

ARGS = None
PROGRAMS = {
    "setup": "Tevra Screen Saver Setup",
    "uninstall": "Tevra Screen Saver Uninstall",
    "uni": "Tevra Screen Saver Uninstaller",
}


def windows_path(host_path):
    return "Z:" + os.path.abspath(host_path).replace("/", "\\")


def res_entries(path):
    """(type, name, language) -> data of a .res file, in its order."""
    with open(path, "rb") as f:
        data = f.read()
    entries = {}
    at = 0
    while at + 8 <= len(data):
        size, header = struct.unpack_from("<II", data, at)
        p = at + 8
        names = []
        for _ in range(2):
            if struct.unpack_from("<H", data, p)[0] == 0xFFFF:
                names.append(struct.unpack_from("<H", data, p + 2)[0])
                p += 4
            else:
                end = p
                while struct.unpack_from("<H", data, end)[0]:
                    end += 2
                names.append(data[p:end].decode("utf-16-le"))
                p = end + 2
        p = at + ((p - at + 3) & ~3)
        language = struct.unpack_from("<H", data, p + 6)[0]
        if at > 0:
            entries[(names[0], names[1], language)] = data[at + header:at + header + size]
        at += header + ((size + 3) & ~3)
    return entries


class KitResourcesTest(unittest.TestCase):
    maxDiff = None

    def test_windows_shows_the_version_manifest_and_icon(self):
        exes = [os.path.join(ARGS.kit, name + ".exe") for name in PROGRAMS]
        result = subprocess.run([ARGS.wine_run, ARGS.prefix, ARGS.kit_version] + [windows_path(e) for e in exes],
                                stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
        lines = [l.rstrip("\r") for l in result.stdout.splitlines()]
        self.assertEqual(0, result.returncode, "kit_version.exe:\n%s%s" % (result.stdout, result.stderr))
        for name, description in PROGRAMS.items():
            exe = name + ".exe"
            expected = [
                "%s fixed signature feef04bd file 1.0.0.0 product 1.0.0.0 os 40004 type 1" % exe,
                "%s translation 0409 1252" % exe,
                "%s CompanyName=www.tevra.example" % exe,
                "%s FileDescription=%s" % (exe, description),
                "%s FileVersion=1.0.0.0" % exe,
                "%s InternalName=%s" % (exe, name),
                "%s OriginalFilename=%s" % (exe, exe),
                "%s ProductName=Tevra Screen Saver" % exe,
                "%s ProductVersion=1.0.0.0" % exe,
                "%s manifest 1: requireAdministrator yes, supportedOS 5" % exe,
                "%s first icon group 1: 16x16/32 32x32/32 48x48/32" % exe,
            ]
            self.assertEqual(expected, [l for l in lines if l.startswith(exe + " ")])

    def test_both_builds_compile_the_same_resources(self):
        for name in PROGRAMS:
            windows = res_entries(os.path.join(ARGS.res_dir, name, name + ".res"))
            native_path = os.path.join(ARGS.native_res_dir, name, name + ".res")
            if not os.path.exists(native_path):
                self.fail("%s is missing: build the native tree first" % native_path)
            native = res_entries(native_path)
            self.assertEqual(list(windows), list(native), "%s: the resources of the two builds" % name)
            for key in windows:
                self.assertEqual(windows[key], native[key], "%s: resource %s differs" % (name, key))
            # The kit's own, at least: manifest, version, icon group and images.
            for key in ((24, 1, 0x409), (16, 1, 0x409), (14, 1, 0x409), (3, 1, 0x409), (3, 3, 0x409)):
                self.assertIn(key, windows, name)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("wine-run", "prefix", "kit-version", "kit", "res-dir", "native-res-dir"):
        parser.add_argument("--" + name, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(module=__name__, argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
