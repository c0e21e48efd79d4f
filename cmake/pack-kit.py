#!/usr/bin/env python3
"""Makes the single setup file: the program followed by the kit folder.

Usage: pack-kit.py PROGRAM KIT_FOLDER OUTPUT

The layout is the one selfextract/carried_kit.h reads: the entries (folders
before what they hold, in name order, each file one zlib stream with its
CRC-32), then a trailer with the block's size, CRC-32 and number of entries.
The file ends on 8 bytes, so that a signature can follow it as it is.
The same kit always gives the same bytes.
"""
import os
import struct
import sys
import zlib

FOLDER, FILE = 1, 2


def entries(kit):
    for top, folders, files in os.walk(kit):
        folders.sort()
        relative = os.path.relpath(top, kit)
        prefix = "" if relative == "." else relative.replace(os.sep, "\\") + "\\"
        for name in folders:
            yield FOLDER, prefix + name, b""
        for name in sorted(files):
            with open(os.path.join(top, name), "rb") as f:
                yield FILE, prefix + name, f.read()


def main():
    program, kit, output = sys.argv[1:]
    block = bytearray()
    count = 0
    for kind, name, data in entries(kit):
        encoded = name.encode("cp1252")
        packed = zlib.compress(data, 9) if kind == FILE else b""
        crc = zlib.crc32(data) if kind == FILE else 0
        block += struct.pack("<BBHIII", kind, 0, len(encoded), len(data), len(packed), crc)
        block += encoded + packed
        count += 1
    trailer = struct.pack("<IIII", len(block), zlib.crc32(block), count, 1) + b"TevraKit"
    with open(program, "rb") as f:
        image = f.read()
    # Zeros before the block end the file on 8 bytes, where an Authenticode
    # signature starts without padding of its own: signed, the trailer is
    # right before the signature, and removing it gives these bytes back.
    image += bytes(-(len(image) + len(block) + len(trailer)) % 8)
    temporary = output + ".part"
    with open(temporary, "wb") as f:
        f.write(image + block + trailer)
    os.chmod(temporary, 0o755)
    os.replace(temporary, output)


if __name__ == "__main__":
    main()
