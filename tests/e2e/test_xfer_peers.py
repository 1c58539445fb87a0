"""The kit's XMODEM, YMODEM and ASCII senders against real receivers (lrzsz's rx and rb, and a
YMODEM-G receiver of the tests' own) on a socket, a pseudo-terminal and a telnet line (behind
the tests' bridge, and behind inetutils telnet as the caller's client): every file arrives byte
for byte."""
import os
import select
import socket
import subprocess
import threading
import time

import pytest

from conftest import program
from xfer_support import (TEST_FILES, Noise, SenderLine, YmodemGReceiver, padded, start_receiver,
                          start_sender)

LINES = ["socket", "pty", "telnet"]
TIMEOUT = 120


def finish(sender, receiver, line):
    try:
        receiver_code = receiver.wait(timeout=TIMEOUT) if receiver else None
        sender_code = sender.wait(timeout=TIMEOUT)
    finally:
        for p in (sender, receiver):
            if p and p.poll() is None:
                p.kill()
                p.wait()
        line.close()
    return sender_code, receiver_code


def sender_log(directory):
    return (directory / "sender.log").read_bytes().decode("cp437")


@pytest.fixture
def dirs(tmp_path):
    send, receive = tmp_path / "send", tmp_path / "receive"
    send.mkdir()
    receive.mkdir()
    return send, receive


@pytest.mark.parametrize("line_kind", LINES)
@pytest.mark.parametrize("protocol,command,block", [
    ("X", ["rx", "-c", "FILE"], 128),
    ("K", ["rx", "-c", "FILE"], 1024),
])
def test_xmodem_to_rx(dirs, line_kind, protocol, command, block):
    send, receive = dirs
    for name, data in TEST_FILES.items():
        (send / name).write_bytes(data)
        line = SenderLine(line_kind)
        sender = start_sender(line, protocol, name, send)
        receiver = start_receiver(line, [c if c != "FILE" else name for c in command], receive)
        line.started()
        codes = finish(sender, receiver, line)
        assert codes == (0, 0), f"{name}: {codes}\n{sender_log(send)}"
        got = (receive / name).read_bytes()
        # A short last block is padded with 1Ah; a 1K send ends in 128-byte blocks where the
        # receiver keeps whole blocks of its own size.
        assert got in (padded(data, block), padded(data, 128)), name
        assert "Transfer completed." in sender_log(send)


def write_batch(send):
    """Every test file in one directory, for a batch send of "BATCH/*"."""
    batch = send / "BATCH"
    batch.mkdir()
    for name, data in TEST_FILES.items():
        (batch / name.upper()).write_bytes(data)


@pytest.mark.parametrize("line_kind", LINES)
def test_ymodem_batch_to_rb(dirs, line_kind):
    send, receive = dirs
    write_batch(send)
    line = SenderLine(line_kind)
    sender = start_sender(line, "Y", "BATCH/*", send)
    receiver = start_receiver(line, ["rb", "-y"], receive)
    line.started()
    codes = finish(sender, receiver, line)
    assert codes == (0, 0), f"{codes}\n{sender_log(send)}"
    for name, data in TEST_FILES.items():
        assert (receive / name).read_bytes() == data, name


@pytest.mark.parametrize("line_kind", LINES)
def test_ymodem_g_to_our_receiver(dirs, line_kind):
    send, _ = dirs
    write_batch(send)
    line = SenderLine(line_kind)
    sender = start_sender(line, "G", "BATCH/*", send)
    line.started()
    result = {}

    def receive():
        try:
            result["files"] = YmodemGReceiver(line.peer_fd()).run()
        except Exception as error:  # reported by the test below
            result["error"] = error

    thread = threading.Thread(target=receive, daemon=True)
    thread.start()
    thread.join(TIMEOUT)
    codes = finish(sender, None, line)
    assert "error" not in result, f"{result.get('error')}\n{sender_log(send)}"
    assert codes[0] == 0, sender_log(send)
    assert result["files"] == {name: data for name, data in TEST_FILES.items()}
    assert "YmodemG ended..." in sender_log(send)


@pytest.mark.parametrize("line_kind", LINES)
def test_ascii_send(dirs, line_kind):
    send, _ = dirs
    data = TEST_FILES["escapes"] + TEST_FILES["exactly8192"]
    (send / "TEXT").write_bytes(data)
    line = SenderLine(line_kind)
    sender = start_sender(line, "A", "TEXT", send)
    line.started()
    got = bytearray()
    end = time.monotonic() + TIMEOUT
    while len(got) < len(padded(data, 60)) and time.monotonic() < end:
        ready, _, _ = select.select([line.peer_fd()], [], [], 1)
        if ready:
            chunk = os.read(line.peer_fd(), 65536)
            if not chunk:
                break
            got += chunk
    codes = finish(sender, None, line)
    assert codes[0] == 0, sender_log(send)
    assert bytes(got) == padded(data, 60)


@pytest.mark.parametrize("protocol,command", [
    ("K", ["rx", "-c", "NOISY"]),
    ("Y", ["rb", "-y"]),
])
def test_line_noise_is_recovered_or_reported(dirs, protocol, command):
    """Bytes flipped, dropped and inserted both ways: the send delivers the file intact or fails
    with its code; it never reports success for a wrong file."""
    send, receive = dirs
    data = TEST_FILES["random300k"][:24 * 1024]
    (send / "NOISY").write_bytes(data)
    to_receiver, to_sender = Noise(1 / 6000, 7), Noise(1 / 200, 8)
    line = SenderLine("socket", noise=(to_receiver, to_sender))
    sender = start_sender(line, protocol, "NOISY", send)
    receiver = start_receiver(line, command, receive)
    line.started()
    sender_code, _ = finish(sender, receiver, line)
    log = sender_log(send)
    assert to_receiver.changed + to_sender.changed > 0
    if sender_code == 0:
        got = (receive / "noisy" if protocol == "Y" else receive / "NOISY").read_bytes()
        assert got in (data, padded(data, 1024), padded(data, 128))
    else:
        assert "Transfer failed: " in log


# CR NUL, CR alone, CR LF and 0xFF among the data: what a telnet line outside binary mode
# would change.
TELNET_HARD = (b"\r\0" * 500 + b"\xff" * 300 + b"\r\n\r\r\0\0\xff\xff\x18\x11\x13" * 200
               + TEST_FILES["random300k"][:20000])


def inetutils_telnet_line():
    """(door's socket, caller's end, telnet client): the real telnet client connected to a
    telnet line of the sender, its standard input and output the caller's end."""
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    caller, client_io = socket.socketpair()
    # 8-bit both ways, no escape character: the client passes every byte the line carries.
    client = subprocess.Popen(["telnet", "-8", "-E", "127.0.0.1", str(server.getsockname()[1])],
                              stdin=client_io, stdout=client_io, stderr=subprocess.DEVNULL)
    client_io.close()
    door, _ = server.accept()
    server.close()
    return door, caller, client


@pytest.mark.parametrize("protocol,command,name", [
    ("Z", ["rz", "-y"], "binary.dat"),
    ("Y", ["rb", "-y"], "binary.dat"),
])
def test_binary_file_through_the_telnet_client(dirs, protocol, command, name):
    send, receive = dirs
    (send / "BINARY.DAT").write_bytes(TELNET_HARD)
    door, caller, client = inetutils_telnet_line()
    env = dict(os.environ, COM1=f"telnet:fd:{door.fileno()}")
    log = open(send / "sender.log", "wb")
    sender = subprocess.Popen([program("xfer_send"), protocol, "BINARY.DAT"], cwd=send, env=env,
                              pass_fds=(door.fileno(),), stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=log)
    log.close()
    door.close()
    receiver = subprocess.Popen(command, cwd=receive, stdin=caller.fileno(),
                                stdout=caller.fileno(), stderr=subprocess.DEVNULL)
    try:
        codes = (sender.wait(timeout=TIMEOUT), receiver.wait(timeout=TIMEOUT))
    finally:
        for p in (sender, receiver, client):
            if p.poll() is None:
                p.kill()
                p.wait()
        caller.close()
    assert codes == (0, 0), sender_log(send)
    assert (receive / name).read_bytes() == TELNET_HARD
