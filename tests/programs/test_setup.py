"""The setup program end to end: the real executable, driven by a script,
checked by its trace, the machine's files and registry, and its pixels."""

import os
import shutil
import struct
import subprocess
import unittest

from harness import BIN, MachineTest, events, read_png

SYS = "C:\\WINDOWS\\system32"
PROMPT = "This will install TevraSS into " + SYS + "\\Tevra\n\nClick on Install to continue"
COMPLETE = {"event": "messagebox", "caption": "Installation Complete!",
            "text": "Installation of Tevra Screensaver is Complete!", "type": 0x30, "answer": "OK"}
FAILED = {"event": "messagebox", "caption": "Installation ERROR!",
          "text": "ERROR: Installation of Tevra Screensaver has failed!", "type": 0x10, "answer": "OK"}
NOT_ACTIVE = {"event": "messagebox", "caption": "Installation Complete!", "type": 0x30, "answer": "OK",
              "text": "Tevra Screen Saver is installed, but it could not be made the active screen saver.\n\n"
                      "Choose it in the Display control panel."}
SHELL = [{"event": "shell", "verb": "Open", "file": "control.exe", "params": "desk.cpl ,1"},
         {"event": "shell", "verb": "open", "file": "ReadMe.txt", "params": None}]
QUIT = {"event": "messagebox", "caption": "Quit?", "text": "Are you sure you want\n to quit Tevra Setup?",
        "type": 0x24}
FIXED_STATUS = ["COPYING: Tevra.scr", "COPYING: FreeImage.dll", "COPYING: Env.tvr", "COPYING: Tevra.tvr",
                "COPYING: Tevra.bmp", "COPYING: Tevra.mid", "COPYING: EULA.txt", "COPYING: ReadMe.txt",
                "COPYING: uninstall.exe", "COPYING: uni.exe"]


def read_bmp(path):
    """Rows of (r, g, b), top first, of an uncompressed 24-bit BMP."""
    with open(path, "rb") as f:
        data = f.read()
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits, compression = struct.unpack_from("<iiHHI", data, 18)
    assert bits == 24 and compression == 0, "only uncompressed 24-bit bitmaps"
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(abs(height)):
        line = data[offset + y * stride:offset + y * stride + width * 3]
        rows.append([(line[x * 3 + 2], line[x * 3 + 1], line[x * 3]) for x in range(width)])
    return rows[::-1] if height > 0 else rows


def full_screen(width, height):
    """SM_CXFULLSCREEN and SM_CYFULLSCREEN of the layer for a screen size:
    the screen less one caption bar (SM_CYCAPTION, 19)."""
    return width, height - 19


class SetupTest(MachineTest):
    def setup_run(self, script, timeout=60, **extra):
        result = self.machine.run("setup", script, timeout=timeout, **extra)
        self.assertEqual(0, result.returncode, result.stderr)
        return self.machine.trace()

    def status_texts(self, trace):
        return [e["text"] for e in events(trace, "text") if e["id"] == 0]

    def test_install_on_a_complete_folder(self):
        self.machine.fill_distribution()
        trace = self.setup_run("[setup]\nclick Install\nanswer OK\n", WIN32_SCREEN="1025x770")

        window = events(trace, "window")[0]
        cx, cy = full_screen(1025, 770)  # both odd: the halves are truncated
        self.assertEqual({"event": "window", "title": "Tevra Screen Saver Install Program",
                          "x": cx // 2 - 200, "y": cy // 2 - 100, "width": 400, "height": 200, "visible": False},
                         window)
        # Cancel is disabled before the first file is copied.
        kinds = [(e["event"], e.get("text")) for e in trace]
        disabled = kinds.index(("enable", "Cancel"))
        self.assertEqual({"event": "enable", "text": "Cancel", "enabled": False}, trace[disabled])
        self.assertLess(disabled, kinds.index(("text", "COPYING: Tevra.scr")))
        self.assertEqual([PROMPT] + FIXED_STATUS + [
            "COPYING: ", "COPYING: Glass.tvr", "COPYING: Wood.tvr", "COPYING: Steel.tvr",
            "COPYING: ", "COPYING: Black.tvr", "COPYING: Marble.tvr", "COPYING: Ice.tvr",
            "REGISTERING: All Files"], self.status_texts(trace))
        self.assertEqual([COMPLETE], events(trace, "messagebox"))
        self.assertEqual([{"event": "shell", "verb": "Open", "file": "control.exe", "params": "desk.cpl ,1"},
                          {"event": "shell", "verb": "open", "file": "ReadMe.txt", "params": None}],
                         events(trace, "shell"))
        self.assertEqual({"event": "exit", "code": 0}, trace[-1])
        # The shell calls come after the message box was answered.
        self.assertLess(trace.index(events(trace, "messagebox")[0]), trace.index(events(trace, "shell")[0]))

        ini = self.machine.read(self.machine.c("C:\\WINDOWS\\system.ini"), "r")
        self.assertIn("[boot]", ini)
        self.assertIn("SCRNSAVE.EXE=C:\\WINDOWS\\system32\\TEVRAS~1.SCR", ini)
        active = self.machine.reg_query("HKCU\\Control Panel\\Desktop", "ScreenSaveActive")
        self.assertEqual(0, active.returncode, active.stderr)
        self.assertRegex(active.stdout, r"ScreenSaveActive\s+REG_SZ\s+1")
        scr = os.path.join(self.machine.sys, "Tevra Screen Saver.scr")
        self.assertEqual(self.machine.read(os.path.join(self.machine.dist, "Tevra Screen Saver.scr")),
                         self.machine.read(scr))
        settings = self.machine.reg_query("HKLM\\Software\\Tevra\\Settings")
        self.assertRegex(settings.stdout, r"Install\s+REG_SZ\s+C:\\WINDOWS\\system32\\Tevra\\")

    def test_a_screen_saver_that_cannot_be_made_active_is_said(self):
        def corrupt_user_hive(m):
            with open(os.path.join(m.root, "user.reg"), "w") as f:
                f.write("not a hive\n")

        def ini_folder(m):
            ini = m.c("C:\\WINDOWS\\system.ini")
            os.remove(ini)
            os.mkdir(ini)

        def ini_fifo(m):
            ini = m.c("C:\\WINDOWS\\system.ini")
            os.remove(ini)
            os.mkfifo(ini)

        for name, spoil in (("user.reg corrupt", corrupt_user_hive), ("system.ini a folder", ini_folder),
                            ("system.ini a FIFO", ini_fifo)):
            with self.subTest(name):
                self.new_machine()
                self.machine.fill_distribution()
                self.setup_run("close\n")  # makes the machine folder
                spoil(self.machine)
                os.remove(self.machine.trace_file)
                # A FIFO must not hold setup up: the run has a short timeout.
                result = self.machine.run("setup", "click Install\nanswer OK\nanswer OK\n", timeout=30)
                self.assertEqual(0, result.returncode, result.stderr)
                trace = self.machine.trace()
                self.assertEqual([COMPLETE, NOT_ACTIVE], events(trace, "messagebox"))
                self.assertEqual(SHELL, events(trace, "shell"))
                self.assertLess(trace.index(events(trace, "messagebox")[1]), trace.index(events(trace, "shell")[0]))
                self.assertTrue(os.path.exists(os.path.join(self.machine.sys, "Tevra Screen Saver.scr")))

    def test_on_the_terminal_each_completion_action_is_one_line(self):
        m = self.machine
        m.fill_distribution()
        shutil.copy2(os.path.join(BIN, "setup"), os.path.join(m.dist, "setup.exe"))
        # Install (2), then Enter: OK in the box that says it is done.
        result = subprocess.run([os.path.join(m.dist, "setup.exe")], cwd=m.dist, env=m.env(WIN32_UI="tty"),
                                input="2\n\n", capture_output=True, text=True, timeout=60)
        self.assertEqual(0, result.returncode, result.stderr)
        said = [line.split("> ")[-1] for line in result.stdout.splitlines() if "setup.exe: " in line]
        self.assertEqual(["setup.exe: opened the Display control panel (the machine has none to show)",
                          "setup.exe: opened ReadMe.txt (%s)" % os.path.join(m.dist, "ReadMe.txt")], said)
        # A script's user sees no terminal: the trace alone records them.
        self.assertNotIn("opened", m.run("setup", "click Install\nanswer OK\n").stdout)

    def test_install_on_an_empty_folder_reports_the_failure(self):
        trace = self.setup_run("click Install\nanswer OK\n")
        self.assertEqual([FAILED], events(trace, "messagebox"))
        self.assertEqual([], events(trace, "shell"))
        self.assertEqual(FIXED_STATUS + ["COPYING: ", "COPYING: ", "REGISTERING: All Files"],
                         self.status_texts(trace)[1:])
        self.assertNotIn("SCRNSAVE.EXE", self.machine.read(self.machine.c("C:\\WINDOWS\\system.ini"), "r"))
        self.assertEqual({"event": "exit", "code": 0}, trace[-1])

    def test_only_the_cube_list_failing_is_a_failure(self):
        # Everything else installs; the cubes alone fail, each way a list can.
        def missing(dist):
            os.remove(os.path.join(dist, "cubes.cfg"))

        def names_a_missing_cube(dist):
            os.remove(os.path.join(dist, "Cubes", "Ice.tvr"))

        def no_count(dist):
            with open(os.path.join(dist, "cubes.cfg"), "w") as f:
                f.write("Black.tvr\n")

        for spoil in (missing, names_a_missing_cube, no_count):
            with self.subTest(spoil.__name__):
                self.new_machine()
                self.machine.fill_distribution()
                spoil(self.machine.dist)
                trace = self.setup_run("click Install\nanswer OK\n")
                self.assertEqual([FAILED], events(trace, "messagebox"))
                self.assertEqual([], events(trace, "shell"))
                for scene in ("Frames/Glass.tvr", "Frames/Wood.tvr", "Frames/Steel.tvr"):
                    self.assertTrue(os.path.exists(os.path.join(self.machine.sys, "Tevra", scene)), scene)

    def test_lists_in_upper_case_install_completely(self):
        # As a CD or a FAT copy gives the distribution folder.
        self.machine.fill_distribution()
        for name in ("frames.cfg", "cubes.cfg"):
            os.rename(os.path.join(self.machine.dist, name), os.path.join(self.machine.dist, name.upper()))
        trace = self.setup_run("click Install\nanswer OK\n")
        self.assertEqual([COMPLETE], events(trace, "messagebox"))
        for scene in ("Frames/Glass.tvr", "Frames/Steel.tvr", "Cubes/Black.tvr", "Cubes/Ice.tvr"):
            self.assertTrue(os.path.exists(os.path.join(self.machine.sys, "Tevra", scene)), scene)
        self.assertEqual(["CUBES.CFG", "FRAMES.CFG"],
                         sorted(n for n in os.listdir(self.machine.dist) if n.lower().endswith(".cfg")))

    def test_lists_that_are_no_files(self):
        # A list that is a pipe is no list (setup must not wait on it), and a
        # missing one is never created through a link that points elsewhere.
        outside = os.path.join(self.machine.top, "outside")
        os.makedirs(outside)
        os.mkfifo(os.path.join(self.machine.dist, "frames.cfg"))
        os.symlink(os.path.join(outside, "x"), os.path.join(self.machine.dist, "cubes.cfg"))
        trace = self.setup_run("click Install\nanswer OK\n", timeout=30)
        self.assertEqual([FAILED], events(trace, "messagebox"))
        self.assertEqual(FIXED_STATUS + ["COPYING: ", "COPYING: ", "REGISTERING: All Files"],
                         self.status_texts(trace)[1:])
        self.assertEqual([], os.listdir(outside))
        self.assertTrue(os.path.islink(os.path.join(self.machine.dist, "cubes.cfg")))

    def test_cancel_asks_and_only_yes_quits(self):
        self.machine.fill_distribution()
        trace = self.setup_run("click Cancel\nanswer No\nclick Cancel\nanswer Yes\n")
        self.assertEqual([dict(QUIT, answer="No"), dict(QUIT, answer="Yes")], events(trace, "messagebox"))
        self.assertEqual([], events(trace, "enable"))
        self.assertFalse(os.path.exists(os.path.join(self.machine.sys, "Tevra")))
        self.assertEqual({"event": "exit", "code": 0}, trace[-1])

    def test_close_quits_without_a_question(self):
        trace = self.setup_run("close\n")
        self.assertEqual([], events(trace, "messagebox"))
        self.assertEqual({"event": "exit", "code": 0}, trace[-1])

    def test_a_script_that_ends_while_setup_waits_stops_it(self):
        result = self.machine.run("setup", "# nothing to do\n")
        self.assertEqual(3, result.returncode)
        self.assertIn("script.txt", result.stderr)

    def test_idle_window_pixels(self):
        self.machine.fill_distribution()
        shot = os.path.join(self.machine.top, "idle.png")
        self.setup_run("screenshot %s\nclose\n" % shot, WIN32_SCREEN="1024x768")
        if os.environ.get("TEVRA_SCREENSHOTS"):
            os.makedirs(os.environ["TEVRA_SCREENSHOTS"], exist_ok=True)
            shutil.copy(shot, os.path.join(os.environ["TEVRA_SCREENSHOTS"], "setup-idle.png"))
        width, height, rows = read_png(shot)
        self.assertEqual((1024, 768), (width, height))
        cx, cy = full_screen(1024, 768)
        left, top = cx // 2 - 200, cy // 2 - 100

        def at(x, y):  # client coordinates: inside the one-pixel border
            return rows[top + 1 + y][left + 1 + x]

        artwork = {at(x, y) for y in range(12, 79) for x in range(115, 269)}
        self.assertGreater(len(artwork), 1, "the splash picture is painted")
        self.assertEqual((255, 255, 255), at(10, 85))
        self.assertEqual((255, 255, 255), at(5, 190))
        label = [at(x, y) for y in range(97, 139) for x in range(27, 373)]
        self.assertGreater(label.count((51, 102, 153)), len(label) // 2, "the label's colour")
        self.assertIn((255, 204, 0), label, "yellow text")
        for x in (200, 290):
            button = [at(x + dx, 160 + dy) for dy in range(20) for dx in range(80)]
            self.assertGreater(button.count((192, 192, 192)), len(button) // 3, "a button at x=%d" % x)
            self.assertIn((0, 0, 0), button, "its frame and text at x=%d" % x)
        self.assertEqual((255, 255, 255), at(240, 150), "white between label and buttons")

    def test_the_splash_is_painted_pixel_for_pixel(self):
        # Where no control covers it, the client area shows setup/splash.bmp
        # from its top left corner on, every pixel of it.
        self.machine.fill_distribution()
        shot = os.path.join(self.machine.top, "idle.png")
        self.setup_run("screenshot %s\nclose\n" % shot, WIN32_SCREEN="1024x768")
        _, _, rows = read_png(shot)
        cx, cy = full_screen(1024, 768)
        left, top = cx // 2 - 200 + 1, cy // 2 - 100 + 1  # inside the one-pixel border
        splash = read_bmp(os.path.join(os.path.dirname(__file__), "..", "..", "setup", "splash.bmp"))
        controls = [(25, 95, 350, 45), (290, 160, 80, 20), (200, 160, 80, 20)]
        wrong = [(x, y) for y in range(198) for x in range(398)
                 if not any(cx0 <= x < cx0 + w and cy0 <= y < cy0 + h for cx0, cy0, w, h in controls)
                 and rows[top + y][left + x] != splash[y][x]]
        self.assertEqual([], wrong[:10], "%d pixels differ from the splash bitmap" % len(wrong))

    def test_message_boxes_are_drawn_above_the_window(self):
        """Screenshots of the quit question, the completion and the failure;
        kept in TEVRA_SCREENSHOTS when that is set, to be looked at."""
        self.machine.fill_distribution()
        names = ("idle", "quit", "complete", "failed")
        shots = {name: os.path.join(self.machine.top, name + ".png") for name in names}
        self.setup_run("screenshot %s\nclick Cancel\nscreenshot %s\nanswer No\nclick Install\nscreenshot %s\n"
                       "answer OK\n" % (shots["idle"], shots["quit"], shots["complete"]))
        os.remove(os.path.join(self.machine.dist, "uni.exe"))
        self.setup_run("click Install\nscreenshot %s\nanswer OK\n" % shots["failed"])
        _, _, idle = read_png(shots["idle"])
        # The splash artwork holds the caption's navy too, so only pixels the
        # box changed count: a caption bar is a long run of them in a row.
        icons = {"quit": (0, 0, 255), "complete": (255, 255, 0), "failed": (255, 0, 0)}
        for name in names[1:]:
            _, _, rows = read_png(shots[name])
            new = [[pixel if pixel != idle[y][x] else None for x, pixel in enumerate(row)]
                   for y, row in enumerate(rows)]

            # The caption's gradient starts navy: a column of it the caption's height.
            navy = [[pixel == (0, 0, 128) for pixel in row] for row in new]
            tallest = max(sum(navy[y][x] for y in range(len(navy))) for x in range(len(navy[0])))
            self.assertGreaterEqual(tallest, 15, "%s: an active caption bar" % name)
            self.assertTrue(any(icons[name] in row for row in new), "%s: its icon" % name)
            keep = os.environ.get("TEVRA_SCREENSHOTS")
            if keep:
                os.makedirs(keep, exist_ok=True)
                shutil.copy(shots[name], os.path.join(keep, "setup-%s.png" % name))

if __name__ == "__main__":
    unittest.main()
