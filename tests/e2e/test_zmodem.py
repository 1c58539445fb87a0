"""The ZMODEM sender against lrzsz's rz over socket, pseudo-terminal and telnet lines, with
noise, a receiver that cancels or never answers, and a caller who hangs up."""
import os
import random
import re
import signal
import socket
import subprocess
import threading
import time

import pytest

from conftest import program
import xfer_support as xs

# A send that is stuck shows as a test failure, never as a hang.
SEND_LIMIT = 120


def escape_heavy():
    """Every byte the sender must escape, and "@" followed by CR, many times over."""
    unit = bytes([0x18, 0x10, 0x11, 0x13, 0x90, 0x91, 0x93, 0xFF]) + b"@\r" + b"\xc0\x8d" + b"@@\r"
    return unit * 400


def make_files(directory):
    rng = random.Random(1996)
    files = {
        "empty.bin": b"",
        "one.bin": b"x",
        "b128.bin": bytes(rng.randrange(256) for _ in range(128)),
        "b1024.bin": bytes(rng.randrange(256) for _ in range(1024)),
        "b8192.bin": bytes(rng.randrange(256) for _ in range(8192)),
        "random.bin": rng.randbytes(300 * 1024),
        "escapes.bin": escape_heavy(),
    }
    for name, data in files.items():
        (directory / name).write_bytes(data)
    return files


def line_for(kind):
    """(ours, theirs, COM1 value) for a line kind."""
    if kind == "pty":
        master, slave = xs.pty_line()
        return master, slave, f"fd:{master}"
    ours, theirs = xs.telnet_line() if kind == "telnet" else xs.socket_line()
    prefix = "telnet:" if kind == "telnet" else ""
    return ours, theirs, f"{prefix}fd:{ours.fileno()}"


def start_rz(theirs, directory, *args):
    fd = xs.line_fd(theirs)
    return subprocess.Popen(["rz", "-y", *args], stdin=fd, stdout=fd, stderr=subprocess.DEVNULL,
                            cwd=directory)


# The device layers, chosen as the doors choose them; the FOSSIL driver goes up to 38400 bps.
LAYERS = {"uart": [], "fossil": ["-F", "-b", "38400"], "digi": ["-D"]}


def start_sender(ours, com1, workdir, names, *options):
    env = dict(os.environ, COM1=com1)
    return subprocess.Popen([program("zmodem_send"), *options, *names], env=env, cwd=workdir,
                            pass_fds=[xs.line_fd(ours)], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)


def finish(sender, limit=SEND_LIMIT):
    """The sender's exit code and status; fails the test when it does not end in time."""
    try:
        out, _ = sender.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        sender.kill()
        sender.communicate()
        pytest.fail("the send did not end")
    found = re.search(r"status (\d+)", out)
    assert found, out
    return sender.returncode, int(found.group(1))


def stop(process):
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


@pytest.mark.parametrize("kind,layer", [("socket", "uart"), ("pty", "uart"), ("telnet", "uart"),
                                        ("socket", "fossil"), ("socket", "digi"),
                                        ("telnet", "digi")])
def test_every_file_arrives_byte_for_byte(tmp_path, kind, layer):
    outbox = tmp_path / "out"
    inbox = tmp_path / "in"
    outbox.mkdir()
    inbox.mkdir()
    files = make_files(outbox)
    ours, theirs, com1 = line_for(kind)
    rz = start_rz(theirs, inbox)
    sender = start_sender(ours, com1, outbox, list(files), *LAYERS[layer])
    xs.close(theirs)
    code, status = finish(sender)
    xs.close(ours)
    stop(rz)
    assert (code, status) == (0, 0)
    assert rz.returncode == 0
    for name, data in files.items():
        assert (inbox / name).read_bytes() == data, name


@pytest.mark.parametrize("seed", [1, 2, 3, 4])
def test_line_noise_never_gives_a_wrong_file_as_success(tmp_path, seed):
    outbox = tmp_path / "out"
    inbox = tmp_path / "in"
    outbox.mkdir()
    inbox.mkdir()
    data = random.Random(seed).randbytes(100 * 1024)
    (outbox / "noisy.bin").write_bytes(data)
    ours, theirs, noises = xs.noisy_line(1 / 4000, seed)
    rz = start_rz(theirs, inbox)
    # Waits of 5 seconds keep a failing send short.
    sender = start_sender(ours, f"fd:{ours.fileno()}", outbox, ["noisy.bin"], "-w", "91")
    code, status = finish(sender)
    ours.close()
    theirs.close()
    stop(rz)
    assert noises[0].changed > 0
    if status == 0:
        assert (inbox / "noisy.bin").read_bytes() == data
    else:
        assert status in (2921, 2923, 9902, 9915, 9934), status


def fake_receiver_that_cancels(sock):
    """Answers ZRINIT to the first header, then five cancel characters to the file."""
    zrinit = b"**\x18B0100000023be50\r\x8a\x11"
    seen = b""
    answered = False
    while True:
        try:
            data = sock.recv(4096)
        except OSError:
            return
        if not data:
            return
        seen += data
        if not answered and b"\x18B00" in seen:
            sock.sendall(zrinit)
            answered = True
            seen = b""
        elif answered and b"\x18" + b"C\x04" in seen:
            sock.sendall(b"\x18" * 5)
            seen = b""


def test_a_receiver_that_cancels_ends_the_send_with_9902(tmp_path):
    (tmp_path / "a.bin").write_bytes(b"a" * 50000)
    ours, theirs = xs.socket_line()
    threading.Thread(target=fake_receiver_that_cancels, args=(theirs,), daemon=True).start()
    sender = start_sender(ours, f"fd:{ours.fileno()}", tmp_path, ["a.bin"])
    assert finish(sender, 30) == (1, 9902)
    ours.close()
    theirs.close()


def test_a_receiver_that_never_answers_gives_9934(tmp_path):
    (tmp_path / "a.bin").write_bytes(b"a")
    ours, theirs = xs.socket_line()
    start = time.monotonic()
    # Half a second per ZRQINIT: eleven of them.
    sender = start_sender(ours, f"fd:{ours.fileno()}", tmp_path, ["a.bin"], "-w", "9")
    assert finish(sender, 30) == (1, 9934)
    assert time.monotonic() - start < 15
    assert theirs.recv(65536).count(b"**\x18B00") == 11
    ours.close()
    theirs.close()


def test_a_caller_who_hangs_up_ends_the_send_at_once(tmp_path):
    outbox = tmp_path / "out"
    inbox = tmp_path / "in"
    outbox.mkdir()
    inbox.mkdir()
    (outbox / "big.bin").write_bytes(random.Random(5).randbytes(2 * 1024 * 1024))
    ours, theirs = xs.socket_line()
    rz = start_rz(theirs, inbox)
    sender = start_sender(ours, f"fd:{ours.fileno()}", outbox, ["big.bin"])
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        received = inbox / "big.bin"
        if received.exists() and received.stat().st_size > 16384:
            break
        time.sleep(0.05)
    rz.send_signal(signal.SIGKILL)
    rz.wait()
    theirs.shutdown(socket.SHUT_RDWR)
    theirs.close()
    hung_up = time.monotonic()
    code, status = finish(sender, 30)
    assert code == 1 and status == 9902
    assert time.monotonic() - hung_up < 5
    ours.close()
