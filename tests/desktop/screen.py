"""A real X display for the desktop tests: an Xvfb server of the test's
own, input through xdotool, the screen read back with xwd."""

import os
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import zlib


class Xvfb:
    """An X server on a free display number, ended by stop()."""

    def __init__(self, width=1280, height=1024):
        self.width, self.height = width, height
        read, write = os.pipe()
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "%dx%dx24" % (width, height), "-nolisten", "tcp",
             "-noreset"], pass_fds=(write,), stdout=self.log, stderr=self.log, start_new_session=True)
        os.close(write)
        number = b""
        deadline = time.time() + 20
        while not number.endswith(b"\n") and time.time() < deadline:
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        if not number.strip():
            self.stop()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode().strip()
        self.window_manager = None

    def env(self):
        return {"DISPLAY": self.display}

    def start_window_manager(self):
        """openbox with a configuration of the test's: Ctrl+Q is its Close,
        a key the programs do not know, so only the window manager acts on it."""
        self.wm_dir = tempfile.mkdtemp(prefix="tevra-openbox-")
        config = os.path.join(self.wm_dir, "rc.xml")
        ready = os.path.join(self.wm_dir, "ready")
        with open(config, "w") as f:
            f.write('<?xml version="1.0"?>\n<openbox_config xmlns="http://openbox.org/3.4/rc">\n'
                    '<focus><focusNew>yes</focusNew></focus>\n'
                    '<keyboard><keybind key="C-q"><action name="Close"/></keybind></keyboard>\n'
                    '</openbox_config>\n')
        env = dict(os.environ, DISPLAY=self.display, HOME=self.wm_dir, XDG_CONFIG_HOME=self.wm_dir)
        self.window_manager = subprocess.Popen(
            ["openbox", "--config-file", config, "--sm-disable", "--startup", "touch " + ready], env=env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        deadline = time.time() + 10
        while not os.path.exists(ready):
            if time.time() > deadline or self.window_manager.poll() is not None:
                raise RuntimeError("openbox did not start")
            time.sleep(0.05)

    def stop(self):
        for process in (self.window_manager, self.process):
            if process and process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        if self.window_manager:
            shutil.rmtree(self.wm_dir, ignore_errors=True)
        self.log.close()

    # Input and output, as a person and a camera would.
    def xdotool(self, *args, timeout=10):
        result = subprocess.run(["xdotool"] + [str(a) for a in args], env=dict(os.environ, DISPLAY=self.display),
                                capture_output=True, text=True, timeout=timeout)
        if result.returncode != 0:
            raise RuntimeError("xdotool %s: %s" % (" ".join(map(str, args)), result.stderr.strip()))
        return result.stdout

    def click(self, x, y):
        self.xdotool("mousemove", x, y)
        self.xdotool("click", 1)

    def key(self, *keys):
        self.xdotool("key", *keys)

    def find(self, title, timeout=10):
        """(x, y, width, height) of the visible window with this exact title,
        once there is one."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(title)],
                                    env=dict(os.environ, DISPLAY=self.display), capture_output=True, text=True)
            ids = result.stdout.split()
            if ids:
                return self.geometry(ids[-1])
            time.sleep(0.05)
        raise AssertionError("no window \"%s\" appeared on %s" % (title, self.display))

    def window_id(self, title):
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(title)],
                                env=dict(os.environ, DISPLAY=self.display), capture_output=True, text=True)
        ids = result.stdout.split()
        return int(ids[-1]) if ids else None

    def stacking(self):
        """The root's child windows from the bottom of the stack to the top."""
        out = subprocess.run(["xwininfo", "-root", "-children", "-display", self.display], capture_output=True,
                             text=True, check=True, timeout=10).stdout
        # xwininfo names the topmost child first.
        top_first = [int(line.split()[0], 16) for line in out.splitlines() if line.strip().startswith("0x")]
        return top_first[::-1]

    def gone(self, title, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(title)],
                                    env=dict(os.environ, DISPLAY=self.display), capture_output=True, text=True)
            if not result.stdout.split():
                return
            time.sleep(0.05)
        raise AssertionError("the window \"%s\" stays on %s" % (title, self.display))

    def geometry(self, window):
        out = self.xdotool("getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def capture(self, area=None):
        """The screen (or an area of it: x, y, width, height) as rows of
        (r, g, b), read with xwd."""
        data = subprocess.run(["xwd", "-root", "-silent", "-display", self.display], capture_output=True,
                              check=True, timeout=30).stdout
        return parse_xwd(data, area)


def parse_xwd(data, area=None):
    """Rows of (r, g, b) of a 32-bit TrueColor XWD image, or of an area of it."""
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks, ncolors = fields[14:17], fields[19]
    assert bits_per_pixel in (24, 32), "a 24- or 32-bit image: %s" % (fields,)
    size = bits_per_pixel // 8
    offset = header_size + 12 * ncolors
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    left, top, w, h = area or (0, 0, width, height)
    rows = []
    for y in range(max(top, 0), min(top + h, height)):
        start = max(left, 0)
        count = max(min(left + w, width) - start, 0)
        at = offset + y * bytes_per_line + size * start
        line = data[at:at + size * count]
        row = []
        for i in range(0, len(line), size):
            p = int.from_bytes(line[i:i + size], "little" if byte_order == 0 else "big")
            row.append(tuple((p & m) >> s for m, s in zip(masks, shifts)))
        rows.append(row)
    return rows


def cut(rows, x, y, width, height):
    return [row[x:x + width] for row in rows[y:y + height]]


def differences(a, b):
    """How many pixels differ between two equally cut areas (all when the sizes differ)."""
    if len(a) != len(b) or any(len(ra) != len(rb) for ra, rb in zip(a, b)):
        return max(sum(len(r) for r in a), sum(len(r) for r in b)) or 1
    return sum(pa != pb for ra, rb in zip(a, b) for pa, pb in zip(ra, rb))


def write_png(rows, path):
    """An 8-bit RGB PNG of rows of (r, g, b)."""
    height, width = len(rows), len(rows[0]) if rows else 0
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))
