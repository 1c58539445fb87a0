#!/usr/bin/python3
"""ZMODEM throughput and CPU: our sender through the whole stack against lrzsz's sz.

Both send the same random file to lrzsz's rz over a socket pair: ours through
build/bin/zmodem_send (the ZMODEM sender, the UART layer, the emulated 16550A and a socket
line), sz straight to its descriptor. Then both again through a relay that paces the line at
115200 bps (10 bits a character), where the figure that matters is the share of the line
used. Last, the time our sender takes to answer the receiver's headers (ZRINIT with the next
ZFILE, on an unpaced line). Prints one table.

The socket-pair rows are medians of RUNS rounds (default 5), each round running every sender
once, one after the other, so a busy moment of a shared machine falls on all of them alike.

usage: bench/zmodem_bench.py [BUILD_DIR] [MEGABYTES] [PACED_KILOBYTES] [RUNS]
"""
import os
import random
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LINE_BPS = 115200
LINE_CPS = LINE_BPS / 10
ZRINIT_HEX = b"\x18B01"


def run_pair(sender_argv, workdir, inbox, line_fd_of=None, relay=None):
    """Runs a sender against rz; returns (seconds, cpu seconds of the sender, exit codes)."""
    ours, theirs = socket.socketpair()
    if relay:
        theirs_rz, relay_end = socket.socketpair()
        relay_threads = relay(theirs, relay_end)
        rz_sock = theirs_rz
    else:
        rz_sock = theirs
    rz = subprocess.Popen(["rz", "-y", "-q"], stdin=rz_sock.fileno(), stdout=rz_sock.fileno(),
                          stderr=subprocess.DEVNULL, cwd=inbox)
    env = dict(os.environ)
    fd = ours.fileno()
    if line_fd_of:
        env["COM1"] = f"fd:{fd}"
        kwargs = dict(pass_fds=[fd], stdout=subprocess.DEVNULL)
    else:
        kwargs = dict(stdin=fd, stdout=fd)
    start = time.monotonic()
    sender = subprocess.Popen(sender_argv, env=env, cwd=workdir, stderr=subprocess.DEVNULL,
                              **kwargs)
    _, status, usage = os.wait4(sender.pid, 0)
    seconds = time.monotonic() - start
    sender.returncode = os.waitstatus_to_exitcode(status)
    ours.close()
    rz.wait(timeout=30)
    rz_sock.close()
    if relay:
        # The relay's figures are complete once its sender-side thread has seen the end.
        relay_threads[0].join(timeout=30)
        theirs.close()
    return seconds, usage.ru_utime + usage.ru_stime, (sender.returncode, rz.returncode)


def paced_relay(counter):
    """A relay that passes the sender's bytes on at LINE_CPS and the receiver's at once."""

    def start(sender_side, receiver_side):
        def forward():
            begin = time.monotonic()
            sent = 0
            while True:
                data = sender_side.recv(256)
                if not data:
                    break
                sent += len(data)
                due = begin + sent / LINE_CPS
                now = time.monotonic()
                if due > now:
                    time.sleep(due - now)
                receiver_side.sendall(data)
            counter["wire"] = sent
            counter["seconds"] = time.monotonic() - begin
            receiver_side.shutdown(socket.SHUT_WR)

        return start_threads(forward, lambda: copy_back(receiver_side, sender_side))

    return start


def copy_back(receiver_side, sender_side, seen=lambda data: None):
    """Passes the receiver's answers to the sender as they come."""
    while True:
        data = receiver_side.recv(4096)
        if not data:
            break
        sender_side.sendall(data)
        seen(data)


def start_threads(*functions):
    threads = [threading.Thread(target=fn, daemon=True) for fn in functions]
    for thread in threads:
        thread.start()
    return threads


def timing_relay(delays):
    """A relay that notes how long the sender takes to start writing after each ZRINIT."""

    def start(sender_side, receiver_side):
        # A ZRINIT that comes before the sender's first bytes times its start, not an answer.
        state = {"asked": None, "started": False}

        def forward():
            while True:
                data = sender_side.recv(65536)
                if not data:
                    break
                state["started"] = True
                if state["asked"] is not None:
                    delays.append(time.monotonic() - state["asked"])
                    state["asked"] = None
                receiver_side.sendall(data)
            receiver_side.shutdown(socket.SHUT_WR)

        def note_zrinit(data):
            if ZRINIT_HEX in data and state["started"]:
                state["asked"] = time.monotonic()

        return start_threads(forward, lambda: copy_back(receiver_side, sender_side, note_zrinit))

    return start


def row(protocol, line, size, seconds, cpu, percent=None):
    cps = size / seconds if seconds else 0
    share = f"{percent:6.1f}%" if percent is not None else "      -"
    print(f"{protocol:<14} {line:<18} {size:>10} {seconds:9.2f} {cps:12.0f} {share} {cpu:8.2f}"
          f" {cpu / (size / 1e6):8.3f}")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    megabytes = float(sys.argv[2]) if len(sys.argv) > 2 else 20
    paced_kb = float(sys.argv[3]) if len(sys.argv) > 3 else 256
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    ours = os.path.abspath(os.path.join(build, "bin", "zmodem_send"))
    with tempfile.TemporaryDirectory() as tmp:
        rng = random.Random(20)
        big = os.path.join(tmp, "big.bin")
        with open(big, "wb") as f:
            f.write(rng.randbytes(int(megabytes * 1024 * 1024)))
        paced = os.path.join(tmp, "paced.bin")
        with open(paced, "wb") as f:
            f.write(rng.randbytes(int(paced_kb * 1024)))
        size = os.path.getsize(big)
        paced_size = os.path.getsize(paced)

        def inbox():
            path = tempfile.mkdtemp(dir=tmp)
            return path

        print(f"{'protocol':<14} {'line':<18} {'bytes':>10} {'seconds':>9} {'chars/s':>12}"
              f" {'line':>7} {'CPU s':>8} {'CPU s/MB':>8}")
        senders = (("Zmodem (ours)", [ours, "big.bin"]),
                   ("  DigiBoard", [ours, "-D", "big.bin"]),
                   ("  FOSSIL 38400", [ours, "-F", "-b", "38400", "big.bin"]),
                   ("Zmodem (sz)", ["sz", "-q", "big.bin"]))
        with open(big, "rb") as f:
            original = f.read()
        rounds = {name: [] for name, _ in senders}
        failed = set()
        for _ in range(runs):
            for name, argv in senders:
                box = inbox()
                seconds, cpu, codes = run_pair(argv, tmp, box, name != "Zmodem (sz)")
                with open(os.path.join(box, "big.bin"), "rb") as f:
                    if codes != (0, 0) or f.read() != original:
                        failed.add(name)
                rounds[name].append((seconds, cpu))
        results = {}
        for name, _ in senders:
            seconds = statistics.median(s for s, _ in rounds[name])
            cpu = statistics.median(c for _, c in rounds[name])
            results[name] = (seconds, cpu)
            row(name, "socket pair" + (" FAILED" if name in failed else ""), size, seconds, cpu)
        for name, argv, through_com in (("Zmodem (ours)", [ours, "paced.bin"], True),
                                        ("Zmodem (sz)", ["sz", "-q", "paced.bin"], False)):
            counter = {}
            box = inbox()
            seconds, cpu, codes = run_pair(argv, tmp, box, through_com, paced_relay(counter))
            # The share of the line's characters the sender kept busy; a sender that never
            # holds the line back uses all of it, whatever its framing costs.
            used = counter.get("wire", 0) / counter.get("seconds", 1) / LINE_CPS * 100
            ok = codes == (0, 0)
            row(name, f"{LINE_BPS} bps paced" + ("" if ok else " FAILED"), paced_size, seconds,
                cpu, used)
            print(f"{'':<14} framing: {paced_size / counter.get('wire', 1) * 100:.1f}% of the "
                  f"line's characters are file data")
        small = [os.path.join(tmp, f"s{i}.bin") for i in range(20)]
        for path in small:
            with open(path, "wb") as f:
                f.write(rng.randbytes(2048))
        names = [os.path.basename(p) for p in small]
        # The relay's own hops are in both figures: compare them side by side.
        for name, argv, through_com in (("ours", [ours] + names, True),
                                        ("sz", ["sz", "-q"] + names, False)):
            delays = []
            run_pair(argv, tmp, inbox(), through_com, timing_relay(delays))
            delays.sort()
            if delays:
                print(f"answer to ZRINIT ({name}): median {delays[len(delays) // 2] * 1000:.2f} ms,"
                      f" worst {delays[-1] * 1000:.2f} ms over {len(delays)} headers")
        (ours_s, ours_cpu), (sz_s, sz_cpu) = results["Zmodem (ours)"], results["Zmodem (sz)"]
        print(f"ours/sz throughput: {sz_s / ours_s:.3f}; CPU per MB ours/sz: "
              f"{(ours_cpu / max(sz_cpu, 1e-6)):.2f}")


if __name__ == "__main__":
    main()
