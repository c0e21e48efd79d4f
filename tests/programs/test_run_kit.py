"""tools/run-kit as the README gives it, on a machine and a home of the
test's own, with the kit of the tree under test (TEVRA_BUILD): the install
from a script, and the uninstall answered on a pseudo-terminal, as a user
at a terminal answers it."""

import fcntl
import os
import select
import subprocess
import termios
import time
import unittest

from harness import BIN, MachineTest

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
RUN_KIT = os.path.join(TOP, "tools", "run-kit")
UNINSTALL_KEY = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tevra"
# The README's commands with a script, in an order that uses each: its
# exit code, and whether the product is installed afterwards.
README_COMMANDS = [
    ("WIN32_UI=script:examples/cancel.txt tools/run-kit", 1, False),
    ("WIN32_UI=script:examples/install.txt tools/run-kit", 0, True),
    ("WIN32_UI=script:examples/uninstall.txt tools/run-kit --uninstall", 0, False),
]


class Terminal:
    """A command on a pseudo-terminal of its own, as its controlling terminal."""

    def __init__(self, args, env, cwd):
        self.master, slave = os.openpty()
        self.name = os.ttyname(slave)

        def take_terminal():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen(args, env=env, cwd=cwd, stdin=slave, stdout=slave, stderr=slave,
                                        start_new_session=True, preexec_fn=take_terminal)
        os.close(slave)
        self.output = b""
        self.seen = 0  # how much of the output earlier expectations took

    def expect(self, text, seconds=30):
        """Reads until `text` shows after what earlier expectations took."""
        deadline = time.time() + seconds
        while (at := self.output.find(text.encode(), self.seen)) < 0:
            if not self.read(deadline - time.time()):
                raise AssertionError("%r did not show; the terminal shows:\n%s" % (text, self.text()))
        self.seen = at + len(text)

    def read(self, seconds):
        ready, _, _ = select.select([self.master], [], [], max(0, seconds))
        if not ready:
            return False
        try:
            data = os.read(self.master, 4096)
        except OSError:  # every end of the terminal is closed
            return False
        self.output += data
        return bool(data)

    def type(self, line):
        os.write(self.master, line.encode() + b"\n")

    def finish(self, seconds=60):
        deadline = time.time() + seconds
        while self.read(deadline - time.time()):
            pass
        code = self.process.wait(max(1, deadline - time.time()))
        os.close(self.master)
        return code

    def text(self):
        return self.output.decode(errors="replace").replace("\r\n", "\n")


class RunKitTest(MachineTest):
    def env(self, **extra):
        env = self.machine.env(**extra)
        env.pop("WIN32_TRACE")
        env["HOME"] = os.path.join(self.machine.top, "home")
        env["TEVRA_BUILD"] = os.path.join(BIN, "..")
        return env

    def run_kit(self, *args, script=None):
        env = self.env()
        if script is not None:
            path = os.path.join(self.machine.top, "answers.txt")
            with open(path, "w") as f:
                f.write(script)
            env["WIN32_UI"] = "script:" + path
        return subprocess.run([RUN_KIT, *args], env=env, cwd=self.machine.top, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=120)

    def install(self):
        result = self.run_kit(script="[setup.exe]\nclick Install\nanswer OK\n")
        self.assertEqual(0, result.returncode, result.stdout + result.stderr)

    def uninstall_on_a_terminal(self, answer):
        terminal = Terminal([RUN_KIT, "--uninstall"], self.env(), self.machine.top)
        terminal.expect("Do you want to continue?")
        terminal.expect("> ")
        terminal.type(answer)
        return terminal

    def test_the_uninstall_is_answered_on_the_terminal_and_removes_everything(self):
        self.install()
        terminal = self.uninstall_on_a_terminal("1")  # Yes
        terminal.expect("Tevra Screen Saver has been removed.")
        terminal.expect("> ")
        terminal.type("")  # Enter: OK
        code = terminal.finish()
        self.assertEqual(0, code, terminal.text())
        self.assertFalse(os.path.exists(os.path.join(self.machine.sys, "Tevra")), terminal.text())
        self.assertNotEqual(0, self.machine.reg_query(UNINSTALL_KEY).returncode)
        self.assertFalse(os.path.exists(self.machine.c("C:\\WINDOWS\\Temp\\uni.exe")), "the restart removes it")
        self.assertNotIn("standard input", terminal.text())

        # Again, with nothing left: said once, and nothing is wrong.
        again = self.run_kit("--uninstall")
        self.assertEqual(0, again.returncode, again.stderr)
        self.assertEqual("", again.stderr)
        self.assertEqual(1, again.stdout.count("not installed"), again.stdout)

    def test_an_uninstall_answered_no_fails_and_leaves_the_installation(self):
        self.install()
        terminal = self.uninstall_on_a_terminal("2")  # No
        code = terminal.finish()
        self.assertEqual(1, code, terminal.text())
        self.assertIn("Tevra was not removed", terminal.text())
        self.assertTrue(os.path.exists(os.path.join(self.machine.sys, "Tevra", "uni.exe")))
        self.assertEqual(0, self.machine.reg_query(UNINSTALL_KEY).returncode)

    def installed(self):
        return os.path.exists(os.path.join(self.machine.sys, "Tevra Screen Saver.scr"))

    def test_the_readmes_script_commands_run_as_written_from_the_top_and_from_another_folder(self):
        readme = open(os.path.join(TOP, "README.md")).read()
        elsewhere = os.path.join(self.machine.top, "elsewhere")
        os.makedirs(elsewhere)
        for command, _, _ in README_COMMANDS:
            self.assertIn("`%s`" % command, readme)
        # From another folder: the same files named from there, the machine too.
        for cwd in (TOP, elsewhere):
            for command, code, installed in README_COMMANDS:
                line = command.replace("examples/", os.path.relpath(os.path.join(TOP, "examples"), cwd) + "/")
                line = line.replace("tools/run-kit", os.path.relpath(RUN_KIT, cwd))
                root = os.path.relpath(self.machine.root, cwd) if cwd == elsewhere else self.machine.root
                with self.subTest(command=line, folder=cwd):
                    result = subprocess.run(["sh", "-c", line], env=dict(self.env(), WIN32_ROOT=root), cwd=cwd,
                                            stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                            timeout=120)
                    self.assertEqual(code, result.returncode, result.stdout + result.stderr)
                    self.assertEqual(installed, self.installed(), result.stdout + result.stderr)
                    if code:
                        self.assertIn("Tevra was not installed", result.stderr)

    def test_a_program_started_by_another_reads_the_script_named_relative_to_where_the_first_started(self):
        self.install()
        launcher = os.path.join(self.machine.sys, "Tevra", "uninstall.exe")
        with open(os.path.join(self.machine.top, "answers.txt"), "w") as f:
            f.write("[uni.exe]\nanswer Yes\nanswer OK\n")
        subprocess.run([launcher], env=dict(self.env(), WIN32_UI="script:answers.txt"), cwd=self.machine.top,
                       stdin=subprocess.DEVNULL, check=True, timeout=30)
        deadline = time.time() + 30
        while self.installed() and time.time() < deadline:
            time.sleep(0.05)
        self.assertFalse(self.installed(), "uni.exe, started in Temp, read answers.txt of the launcher's folder")


class TerminalTurnsTest(MachineTest):
    def test_programs_on_one_terminal_take_turns_from_question_to_answer(self):
        env = self.machine.env(WIN32_UI="tty")
        env.pop("WIN32_TRACE")
        program = os.path.join(BIN, "ui_program")
        first = Terminal([program], env, self.machine.top)
        first.expect("4) Quit")
        first.expect("> ")
        # A second program on the same terminal while the first one asks.
        with open(first.name, "r+b", buffering=0) as terminal:
            second = subprocess.Popen([program], env=env, cwd=self.machine.top, stdin=terminal, stdout=terminal,
                                      stderr=terminal)
        self.addCleanup(lambda: second.poll() is None and second.kill())
        time.sleep(0.5)
        while first.read(0.2):
            pass
        self.assertEqual(1, first.text().count("[Layer Test Program]"), "the second waits its turn:\n" + first.text())
        first.type("4")  # the first one's answer: Quit
        first.expect("[Layer Test Program]")  # then the second one asks
        first.expect("> ")
        self.assertIsNone(second.poll())
        first.type("4")
        self.assertEqual(7, second.wait(10))
        self.assertEqual(7, first.finish(), first.text())


if __name__ == "__main__":
    unittest.main()
