#!/usr/bin/python3
"""CPU time of a door idling at its first screen, on each kind of line.

Runs the door on a fresh copy of the sample installation, waits until it shows its first screen
and has settled, then measures the CPU it uses (the kernel's run time of the process, in
nanoseconds) and how often it wakes up (voluntary context switches) while it waits for a key
for SECONDS, and ends it with SIGTERM. Each line kind runs in turn:

  local       local mode, the console drawn on a pseudo-terminal
  fd          the caller on a socket pair (COM1=fd:N)
  telnet-fd   the same speaking telnet (COM1=telnet:fd:N)
  tcp         a TCP connection the door makes to a loopback listener (COM1=tcp:127.0.0.1:P)
  telnet-tcp  the same speaking telnet (COM1=telnet:tcp:127.0.0.1:P)
  stdio       standard input and output are the caller's pseudo-terminal (COM1=stdio)
  pty         a pseudo-terminal opened as a serial device (COM1=/dev/pts/N)
  fd-fossil   fd through the FOSSIL layer (/F)
  fd-digi     fd through the DigiBoard layer (/D)

An idle door should stay at or under 0.1% of a core. (A modem: line has no carrier until it
dials, so a door on one ends at start-up: there is no idle wait to measure.)

usage: bench/idle_door.py [BUILD_DIR] [PROGRAM] [SECONDS] [--lines KIND,KIND...]
"""
import argparse
import os
import pty
import runpy
import select
import signal
import socket
import subprocess
import tempfile
import time
import tty

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LINE_KINDS = ("local", "fd", "telnet-fd", "tcp", "telnet-tcp", "stdio", "pty", "fd-fossil",
              "fd-digi")
# How long the door's output must have been quiet before it counts as waiting for a key.
SETTLE_SECONDS = 1.0
STARTUP_LIMIT_SECONDS = 20.0


def run_time_ns(pid):
    """The CPU time the process has used so far, and its voluntary context switches."""
    with open(f"/proc/{pid}/schedstat") as f:
        ns = int(f.read().split()[0])
    switches = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches:"):
                switches = int(line.split()[1])
    return ns, switches


class Drain:
    """Reads whatever the door sends on the descriptors, so that it never waits on a full line."""

    def __init__(self, fds):
        self.fds = list(fds)
        self.last_output = time.monotonic()

    def pump(self, seconds):
        end = time.monotonic() + seconds
        while self.fds:
            left = end - time.monotonic()
            if left <= 0:
                return
            ready, _, _ = select.select(self.fds, [], [], left)
            for fd in ready:
                try:
                    data = os.read(fd, 65536)
                except OSError:
                    data = b""
                if data:
                    self.last_output = time.monotonic()
                else:
                    self.fds.remove(fd)
        time.sleep(max(0.0, end - time.monotonic()))

    def settle(self):
        start = time.monotonic()
        while time.monotonic() - self.last_output < SETTLE_SECONDS:
            if time.monotonic() - start > STARTUP_LIMIT_SECONDS:
                raise RuntimeError("the door never settled at its first screen")
            self.pump(0.1)


def node_env(bbs, extra):
    node = os.path.join(bbs, "NODE1")
    os.makedirs(node, exist_ok=True)
    writer = runpy.run_path(os.path.join(ROOT, "tests", "bbs_launcher.py"))["write_door_sys"]
    writer(os.path.join(node, "DOOR.SYS"), 1, {})
    env = dict(os.environ, TERM="xterm", **extra)
    env.pop("COMSPEC", None)
    return env


def start_local(door, bbs, env, args):
    """The door on a pseudo-terminal that is its standard input and output."""
    pid, master = pty.fork()
    if pid == 0:
        os.chdir(bbs)
        os.execve(door, [door, *args], env)
    return pid, [master], [master]


def start_on_socket(door, bbs, line, door_args):
    ours, theirs = socket.socketpair()
    env = node_env(bbs, {"COM1": line % theirs.fileno()})
    child = subprocess.Popen([door, "NODE1", *door_args], cwd=bbs, env=env,
                             pass_fds=(theirs.fileno(),), stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    theirs.close()
    return child.pid, [ours.detach()], []


def start_on_tcp(door, bbs, line):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    env = node_env(bbs, {"COM1": line % listener.getsockname()[1]})
    child = subprocess.Popen([door, "NODE1"], cwd=bbs, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    listener.settimeout(STARTUP_LIMIT_SECONDS)
    conn, _ = listener.accept()
    listener.close()
    return child.pid, [conn.detach()], []


def start_on_pty_device(door, bbs):
    master, slave = pty.openpty()
    tty.setraw(master)
    env = node_env(bbs, {"COM1": os.ttyname(slave)})
    child = subprocess.Popen([door, "NODE1"], cwd=bbs, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return child.pid, [master], [master, slave]


def start(kind, door, bbs):
    """Starts the door on a line of the kind; returns its pid, the descriptors to drain and
    those to close at the end."""
    if kind == "local":
        return start_local(door, bbs, dict(os.environ, TERM="xterm"), ["LOCAL"])
    if kind == "stdio":
        return start_local(door, bbs, node_env(bbs, {"COM1": "stdio"}), ["NODE1"])
    if kind == "pty":
        return start_on_pty_device(door, bbs)
    if kind in ("tcp", "telnet-tcp"):
        prefix = "telnet:" if kind == "telnet-tcp" else ""
        return start_on_tcp(door, bbs, prefix + "tcp:127.0.0.1:%d")
    switch = {"fd-fossil": ["/F"], "fd-digi": ["/D"]}.get(kind, [])
    line = "telnet:fd:%d" if kind == "telnet-fd" else "fd:%d"
    return start_on_socket(door, bbs, line, switch)


def stop(pid, drain):
    os.kill(pid, signal.SIGTERM)
    deadline = time.monotonic() + 10
    while True:
        done, _ = os.waitpid(pid, os.WNOHANG)
        if done:
            return
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
        drain.pump(0.05)


def measure(kind, build, program, seconds):
    with tempfile.TemporaryDirectory() as tmp:
        bbs = os.path.join(tmp, "bbs")
        subprocess.run([os.path.join(ROOT, "tools", "new_installation.sh"), bbs, build],
                       check=True, stdout=subprocess.DEVNULL)
        door = os.path.join(build, "bin", program)
        pid, drained, owned = start(kind, door, bbs)
        drain = Drain(drained)
        try:
            drain.settle()
            cpu_before, switches_before = run_time_ns(pid)
            drain.pump(seconds)
            cpu_after, switches_after = run_time_ns(pid)
        finally:
            stop(pid, drain)
            for fd in set(drained) | set(owned):
                os.close(fd)
    cpu = (cpu_after - cpu_before) / 1e9
    return cpu, (switches_after - switches_before) / seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    parser.add_argument("program", nargs="?", default="pyx")
    parser.add_argument("seconds", nargs="?", type=float, default=10.0)
    parser.add_argument("--lines", default=",".join(LINE_KINDS),
                        help="comma-separated line kinds: " + ", ".join(LINE_KINDS))
    args = parser.parse_args()
    kinds = [k for k in args.lines.split(",") if k]
    unknown = [k for k in kinds if k not in LINE_KINDS]
    if unknown:
        parser.error("unknown line kind: " + ", ".join(unknown))
    print(f"{args.program}, {args.seconds:.0f} s idle at the first screen")
    print(f"{'line':<12} {'CPU s':>8} {'% of a core':>12} {'wake-ups/s':>11}")
    for kind in kinds:
        cpu, wakeups = measure(kind, os.path.abspath(args.build), args.program, args.seconds)
        print(f"{kind:<12} {cpu:8.4f} {100 * cpu / args.seconds:12.3f} {wakeups:11.1f}",
              flush=True)


if __name__ == "__main__":
    main()
