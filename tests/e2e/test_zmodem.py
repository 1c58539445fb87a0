"""The ZMODEM sender against lrzsz's rz: every test file over socket, pseudo-terminal and
telnet lines through the door's transfer front end, the FOSSIL and DigiBoard layers, line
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
from xfer_support import TEST_FILES, Noise, SenderLine, start_receiver, start_sender

# A send that is stuck shows as a test failure, never as a hang.
SEND_LIMIT = 180

# The device layers; the FOSSIL driver goes up to 38400 bps.
LAYERS = {"uart": [], "fossil": ["-F", "-b", "38400"], "digi": ["-D"]}


@pytest.fixture
def dirs(tmp_path):
    send, receive = tmp_path / "send", tmp_path / "receive"
    send.mkdir()
    receive.mkdir()
    return send, receive


def start_zmodem_send(line, workdir, names, *options):
    """Runs zmodem_send (the sender alone, any device layer) on the line."""
    env = dict(os.environ, COM1=line.com1)
    stdio = line.stdio if line.stdio is not None else subprocess.DEVNULL
    return subprocess.Popen([program("zmodem_send"), *options, *names], env=env, cwd=workdir,
                            pass_fds=line.pass_fds, stdin=stdio, stdout=stdio,
                            stderr=subprocess.PIPE, text=True)


def finish(sender, limit=SEND_LIMIT):
    """zmodem_send's exit code and status; fails the test when it does not end in time."""
    try:
        _, err = sender.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        sender.kill()
        sender.communicate()
        pytest.fail("the send did not end")
    found = re.search(r"status (\d+)", err)
    assert found, err
    return sender.returncode, int(found.group(1))


def stop(process):
    try:
        process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def write_test_files(directory):
    for name, data in TEST_FILES.items():
        (directory / name.upper()).write_bytes(data)


def assert_received(receive):
    for name, data in TEST_FILES.items():
        assert (receive / name.lower()).read_bytes() == data, name


@pytest.mark.parametrize("line_kind", ["socket", "pty", "telnet"])
def test_every_file_arrives_through_the_front_end(dirs, line_kind):
    send, receive = dirs
    batch = send / "BATCH"
    batch.mkdir()
    write_test_files(batch)
    line = SenderLine(line_kind)
    sender = start_sender(line, "Z", "BATCH/*", send)
    receiver = start_receiver(line, ["rz", "-y"], receive)
    line.started()
    try:
        assert sender.wait(timeout=SEND_LIMIT) == 0
        assert receiver.wait(timeout=30) == 0
    finally:
        for p in (sender, receiver):
            if p.poll() is None:
                p.kill()
        line.close()
    assert_received(receive)
    log = (send / "sender.log").read_bytes().decode("cp437")
    assert "ZModemSendFile: BATCH/*" in log and "Transfer completed." in log


@pytest.mark.parametrize("line_kind,layer", [("socket", "fossil"), ("telnet", "digi")])
def test_every_file_arrives_on_the_driver_layers(dirs, line_kind, layer):
    send, receive = dirs
    write_test_files(send)
    line = SenderLine(line_kind)
    sender = start_zmodem_send(line, send, [n.upper() for n in TEST_FILES], *LAYERS[layer])
    receiver = start_receiver(line, ["rz", "-y"], receive)
    line.started()
    code, status = finish(sender)
    line.close()
    stop(receiver)
    assert (code, status) == (0, 0)
    assert receiver.returncode == 0
    assert_received(receive)


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_line_noise_never_gives_a_wrong_file_as_success(dirs, seed):
    send, receive = dirs
    data = random.Random(seed).randbytes(100 * 1024)
    (send / "NOISY.BIN").write_bytes(data)
    noises = (Noise(1 / 4000, seed), Noise(1 / 4000, seed + 100))
    line = SenderLine("socket", noise=noises)
    # Waits of 5 seconds keep a failing send short.
    sender = start_zmodem_send(line, send, ["NOISY.BIN"], "-w", "91")
    receiver = start_receiver(line, ["rz", "-y"], receive)
    line.started()
    code, status = finish(sender)
    line.close()
    stop(receiver)
    assert noises[0].changed > 0
    if status == 0:
        assert (receive / "noisy.bin").read_bytes() == data
    else:
        assert status in (2921, 2923, 9902, 9915, 9934), status


def receiver_that_cancels(sock):
    """Answers ZRINIT to the first header, then five cancel characters to the file's header."""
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
        elif answered and b"\x18C\x04" in seen:
            sock.sendall(b"\x18" * 5)
            seen = b""


def test_a_receiver_that_cancels_ends_the_send_with_9902(dirs):
    send, _ = dirs
    (send / "A.BIN").write_bytes(b"a" * 50000)
    line = SenderLine("socket")
    threading.Thread(target=receiver_that_cancels, args=(line.peer,), daemon=True).start()
    sender = start_zmodem_send(line, send, ["A.BIN"])
    line.started()
    assert finish(sender, 30) == (1, 9902)
    line.close()


def test_a_receiver_that_never_answers_gives_9934(dirs):
    send, _ = dirs
    (send / "A.BIN").write_bytes(b"a")
    line = SenderLine("socket")
    start = time.monotonic()
    # Half a second for each ZRQINIT: eleven of them.
    sender = start_zmodem_send(line, send, ["A.BIN"], "-w", "9")
    line.started()
    assert finish(sender, 30) == (1, 9934)
    assert time.monotonic() - start < 15
    assert line.peer.recv(65536).count(b"**\x18B00") == 11
    line.close()


def test_a_caller_who_hangs_up_ends_the_send_at_once(dirs):
    send, receive = dirs
    # Big enough that the send is still going when the receiver goes, at socket speed too.
    (send / "BIG.BIN").write_bytes(random.Random(5).randbytes(32 * 1024 * 1024))
    line = SenderLine("socket")
    sender = start_zmodem_send(line, send, ["BIG.BIN"])
    receiver = start_receiver(line, ["rz", "-y"], receive)
    line.started()
    deadline = time.monotonic() + 60
    received = receive / "big.bin"
    while time.monotonic() < deadline:
        if received.exists() and received.stat().st_size > 16384:
            break
        time.sleep(0.001)
    receiver.send_signal(signal.SIGKILL)
    receiver.wait()
    line.peer.shutdown(socket.SHUT_RDWR)
    line.close()
    hung_up = time.monotonic()
    assert finish(sender, 30) == (1, 9902)
    assert time.monotonic() - hung_up < 5
