"""Runs the kit's native programs on a fresh emulated machine and reads
what they leave: the trace, the machine's files, its registry and PNG
screenshots."""

import json
import os
import shutil
import struct
import subprocess
import tempfile
import unittest
import zlib

BIN = os.environ.get("TEVRA_BIN", os.path.join(os.path.dirname(__file__), "..", "..", "build", "bin"))
PAYLOAD = os.path.join(os.path.dirname(__file__), "..", "..", "payload")


class Machine:
    """A fresh WIN32_ROOT and a distribution folder, removed afterwards; a
    32-bit Windows, or a 64-bit one (kind "win64") on which the programs run
    as 32-bit programs do there."""

    def __init__(self, kind="win32"):
        self.kind = kind
        self.top = tempfile.mkdtemp(prefix="tevra-programs-")
        self.root = os.path.join(self.top, "machine")
        self.dist = os.path.join(self.top, "dist")
        os.makedirs(self.dist)
        self.trace_file = os.path.join(self.top, "trace.jsonl")

    def close(self):
        shutil.rmtree(self.top, ignore_errors=True)

    def c(self, windows_path):
        """Host path of a C:\\ path of the machine (exact case)."""
        assert windows_path[:3].upper() == "C:\\"
        return os.path.join(self.root, "drive_c", *windows_path[3:].split("\\"))

    @property
    def sys(self):
        """Host folder of the programs' system folder: on 64-bit Windows
        their system32 is SysWOW64."""
        return self.c(self.where("C:\\WINDOWS\\system32"))

    def where(self, text):
        """A path or key as a 32-bit program names it, as the machine keeps
        it: on 64-bit Windows system32 is SysWOW64 and HKLM\\SOFTWARE
        (but for Classes) is SOFTWARE\\Wow6432Node."""
        if self.kind != "win64":
            return text
        text = text.replace("C:\\WINDOWS\\system32", "C:\\WINDOWS\\SysWOW64")
        for root in ("HKEY_LOCAL_MACHINE\\SOFTWARE\\", "HKLM\\SOFTWARE\\"):
            if text.upper().startswith(root) and not text.upper().startswith(root + "CLASSES"):
                text = text[:len(root)] + "Wow6432Node\\" + text[len(root):]
        return text

    def fill_distribution(self):
        """The sample payload with the native programs under their Windows names."""
        shutil.copytree(PAYLOAD, self.dist, dirs_exist_ok=True)
        shutil.copy2(os.path.join(BIN, "uninstall"), os.path.join(self.dist, "uninstall.exe"))
        shutil.copy2(os.path.join(BIN, "uni"), os.path.join(self.dist, "uni.exe"))

    def env(self, script=None, **extra):
        env = dict(os.environ)
        for name in ("WIN32_UI", "WIN32_TRACE", "WIN32_SCREEN", "DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        env["WIN32_ROOT"] = self.root
        env["WIN32_MACHINE"] = self.kind
        env["WIN32_TRACE"] = self.trace_file
        # The copies of the build's programs in the distribution folder and
        # the machine find the build's modules as a moved kit's would: told.
        env["WIN32_MODULE_PATH"] = os.path.abspath(os.path.join(BIN, "..", "lib"))
        if script is not None:
            path = os.path.join(self.top, "script.txt")
            with open(path, "w") as f:
                f.write(script)
            env["WIN32_UI"] = "script:" + path
        env.update(extra)
        return env

    def run(self, program, script=None, cwd=None, timeout=60, **extra):
        """Runs a program to its end. Output goes to files, not pipes, so a
        process it started and left running does not hold the call up."""
        with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
            completed = subprocess.run([os.path.join(BIN, program)], cwd=cwd or self.dist,
                                       env=self.env(script, **extra), stdin=subprocess.DEVNULL, stdout=out,
                                       stderr=err, timeout=timeout)
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(completed.args, completed.returncode, out.read(), err.read())

    def trace(self):
        if not os.path.exists(self.trace_file):
            return []
        with open(self.trace_file) as f:
            return [json.loads(line) for line in f if line.strip()]

    def reg_query(self, key, value=None):
        args = [os.path.join(BIN, "win32-reg"), "query", key] + (["/v", value] if value else [])
        return subprocess.run(args, env=self.env(), capture_output=True, text=True, timeout=30)

    def read(self, host_path, mode="rb"):
        with open(host_path, mode) as f:
            return f.read()


def events(trace, kind):
    return [e for e in trace if e.get("event") == kind]


def read_png(path):
    """(width, height, rows of (r, g, b)) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, color = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and color in (2, 6), "only 8-bit RGB(A)"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    channels = 3 if color == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows


class MachineTest(unittest.TestCase):
    KIND = "win32"

    def setUp(self):
        self.new_machine()

    def new_machine(self):
        """A fresh machine of the test's kind, for the test or one of its cases."""
        self.machine = Machine(self.KIND)
        self.addCleanup(self.machine.close)
        return self.machine
