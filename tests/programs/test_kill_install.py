"""Setup killed (SIGKILL) at random moments of an install big enough to take
a few seconds. After each kill: every target that is there equals its
source, both hives parse and system.ini is the original or the original with
the one line setup adds. The next run installs everything and leaves no
temporary file of a killed writer (".~tevra-..." or "*.new") behind.

A few trials run as a test; bench/kill-install runs as many as asked."""

import os
import random
import signal
import subprocess
import sys
import time
import unittest

from harness import BIN, Machine

FILES_PER_LIST = 1500
TRIALS = 3
SCREEN_SAVER_LINE = "SCRNSAVE.EXE=C:\\WINDOWS\\system32\\TEVRAS~1.SCR"
FIXED = {  # source name in the distribution: target under the system folder
    "Tevra Screen Saver.scr": "Tevra Screen Saver.scr", "FreeImage.dll": "FreeImage.dll",
    "Env.tvr": "Tevra/Env.tvr", "Tevra.tvr": "Tevra/Tevra.tvr", "Tevra.bmp": "Tevra/Tevra.bmp",
    "Tevra.mid": "Tevra/Tevra.mid", "EULA.txt": "Tevra/EULA.txt", "ReadMe.txt": "Tevra/ReadMe.txt",
    "uninstall.exe": "Tevra/uninstall.exe", "uni.exe": "Tevra/uni.exe",
}


def leftover(name):
    return name.startswith(".~tevra-") or name.endswith(".new")


class Distribution:
    """The sample payload with long lists of small, distinct files."""

    def __init__(self, machine, files_per_list):
        machine.fill_distribution()
        self.dist = machine.dist
        self.expected = {target: os.path.join(self.dist, source) for source, target in FIXED.items()}
        for folder, list_name in (("Frames", "frames.cfg"), ("Cubes", "cubes.cfg")):
            names = sorted(os.listdir(os.path.join(self.dist, folder)))
            names += ["%s%05d.tvr" % (folder[:-1], i) for i in range(files_per_list)]
            for i, name in enumerate(names):
                path = os.path.join(self.dist, folder, name)
                if not os.path.exists(path):
                    with open(path, "wb") as f:
                        f.write(("%s %d\n" % (name, i)).encode() * 200)
                self.expected["Tevra/%s/%s" % (folder, name)] = path
            with open(os.path.join(self.dist, list_name), "w", newline="") as f:
                f.write("%d\r\n%s\r\n" % (len(names), "\r\n".join(names)))


def run(machine, dist, program, script):
    return subprocess.Popen([os.path.join(BIN, program)], cwd=dist, env=machine.env(script),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)


def faults_after_kill(machine, distribution, original_ini):
    """What is wrong with the machine a killed setup left."""
    faults = []
    sys_dir = machine.sys
    for target, source in distribution.expected.items():
        path = os.path.join(sys_dir, *target.split("/"))
        if os.path.exists(path) and machine.read(path) != machine.read(source):
            faults.append("%s differs from its source" % target)
    known = {os.path.join(sys_dir, *t.split("/")) for t in distribution.expected}
    for folder, _, files in os.walk(os.path.join(sys_dir, "Tevra")):
        for name in files:
            path = os.path.join(folder, name)
            if path not in known and not leftover(name):
                faults.append("unexpected file %s" % path)
    for hive in ("HKLM", "HKCU"):
        out = os.path.join(machine.top, "export.reg")
        result = subprocess.run([os.path.join(BIN, "win32-reg"), "export", hive, out], env=machine.env(),
                                capture_output=True, text=True, timeout=60)
        if result.returncode != 0:
            faults.append("%s does not parse: %s" % (hive, result.stderr.strip()))
    ini = machine.read(machine.c("C:\\WINDOWS\\system.ini"))
    if ini not in (original_ini, with_screen_saver(original_ini)):
        faults.append("system.ini is neither the original nor the original plus one line: %r" % ini)
    return faults


def with_screen_saver(original_ini):
    # The line goes after the last line of [boot], which is its first section.
    lines = original_ini.split(b"\r\n")
    at = next(i for i, line in enumerate(lines) if line.startswith(b"[") and i > 0)
    while at > 0 and not lines[at - 1].strip():
        at -= 1
    return b"\r\n".join(lines[:at] + [SCREEN_SAVER_LINE.encode()] + lines[at:])


def faults_after_rerun(machine, distribution, original_ini, result):
    faults = []
    if result.returncode != 0:
        faults.append("the rerun ended with %d: %s" % (result.returncode, result.stderr.strip()))
    for target, source in distribution.expected.items():
        path = os.path.join(machine.sys, *target.split("/"))
        if not os.path.exists(path):
            faults.append("%s was not installed" % target)
        elif machine.read(path) != machine.read(source):
            faults.append("%s differs from its source" % target)
    for folder, _, files in os.walk(machine.root):
        faults += ["leftover %s" % os.path.join(folder, name) for name in files if leftover(name)]
    if machine.read(machine.c("C:\\WINDOWS\\system.ini")) != with_screen_saver(original_ini):
        faults.append("system.ini does not name the screen saver")
    if machine.reg_query("HKLM\\Software\\Tevra\\Settings").returncode != 0:
        faults.append("the settings key is missing")
    return faults


def trial(machine, distribution, rng, install_seconds):
    """One kill and one rerun on a fresh machine; returns (faults, seconds
    the rerun took, moment of the kill)."""
    setup = run(machine, distribution.dist, "setup", "close\n")  # makes the machine folder
    setup.communicate(timeout=60)
    original_ini = machine.read(machine.c("C:\\WINDOWS\\system.ini"))
    script = "click Install\nanswer OK\n"
    moment = rng.uniform(0, install_seconds)
    setup = run(machine, distribution.dist, "setup", script)
    time.sleep(moment)
    setup.send_signal(signal.SIGKILL)
    setup.communicate()
    faults = ["after a kill at %.2f s: %s" % (moment, f) for f in faults_after_kill(machine, distribution,
                                                                                    original_ini)]
    start = time.monotonic()
    setup = run(machine, distribution.dist, "setup", script)
    _, err = setup.communicate(timeout=300)
    seconds = time.monotonic() - start
    result = subprocess.CompletedProcess(setup.args, setup.returncode, "", err)
    faults += ["after the rerun: " + f for f in faults_after_rerun(machine, distribution, original_ini, result)]
    return faults, seconds, moment


def run_trials(count, files_per_list=FILES_PER_LIST, seed=None, report=None):
    """Runs `count` trials; returns the list of faults (empty when all held)."""
    seed = seed if seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    template = Machine()
    try:
        distribution = Distribution(template, files_per_list)
        # One full install tells how long the kills may wait.
        setup = run(template, distribution.dist, "setup", "click Install\nanswer OK\n")
        start = time.monotonic()
        setup.communicate(timeout=300)
        install_seconds = time.monotonic() - start
        faults = []
        for i in range(count):
            machine = Machine()
            machine.dist = distribution.dist
            try:
                found, seconds, moment = trial(machine, distribution, rng, install_seconds * 1.05)
                install_seconds = max(install_seconds, seconds)
            finally:
                machine.close()
            faults += ["trial %d (seed %d): %s" % (i + 1, seed, f) for f in found]
            if report:
                report("trial %d: killed at %.2f s of %.2f s, %s" % (i + 1, moment, install_seconds,
                                                                     "%d faults" % len(found) if found else "ok"))
        return faults
    finally:
        template.close()


class KillInstallTest(unittest.TestCase):
    def test_killed_installs_leave_whole_files_and_a_rerun_completes_them(self):
        seed = int(os.environ["TEVRA_KILL_SEED"]) if "TEVRA_KILL_SEED" in os.environ else None
        faults = run_trials(TRIALS, seed=seed, report=lambda line: print(line, file=sys.stderr))
        self.assertEqual([], faults[:20], "%d faults" % len(faults))


if __name__ == "__main__":
    unittest.main()
