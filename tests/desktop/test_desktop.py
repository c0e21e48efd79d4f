"""The programs on a real X display, used as a person uses them: each test
starts its own Xvfb (and, where it says so, a window manager), runs the real
executables with WIN32_UI unset, clicks and types with xdotool and reads the
screen back with xwd."""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "programs"))

from harness import BIN, Machine, MachineTest, events, read_png  # noqa: E402
from screen import Xvfb, cut, differences, write_png  # noqa: E402
import test_round_trip  # noqa: E402
from test_run_kit import Terminal  # noqa: E402

KIT = os.environ.get("TEVRA_KIT", os.path.join(BIN, "..", "kit"))
CAPTURES = os.environ.get("TEVRA_SCREENSHOTS", os.path.join(BIN, "..", "screenshots"))
SETUP_TITLE = "Tevra Screen Saver Install Program"
UNI_CAPTION = "Tevra Uninstall"
# The setup window's buttons (client coordinates of their centres; the window has no frame).
INSTALL = (290 + 40, 160 + 10)
CANCEL = (200 + 40, 160 + 10)
WIDTH, HEIGHT = 800, 600


class DesktopTest(MachineTest):
    window_manager = False

    def setUp(self):
        super().setUp()
        self.x = Xvfb(WIDTH, HEIGHT)
        self.addCleanup(self.x.stop)
        if self.window_manager:
            self.x.start_window_manager()
        m = self.machine
        self.shot = os.path.join(m.top, "layer.png")
        # xdg-open as the desktop has it, but recording what it is asked to open.
        self.fake_bin = os.path.join(m.top, "fake-bin")
        os.makedirs(self.fake_bin)
        self.opened = os.path.join(m.top, "opened.txt")
        with open(os.path.join(self.fake_bin, "xdg-open"), "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % self.opened)
        os.chmod(os.path.join(self.fake_bin, "xdg-open"), 0o755)
        self.processes = []

    def tearDown(self):
        for p in self.processes:
            if p.poll() is None:
                p.kill()
                p.wait()
        super().tearDown()

    def env(self, **extra):
        env = self.machine.env(**extra)
        env.update(self.x.env())
        env["WIN32_DESKTOP_SCREENSHOT"] = self.shot
        env["PATH"] = self.fake_bin + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")
        return env

    def start(self, program, cwd=None, **extra):
        out = tempfile.TemporaryFile("w+")
        err = tempfile.TemporaryFile("w+")
        self.addCleanup(out.close)
        self.addCleanup(err.close)
        p = subprocess.Popen([program], cwd=cwd or self.machine.dist, env=self.env(**extra),
                             stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        p.err = err
        self.processes.append(p)
        return p

    def finish(self, p, timeout=20):
        code = p.wait(timeout)
        p.err.seek(0)
        return code, p.err.read()

    def start_setup(self):
        self.machine.fill_distribution()
        shutil.copy2(os.path.join(BIN, "setup"), os.path.join(self.machine.dist, "setup.exe"))
        p = self.start(os.path.join(self.machine.dist, "setup.exe"))
        return p, self.x.find(SETUP_TITLE)

    def assert_shows_layer(self, window, name=None, timeout=10):
        """The real window's area on the screen equals, pixel for pixel, the
        layer's own screenshot of the same moment; the capture is kept."""
        x, y, w, h = window
        deadline = time.time() + timeout
        seen = None
        while True:
            if os.path.exists(self.shot):
                stamp = os.stat(self.shot).st_mtime_ns
                _, _, layer = read_png(self.shot)
                real = self.x.capture((x, y, w, h))
                wanted = cut(layer, x, y, w, h)
                diff = differences(real, wanted)
                # Equal, and the layer's picture did not change meanwhile.
                if diff == 0 and os.stat(self.shot).st_mtime_ns == stamp:
                    if name:
                        write_png(real, os.path.join(CAPTURES, name))
                    return real
                seen = diff
            if time.time() > deadline:
                if seen is not None:
                    write_png(real, os.path.join(CAPTURES, "desktop-failed-real.png"))
                    write_png(wanted, os.path.join(CAPTURES, "desktop-failed-layer.png"))
                self.fail("the window at %s shows %s pixels other than the layer's screenshot" % (window, seen))
            time.sleep(0.1)

    def click_in(self, window, point):
        self.x.click(window[0] + point[0], window[1] + point[1])

    def drag_a_box_then_answer_it(self):
        """Cancel, the question's caption dragged by (100, 50) in steps, No
        clicked where the box is now, then Alt+F4 (or Close) ends setup."""
        p, window = self.start_setup()
        self.click_in(window, CANCEL)
        box = self.x.find("Quit?")
        self.assert_shows_layer(box)
        bx, by, bw, bh = box
        self.x.xdotool("mousemove", bx + 60, by + 10)
        self.x.xdotool("mousedown", 1)
        for step in range(1, 6):
            self.x.xdotool("mousemove", bx + 60 + 20 * step, by + 10 + 10 * step)
        self.x.xdotool("mouseup", 1)
        deadline = time.time() + 5
        moved = self.x.find("Quit?")
        while moved[:2] != (bx + 100, by + 50) and time.time() < deadline:
            time.sleep(0.05)
            moved = self.x.find("Quit?")
        self.assertEqual((bx + 100, by + 50, bw, bh), moved)
        self.assert_shows_layer(moved)
        self.x.click(*self.button_centre(moved, 1, 2))
        self.x.gone("Quit?")
        self.x.key("alt+F4")
        code, err = self.finish(p)
        self.assertEqual(0, code, err)
        self.assertEqual(["No"], [e["answer"] for e in events(self.machine.trace(), "messagebox")])

    def button_centre(self, box, index, count):
        """The centre of a message box button, as the layer lays them out:
        75 x 23, 6 apart, centred, 11 above the bottom of the client area."""
        x, y, w, h = box
        row = count * 75 + (count - 1) * 6
        left = x + 3 + (w - 6 - row) // 2 + index * 81
        return left + 37, y + h - 3 - 11 - 12


def centred(width, height):
    """Where the layer centres a window on the real display's size."""
    return (WIDTH // 2 - width // 2, (HEIGHT - 19) // 2 - height // 2)


class SetupOnTheDesktopTest(DesktopTest):
    def test_setup_window_is_centred_and_shows_the_layers_pixels(self):
        p, window = self.start_setup()
        self.assertEqual(centred(400, 200) + (400, 200), window)
        self.assert_shows_layer(window, "desktop-setup.png")
        # The emulated screen took the size of the real display.
        trace = self.machine.trace()
        self.assertEqual(centred(400, 200), (events(trace, "window")[0]["x"], events(trace, "window")[0]["y"]))
        self.x.key("alt+F4")
        self.assertEqual(0, self.finish(p)[0])

    def test_install_with_the_mouse_then_return_on_the_completion_box(self):
        p, window = self.start_setup()
        self.assert_shows_layer(window)
        self.click_in(window, INSTALL)
        box = self.x.find("Installation Complete!")
        self.assert_shows_layer(box, "desktop-complete.png")
        self.assert_shows_layer(window)
        # A window of its own, above the setup window.
        stack = self.x.stacking()
        self.assertLess(stack.index(self.x.window_id(SETUP_TITLE)),
                        stack.index(self.x.window_id("Installation Complete!")))
        self.x.key("Return")
        code, err = self.finish(p)
        self.assertEqual(0, code, err)

        trace = self.machine.trace()
        self.assertEqual(["OK"], [e["answer"] for e in events(trace, "messagebox")])
        m = self.machine
        self.assertEqual(m.read(os.path.join(m.dist, "Tevra Screen Saver.scr")),
                         m.read(os.path.join(m.sys, "Tevra Screen Saver.scr")))
        self.assertIn("SCRNSAVE.EXE=C:\\WINDOWS\\system32\\TEVRAS~1.SCR",
                      m.read(m.c("C:\\WINDOWS\\system.ini"), "r"))
        self.assertRegex(m.reg_query("HKLM\\Software\\Tevra\\Settings").stdout,
                         r"Install\s+REG_SZ\s+C:\\WINDOWS\\system32\\Tevra\\")
        self.assertRegex(m.reg_query("HKCU\\Control Panel\\Desktop", "ScreenSaveActive").stdout,
                         r"ScreenSaveActive\s+REG_SZ\s+1")
        # The read-me opens on the desktop; the control panel stays recorded only.
        self.assertEqual([{"event": "shell", "verb": "Open", "file": "control.exe", "params": "desk.cpl ,1"},
                          {"event": "shell", "verb": "open", "file": "ReadMe.txt", "params": None}],
                         events(trace, "shell"))
        deadline = time.time() + 5
        while not os.path.exists(self.opened) and time.time() < deadline:
            time.sleep(0.05)
        self.assertEqual(os.path.join(m.dist, "ReadMe.txt") + "\n", m.read(self.opened, "r"))

    def test_cancel_no_then_cancel_yes_with_keys_and_mouse(self):
        p, window = self.start_setup()
        self.assert_shows_layer(window)
        self.click_in(window, CANCEL)
        box = self.x.find("Quit?")
        self.assert_shows_layer(box)
        # While the box is open its owner takes no input: Install, in sight
        # below the box, does not start the installation.
        install = (window[0] + INSTALL[0], window[1] + INSTALL[1] + 8)
        self.assertGreater(install[1], box[1] + box[3])
        self.x.click(*install)
        time.sleep(0.3)
        self.assertEqual([], events(self.machine.trace(), "enable"))
        # Neither its greyed close box nor Esc does anything in a box without
        # Cancel; Right goes to No, Enter presses it.
        self.x.click(box[0] + box[2] - 3 - 2 - 8, box[1] + 3 + 2 + 7)
        self.x.key("Escape")
        self.x.key("Right")
        self.x.key("Return")
        self.x.gone("Quit?")
        self.click_in(window, CANCEL)
        box = self.x.find("Quit?")
        # Tab goes to No, and a click on No answers it.
        self.x.key("Tab")
        self.assert_shows_layer(box)
        self.x.click(*self.button_centre(box, 1, 2))
        self.x.gone("Quit?")
        self.click_in(window, CANCEL)
        box = self.x.find("Quit?")
        # Tab, then Shift+Tab back to Yes, and Space presses it.
        self.x.key("Tab")
        self.x.key("shift+Tab")
        self.x.key("space")
        code, err = self.finish(p)
        self.assertEqual(0, code, err)
        trace = self.machine.trace()
        self.assertEqual(["No", "No", "Yes"], [e["answer"] for e in events(trace, "messagebox")])
        self.assertFalse(os.path.exists(os.path.join(self.machine.sys, "Tevra Screen Saver.scr")))

    def test_a_held_button_shows_pressed_and_a_release_off_it_is_no_click(self):
        p, window = self.start_setup()
        idle = self.assert_shows_layer(window)
        self.x.xdotool("mousemove", window[0] + CANCEL[0], window[1] + CANCEL[1])
        self.x.xdotool("mousedown", 1)
        pressed = self.assert_shows_layer(window)
        self.assertNotEqual(idle, pressed)
        # The button has the mouse captured: moved off it, it comes up again.
        self.x.xdotool("mousemove", window[0] + 20, window[1] + 20)
        deadline = time.time() + 5
        while self.x.capture(window) == pressed and time.time() < deadline:
            time.sleep(0.05)
        released = self.assert_shows_layer(window)
        self.assertNotEqual(pressed, released)
        self.x.xdotool("mouseup", 1)
        # Released off the button: no click, so no question.
        time.sleep(0.5)
        self.x.gone("Quit?", timeout=0.2)
        self.assertIsNone(p.poll())
        self.x.key("alt+F4")
        code, err = self.finish(p)
        self.assertEqual(0, code, err)
        self.assertEqual([], events(self.machine.trace(), "messagebox"))

    def test_a_window_moved_over_and_away_leaves_the_layers_pixels(self):
        p, window = self.start_setup()
        self.assert_shows_layer(window)
        x, y, w, h = window
        # Another program's window, put over part of setup's and taken away.
        other = subprocess.Popen(["xlogo", "-geometry", "200x150+0+0", "-display", self.x.display],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(other)
        self.x.find("xlogo")
        logo = self.x.window_id("xlogo")
        self.x.xdotool("windowmove", logo, x + 100, y + 40)
        deadline = time.time() + 5
        while self.x.geometry(logo)[:2] != (x + 100, y + 40) and time.time() < deadline:
            time.sleep(0.05)
        _, _, layer = read_png(self.shot)
        self.assertGreater(differences(self.x.capture(window), cut(layer, x, y, w, h)), 0, "it covers setup's")
        self.x.xdotool("windowmove", logo, x + w + 10, 0)
        self.assert_shows_layer(window)
        self.x.key("alt+F4")
        self.assertEqual(0, self.finish(p)[0])

    def test_a_button_takes_a_click_up_to_its_edges_and_no_further(self):
        p, window = self.start_setup()
        self.assert_shows_layer(window)
        # Cancel's client rectangle is (200, 160) to (279, 179); the client
        # area starts inside the window's one-pixel border.
        left, top, right, bottom = 200, 160, 279, 179
        middle_x, middle_y = (left + right) // 2, (top + bottom) // 2
        inside = [(left, middle_y), (right, middle_y), (middle_x, top), (middle_x, bottom)]
        outside = [(left - 1, middle_y), (right + 1, middle_y), (middle_x, top - 1), (middle_x, bottom + 1)]
        for point in inside:
            self.click_in(window, (1 + point[0], 1 + point[1]))
            box = self.x.find("Quit?")
            self.x.click(*self.button_centre(box, 1, 2))  # No
            self.x.gone("Quit?")
        for point in outside:
            self.click_in(window, (1 + point[0], 1 + point[1]))
            time.sleep(0.3)
            self.x.gone("Quit?", timeout=0.2)
        self.x.key("alt+F4")
        code, err = self.finish(p)
        self.assertEqual(0, code, err)
        self.assertEqual(["No"] * len(inside), [e["answer"] for e in events(self.machine.trace(), "messagebox")])

    def test_alt_f4_closes_setup(self):
        p, window = self.start_setup()
        self.assert_shows_layer(window)
        self.x.key("alt+F4")
        code, err = self.finish(p)
        self.assertEqual(0, code, err)
        self.assertEqual({"event": "exit", "code": 0}, self.machine.trace()[-1])
        self.assertEqual([], events(self.machine.trace(), "messagebox"))

    def test_dragging_a_caption_moves_the_box_and_clicks_still_land(self):
        self.drag_a_box_then_answer_it()

    def test_killing_the_x_server_stops_a_waiting_program(self):
        p, window = self.start_setup()
        self.assert_shows_layer(window)
        start = time.time()
        self.x.process.kill()
        code, err = self.finish(p, timeout=10)
        elapsed = time.time() - start
        self.assertEqual(3, code, err)
        self.assertLess(elapsed, 2.0)
        self.assertEqual(1, len(err.strip().splitlines()), err)
        self.assertIn("lost the connection to the display", err)
        self.assertEqual({"event": "exit", "code": 3}, self.machine.trace()[-1])

class RoundTripOnTheDesktopTest(DesktopTest):
    def snapshot(self, machine):
        keep, self.machine = self.machine, machine
        try:
            return test_round_trip.RoundTripTest.snapshot(self)
        finally:
            self.machine = keep

    def headless_round_trip(self):
        m = Machine()
        self.addCleanup(m.close)
        shutil.rmtree(m.dist)
        shutil.copytree(KIT, m.dist)
        script = "[setup.exe]\nclick Install\nanswer OK\n[uni.exe]\nanswer Yes\nanswer OK\n"
        self.assertEqual(0, m.run(os.path.join(m.dist, "setup.exe"), script).returncode)
        installed = self.snapshot(m)
        self.assertEqual(0, m.run(m.c("C:\\WINDOWS\\system32\\Tevra\\uninstall.exe"), script, cwd=m.top).returncode)
        self.wait_for_exits(m, 3)
        return installed, self.snapshot(m)

    def wait_for_exits(self, m, count, seconds=20):
        deadline = time.time() + seconds
        while len(events(m.trace(), "exit")) < count:
            if time.time() > deadline:
                self.fail("the programs did not end: %s" % m.trace())
            time.sleep(0.1)

    def test_install_and_uninstall_with_the_mouse_as_headless(self):
        m = self.machine
        shutil.rmtree(m.dist)
        shutil.copytree(KIT, m.dist)
        setup = self.start(os.path.join(m.dist, "setup.exe"))
        window = self.x.find(SETUP_TITLE)
        self.assert_shows_layer(window)
        self.click_in(window, INSTALL)
        self.assert_shows_layer(self.x.find("Installation Complete!"))
        self.x.key("Return")
        self.assertEqual(0, self.finish(setup)[0])
        installed = self.snapshot(m)

        launcher = self.start(m.c("C:\\WINDOWS\\system32\\Tevra\\uninstall.exe"), cwd=m.top)
        self.assertEqual(0, self.finish(launcher)[0])
        # uni.exe runs on from Temp, on the same display.
        question = self.x.find(UNI_CAPTION)
        self.assert_shows_layer(question)
        self.x.click(*self.button_centre(question, 0, 2))
        # Then the box that says it is done, smaller than the question.
        deadline = time.time() + 10
        done = self.x.find(UNI_CAPTION)
        while done == question and time.time() < deadline:
            time.sleep(0.05)
            done = self.x.find(UNI_CAPTION)
        self.assertNotEqual(question, done)
        self.assert_shows_layer(done)
        # Its close box, which an OK-only box takes as OK.
        self.x.click(done[0] + done[2] - 3 - 2 - 8, done[1] + 3 + 2 + 7)
        self.wait_for_exits(m, 3)
        after = self.snapshot(m)
        self.assertEqual(["OK", "Yes", "OK"], [e["answer"] for e in events(m.trace(), "messagebox")])
        self.assertEqual("Tevra Screen Saver has been removed.", events(m.trace(), "messagebox")[-1]["text"])

        headless_installed, headless_after = self.headless_round_trip()
        self.assertEqual(headless_installed, installed)
        self.assertEqual(headless_after, after)


class SetupUnderAWindowManagerTest(DesktopTest):
    window_manager = True

    def test_windows_stay_borderless_where_the_layer_put_them_and_close_closes(self):
        p, window = self.start_setup()
        self.assertEqual(centred(400, 200) + (400, 200), window)
        self.assert_shows_layer(window)
        # No decoration around it: the screen just outside the window is the bare root.
        x, y, w, h = window
        above = self.x.capture((x, y - 4, w, 4))
        self.assertEqual({(0, 0, 0)}, {px for row in above for px in row})
        # The window manager's Close (Ctrl+Q here) is WM_CLOSE to the window.
        self.x.key("ctrl+q")
        code, err = self.finish(p)
        self.assertEqual(0, code, err)
        self.assertEqual({"event": "exit", "code": 0}, self.machine.trace()[-1])


    def test_dragging_a_caption_moves_the_box_there_too(self):
        self.drag_a_box_then_answer_it()


class NoDisplayTest(unittest.TestCase):
    def test_without_a_usable_display(self):
        m = Machine()
        self.addCleanup(m.close)
        m.fill_distribution()
        debug = os.path.join(m.top, "loaded")
        cases = [
            # (environment, the message's words, whether the display libraries are loaded)
            ({}, "nobody can answer", False),
            # The display that would not open is said first.
            ({"DISPLAY": ":9876"}, "setup: the display DISPLAY=:9876 cannot be opened (", True),
            ({"WIN32_UI": "desktop"}, "no display can be opened", False),
            ({"WIN32_UI": "desktop", "DISPLAY": ":9876"}, "no display can be opened", True),
        ]
        # A first start keeps the faces fontconfig found; the starts after
        # it need no fontconfig.
        self.assertEqual(3, m.run("setup").returncode)
        for extra, words, display_libraries in cases:
            with self.subTest(**extra):
                os.remove(m.trace_file) if os.path.exists(m.trace_file) else None
                for old in glob.glob(debug + ".*"):
                    os.remove(old)
                # The dynamic loader lists every library it loads.
                result = m.run("setup", LD_DEBUG="files", LD_DEBUG_OUTPUT=debug, **extra)
                self.assertEqual(3, result.returncode, result.stderr)
                self.assertIn(words, result.stderr)
                self.assertEqual(1, len(result.stderr.strip().splitlines()), result.stderr)
                self.assertEqual({"event": "exit", "code": 3}, m.trace()[-1])
                loaded = set()
                for name in glob.glob(debug + ".*"):
                    with open(name) as f:
                        loaded |= {line.split("file=")[1].split()[0] for line in f if "file=" in line}
                names = " ".join(sorted(loaded))
                # The C library is loaded by every start: the list is whole.
                self.assertIn("libc.so", names)
                self.assertEqual(display_libraries, "libSDL2" in names, names)
                self.assertEqual(display_libraries, "libX11" in names, names)
                self.assertNotIn("libfontconfig", names)


class HandedOnKitTest(DesktopTest):
    """A copy of the kit folder somewhere else, the build tree out of its
    reach: what a user is handed. Its programs find the modules beside them."""

    BUILD = os.path.abspath(os.path.join(BIN, ".."))

    def setUp(self):
        super().setUp()
        self.kit = os.path.join(self.machine.top, "handed kit")
        shutil.copytree(KIT, self.kit, symlinks=True)
        # Nothing of it names the build's modules (a sanitizer build names
        # its generated sources, which nothing opens).
        for name in os.listdir(self.kit):
            path = os.path.join(self.kit, name)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    self.assertFalse(os.path.join(self.BUILD, "lib").encode() in f.read(),
                                     name + " names the build's modules")
        # A cache of its own: a first start on this machine needs fontconfig.
        self.cache = os.path.join(self.machine.top, "cache")

    def command(self, program):
        """The program of the copy, with the build tree hidden under an empty
        folder where a mount namespace of our own can be made."""
        hidden = ["unshare", "--map-root-user", "--mount", "sh", "-c",
                  'mount -t tmpfs none "$0" && exec "$@"', self.BUILD]
        probe = subprocess.run(hidden + ["true"], capture_output=True)
        if probe.returncode != 0:
            print("the build tree stays visible: no mount namespace (%s)" % probe.stderr.decode().strip(),
                  file=sys.stderr)
            hidden = []
        return hidden + [os.path.join(self.kit, program)]

    def copy_env(self, **extra):
        env = self.env(**extra)
        del env["WIN32_MODULE_PATH"]
        env["XDG_CACHE_HOME"] = self.cache
        return env

    def test_the_copy_installs_on_the_terminal_then_opens_a_real_window(self):
        env = self.copy_env()
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        terminal = Terminal(self.command("setup.exe"), env, self.kit)
        terminal.expect("[Tevra Screen Saver Install Program]")
        terminal.expect("> ")
        listed = terminal.text().split("[Tevra Screen Saver Install Program]")[-1]
        install = [line.split(")")[0].strip() for line in listed.splitlines() if line.endswith(") Install")]
        self.assertEqual(1, len(install), listed)
        terminal.type(install[0])
        terminal.expect("[Installation Complete!]")
        terminal.expect("> ")
        terminal.type("")
        self.assertEqual(0, terminal.finish(), terminal.text())
        self.assertNotIn("win32:", terminal.text(), "text is drawn: fontconfig's module was found")
        m = self.machine
        self.assertEqual(m.read(os.path.join(self.kit, "uni.exe")), m.read(os.path.join(m.sys, "Tevra", "uni.exe")))

        err = tempfile.TemporaryFile("w+")
        self.addCleanup(err.close)
        p = subprocess.Popen(self.command("setup.exe"), cwd=self.kit, env=self.copy_env(),
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
        p.err = err
        self.processes.append(p)
        window = self.x.find(SETUP_TITLE)
        real = self.assert_shows_layer(window, "handed-kit-setup.png")
        _, _, documented = read_png(os.path.join(os.path.dirname(__file__), "..", "..", "docs", "desktop-setup.png"))
        self.assertEqual(0, differences(real, documented), "the window the README shows")
        self.x.key("alt+F4")
        self.assertEqual((0, ""), self.finish(p))

    def test_a_missing_module_is_named_with_where_it_was_looked_for(self):
        os.remove(os.path.join(self.kit, "libwin32-desktop.so"))
        result = subprocess.run(self.command("setup.exe"), cwd=self.kit, env=self.copy_env(WIN32_UI="desktop"),
                                stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
        self.assertEqual(3, result.returncode)
        self.assertIn("the module libwin32-desktop.so is in none of the folders it is looked for in (%s, %s"
                      % (self.kit, os.path.join(self.machine.top, "lib")), result.stderr)
        self.assertEqual(1, len(result.stderr.splitlines()), result.stderr)


if __name__ == "__main__":
    unittest.main()
