#!/usr/bin/python3
"""CPU time of a door idling in local mode on a terminal.

Runs the door on a fresh copy of the sample installation in a pseudo-terminal, leaves it
waiting at its first screen for a while, ends it with SIGTERM and reports the CPU seconds it
used (user + system). An idle door should stay well under 1% of a core.

usage: bench/idle_door.py [BUILD_DIR] [PROGRAM] [SECONDS]
"""
import os
import pty
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    program = sys.argv[2] if len(sys.argv) > 2 else "pyx"
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 10.0
    with tempfile.TemporaryDirectory() as tmp:
        bbs = os.path.join(tmp, "bbs")
        subprocess.run([os.path.join(ROOT, "tools", "new-installation.sh"), bbs, build],
                       check=True, stdout=subprocess.DEVNULL)
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(bbs)
            os.environ["TERM"] = "xterm"
            os.execv(os.path.join(build, "bin", program), [program, "LOCAL"])
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            try:
                os.read(fd, 65536)  # keep the terminal drained
            except OSError:
                break
        os.kill(pid, signal.SIGTERM)
        deadline = time.monotonic() + 10
        while True:
            done, status, usage = os.wait4(pid, os.WNOHANG)
            if done:
                break
            try:
                os.read(fd, 65536)
            except OSError:
                pass
            if time.monotonic() > deadline:
                os.kill(pid, signal.SIGKILL)
            time.sleep(0.05)
    cpu = usage.ru_utime + usage.ru_stime
    print(f"{program}: {cpu:.3f} CPU seconds in {seconds:.0f} s idle "
          f"({100 * cpu / seconds:.2f}% of a core)")


if __name__ == "__main__":
    main()
