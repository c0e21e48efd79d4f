"""Zips the distribution folder so that the same folder gives the same bytes:
the entries in the order of their names, every one with the time
SOURCE_DATE_EPOCH and a fixed mode, no owner, no extra fields.

Usage: kit-zip.py KIT_DIR ZIP_FILE EPOCH
"""

import os
import sys
import time
import zipfile


def main():
    kit, zip_path, epoch = sys.argv[1], sys.argv[2], int(sys.argv[3])
    # A zip holds local times without a zone: the UTC time, as other
    # reproducible zips do. Its times start in 1980.
    stamp = max(time.gmtime(epoch)[:6], (1980, 1, 1, 0, 0, 0))
    top = os.path.basename(os.path.normpath(kit))
    entries = []
    for folder, _, files in os.walk(kit):
        for name in files:
            path = os.path.join(folder, name)
            entries.append((os.path.relpath(path, kit).replace(os.sep, "/"), path))
    entries.sort()
    partial = zip_path + ".part"
    with zipfile.ZipFile(partial, "w") as archive:
        for name, path in entries:
            info = zipfile.ZipInfo(top + "/" + name, stamp)
            info.create_system = 3  # Unix, so that the mode below counts
            mode = 0o755 if os.access(path, os.X_OK) else 0o644
            info.external_attr = (0o100000 | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as f:
                archive.writestr(info, f.read(), compresslevel=9)
    os.replace(partial, zip_path)


if __name__ == "__main__":
    main()
