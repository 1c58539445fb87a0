#!/usr/bin/python3
"""The ACKed protocols on a paced 115200 bps line: XMODEM-CRC, XMODEM-1K and YMODEM.

Ours (build/bin/xfer_send: the protocol through the transfer front end, the UART layer, the
emulated 16550A and a socket line) and lrzsz's sx, sx -k and sb -k each send the same random
file to lrzsz's rx or rb through a relay that paces each direction at 11,520 characters a
second. Prints the seconds, the share of the line's time that carried file data (file bytes
over seconds times 11,520) and the sender's CPU seconds. Goal: ours at least the share lrzsz's
sender reaches in the same run. With ROUNDS (default 1) each protocol runs ours and lrzsz's in
turn that many times, and the figures are the medians.

usage: bench/acked_bench.py [BUILD_DIR] [KILOBYTES] [ROUNDS]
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
LINE_CPS = 115200 / 10
# name, our protocol letter, lrzsz's sender, lrzsz's receiver
PROTOCOLS = (("XMODEM-CRC", "X", ["sx", "-q"], ["rx", "-c", "-q", "file.bin"]),
             ("XMODEM-1K", "K", ["sx", "-k", "-q"], ["rx", "-c", "-q", "file.bin"]),
             ("YMODEM", "Y", ["sb", "-k", "-q"], ["rb", "-q"]))


def paced(source, sink, first=None):
    """Passes bytes from source to sink at LINE_CPS, as a line of that speed would; notes in
    first["at"] when the first byte came."""
    def forward():
        begin = None
        sent = 0
        while True:
            try:
                data = source.recv(64)
            except OSError:
                break
            if not data:
                break
            now = time.monotonic()
            if first is not None and "at" not in first:
                first["at"] = now
            if begin is None or now > begin + sent / LINE_CPS:
                begin, sent = now, 0  # the line was idle: pacing starts afresh
            sent += len(data)
            due = begin + sent / LINE_CPS
            if due > now:
                time.sleep(due - now)
            try:
                sink.sendall(data)
            except OSError:
                break
        try:
            sink.shutdown(socket.SHUT_WR)
        except OSError:
            pass
    thread = threading.Thread(target=forward, daemon=True)
    thread.start()
    return thread


def run(sender_argv, receiver_argv, workdir, inbox, through_com):
    """(seconds, sender CPU seconds, exit codes) of one send through the paced relay: from the
    sender's first byte to the receiver's end (what a sender does before and after is its own
    start and close)."""
    sender_end, relay_a = socket.socketpair()
    relay_b, receiver_end = socket.socketpair()
    first = {}
    threads = [paced(relay_a, relay_b, first), paced(relay_b, relay_a)]
    receiver = subprocess.Popen(receiver_argv, stdin=receiver_end.fileno(),
                                stdout=receiver_end.fileno(), stderr=subprocess.DEVNULL,
                                cwd=inbox)
    fd = sender_end.fileno()
    if through_com:
        env = dict(os.environ, COM1=f"fd:{fd}")
        kwargs = dict(pass_fds=[fd], stdout=subprocess.DEVNULL, env=env)
    else:
        kwargs = dict(stdin=fd, stdout=fd)
    sender = subprocess.Popen(sender_argv, cwd=workdir, stderr=subprocess.DEVNULL, **kwargs)
    receiver.wait(timeout=600)
    seconds = time.monotonic() - first["at"]
    _, status, usage = os.wait4(sender.pid, 0)
    sender_end.close()
    receiver_end.close()
    for t in threads:
        t.join(timeout=5)
    relay_a.close()
    relay_b.close()
    return (seconds, usage.ru_utime + usage.ru_stime,
            (os.waitstatus_to_exitcode(status), receiver.returncode))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    kilobytes = float(sys.argv[2]) if len(sys.argv) > 2 else 128
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    ours = os.path.abspath(os.path.join(build, "bin", "xfer_send"))
    with tempfile.TemporaryDirectory() as tmp:
        data = random.Random(22).randbytes(int(kilobytes * 1024))
        with open(os.path.join(tmp, "file.bin"), "wb") as f:
            f.write(data)
        print(f"{'protocol':<11} {'sender':<10} {'bytes':>8} {'seconds':>8} {'share':>7}"
              f" {'CPU s':>7}")
        for name, letter, theirs, receiver in PROTOCOLS:
            senders = (("ours", [ours, letter, "file.bin", "115200"], True),
                       ("lrzsz", theirs + ["file.bin"], False))
            runs = {who: [] for who, _, _ in senders}
            failed = set()
            for _ in range(rounds):
                for who, argv, through_com in senders:
                    inbox = tempfile.mkdtemp(dir=tmp)
                    seconds, cpu, codes = run(argv, receiver, tmp, inbox, through_com)
                    got = os.path.join(inbox, "file.bin")
                    if not (codes == (0, 0) and os.path.exists(got)
                            and open(got, "rb").read() == data):
                        failed.add(who)
                    runs[who].append((seconds, cpu))
            shares = {}
            for who, _, _ in senders:
                seconds = statistics.median(s for s, _ in runs[who])
                cpu = statistics.median(c for _, c in runs[who])
                share = len(data) / (seconds * LINE_CPS)
                shares[who] = share
                print(f"{name:<11} {who + (' FAILED' if who in failed else ''):<10} "
                      f"{len(data):8d} {seconds:8.2f} {100 * share:6.1f}% {cpu:7.3f}", flush=True)
            print(f"{'':<11} ours/lrzsz share: {shares['ours'] / shares['lrzsz']:.3f}")

if __name__ == "__main__":
    main()
