"""A caller buys in the order entry door, run by the BBS front on a socket or a telnet line, pays
through the check door and downloads the receipt with each protocol of the menu, using the
real receivers; a caller who hangs up mid-download leaves the receipt for the next try."""
import os
import re
import select
import signal
import socket
import subprocess
import sys
import time

import pytest

from caller_support import StreamCaller
from check_support import IDENTIFY_AND_CONFIRM, prefilled_check_up_to_edit_menu
from conftest import BIN, ROOT, read_log
from mend_support import CUSTOMER_ANSWERS
import xfer_support as xs

PURCHASE = [
    ("B", "Please Select a Category:"), ("1", "Please Select an Item:"),
    ("1", "Do you wish to purchase this item?"),
]
AFTER_PURCHASE = [
    ("", "Please Select an Item:"), ("Q", "Please Select a Category:"), ("Q", "Enter Command:"),
    ("C", "Please select one:"), ("1", "Would you like to pay by check now?"),
]
# The check door's questions, prefilled from the order: ENTER takes each answer.
CHECK = prefilled_check_up_to_edit_menu() + IDENTIFY_AND_CONFIRM + [
    ("", "Please select a transfer protocol")]
LIMIT = 60


class Bbs(StreamCaller):
    """The BBS front serving one caller with the order entry door; the caller's end of the line
    as a plain byte stream (behind a telnet client for a telnet line: the tests' bridge, or
    inetutils telnet when telnet is "inetutils")."""

    def __init__(self, installation, telnet, door=None, door_args=()):
        env = dict(os.environ, PATH=f"{BIN}:{os.environ.get('PATH', '')}")
        env.pop("COMSPEC", None)
        command = [sys.executable, str(ROOT / "tests" / "bbs_launcher.py"), "--install",
                   str(installation), "--door", str(door or BIN / "mrk"), "--once"]
        command += ["--telnet"] if telnet else []
        self.front = subprocess.Popen(command + ["--", *door_args], env=env,
                                      stdout=subprocess.PIPE, text=True, start_new_session=True)
        port = int(re.search(r":(\d+)$", self.front.stdout.readline().strip()).group(1))
        self.client = None
        if telnet == "inetutils":
            # 8-bit both ways, no escape character: the client passes every byte it is given.
            self.line, client_io = socket.socketpair()
            self.client = subprocess.Popen(["telnet", "-8", "-E", "127.0.0.1", str(port)],
                                           stdin=client_io, stdout=client_io,
                                           stderr=subprocess.DEVNULL)
            client_io.close()
        elif telnet:
            conn = socket.create_connection(("127.0.0.1", port))
            caller, inner = socket.socketpair()
            xs.telnet_bridge(conn, inner)
            self.line = caller
        else:
            self.line = socket.create_connection(("127.0.0.1", port))
        super().__init__(self.line.fileno(), self.front)
        self.seen = self.raw  # every byte that came, for the checks of an ASCII receipt

    def line_ended(self):
        return self.closed  # the BBS front outlives its door's line

    def not_seen(self, text, ended):
        if ended:
            pytest.fail(f"the line closed before {text!r}")
        pytest.fail(f"{text!r} did not come; last output:\n"
                    f"{bytes(self.seen[-800:]).decode('cp437')}")

    def wait_for(self, text, timeout=LIMIT):
        super().wait_for(text, timeout)

    def answer(self, keys, then):
        self.line.sendall(keys.encode("cp437") + b"\r")
        self.wait_for(then)

    def close(self):
        """Ends the BBS front and its door if the test left them running."""
        self.line.close()
        if self.client:
            self.client.kill()
            self.client.wait()
        try:
            os.killpg(self.front.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        self.front.wait(timeout=LIMIT)

    def exit_code(self):
        line = self.front.stdout.readline()
        self.front.wait(timeout=LIMIT)
        return int(line.rsplit(" ", 1)[1])


def buy_to_the_protocol_menu(installation, telnet, door=None, door_args=()):
    bbs = Bbs(installation, telnet, door, door_args)
    bbs.wait_for("authorizing transactions:")
    for keys, then in CUSTOMER_ANSWERS + PURCHASE:
        bbs.answer(keys, then)
    bbs.line.sendall(b"Y")
    bbs.answer("", "Quantity?")
    bbs.answer("1", "Item Total:")
    for keys, then in AFTER_PURCHASE + CHECK:
        bbs.answer(keys, then)
    bbs.wait_for("Select One:")
    return bbs


def receive(bbs, protocol, directory):
    """Runs the receiver a caller's terminal program would start; the files it kept."""
    fd = bbs.line.fileno()
    if protocol == "G":
        return xs.YmodemGReceiver(fd).run()
    command = {"X": ["rx", "-c", "receipt"], "K": ["rx", "-c", "receipt"], "Y": ["rb", "-y"],
               "Z": ["rz", "-y"]}[protocol]
    receiver = subprocess.run(command, stdin=fd, stdout=fd, stderr=subprocess.DEVNULL,
                              cwd=directory, timeout=LIMIT)
    assert receiver.returncode == 0, command
    return {p.name: p.read_bytes() for p in directory.iterdir()}


def wait_until(condition, timeout=LIMIT):
    end = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < end, "the door did not get there"
        time.sleep(0.05)


START_LINES = {"A": "Begin ASCII download...", "X": "Begin Xmodem download...",
               "K": "Begin Xmodem-1K download...", "Y": "Begin Ymodem download...",
               "G": "Begin Ymodem-G download...", "Z": "Begin Zmodem download..."}


@pytest.mark.parametrize("telnet", [False, True, "inetutils"],
                         ids=["socket", "telnet", "telnet_client"])
@pytest.mark.parametrize("protocol", list(START_LINES))
def test_receipt_download(installation, tmp_path, telnet, protocol):
    bbs = buy_to_the_protocol_menu(installation, telnet)
    try:
        download(bbs, installation, tmp_path, protocol)
    finally:
        bbs.close()


def download(bbs, installation, tmp_path, protocol):
    receipt = (installation / "RECEIPT.1").read_bytes()
    assert b"Sales Receipt" in receipt
    bbs.answer(protocol, START_LINES[protocol])
    received = tmp_path / "received"
    received.mkdir()
    if protocol == "A":
        bbs.wait_for("Transfer Successful...")
        assert receipt in bbs.seen
    else:
        files = receive(bbs, protocol, received)
        got = next(iter(files.values()))
        if protocol in "XK":
            assert got in (xs.padded(receipt, 128), xs.padded(receipt, 1024))
        else:
            assert files == {"receipt.1": receipt}
        # The receiver may have read on past its last block into the lines that follow, as it
        # would in a terminal program: the door's own record says how the transfer ended.
        wait_until(lambda: "Transfer completed." in read_log(installation))
    wait_until(lambda: not (installation / "RECEIPT.1").exists())
    bbs.answer("", "Enter Command:")
    bbs.line.sendall(b"Q\r")
    assert bbs.exit_code() == 0
    log = read_log(installation)
    assert "Transfer completed." in log


def test_hang_up_during_a_download_keeps_the_receipt(installation):
    bbs = buy_to_the_protocol_menu(installation, telnet=False)
    try:
        hang_up_mid_download(bbs, installation)
    finally:
        bbs.close()


def hang_up_mid_download(bbs, installation):
    bbs.answer("K", START_LINES["K"])
    # As a receiver does, "C" again each second until the first block comes: the sender clears
    # what it finds waiting when it starts, so the first "C" may be dropped.
    first = b""
    end = time.monotonic() + LIMIT
    bbs.line.settimeout(1)
    while len(first) < 100 and time.monotonic() < end:
        if not first:
            bbs.line.sendall(b"C")
        try:
            first += bbs.line.recv(4096)
        except socket.timeout:
            pass
    bbs.line.settimeout(None)
    assert first[:1] == b"\x02"  # the first 1K block is on its way
    bbs.line.close()
    bbs.exit_code()
    assert (installation / "RECEIPT.1").exists()
    log = read_log(installation)
    assert "Transfer failed: 9902" in log
    assert "Error Type 254 at: " in log


def test_ascii_receipt_to_a_utf8_caller_keeps_its_box_lines(installation, tmp_path):
    """Sent as text, the receipt is translated for the caller's terminal as every other output
    is; the file itself stays code page 437."""
    with open(installation / "PYX.CFG", "ab") as f:
        f.write(b"CHARSET=UTF8\r\n")
    bbs = buy_to_the_protocol_menu(installation, telnet=False)
    try:
        receipt = (installation / "RECEIPT.1").read_bytes()
        assert any(byte >= 0x80 for byte in receipt), "the receipt has box lines"
        bbs.line.sendall(b"A\r")
        bbs.wait_for("Transfer Successful...")
        assert receipt.decode("cp437").encode("utf-8") in bbs.seen
        assert receipt not in bbs.seen
    finally:
        bbs.close()


@pytest.mark.parametrize("telnet", [False, "inetutils"], ids=["socket", "telnet_client"])
def test_a_receipt_the_receiver_skips_stays_for_another_try(installation, tmp_path, telnet):
    bbs = buy_to_the_protocol_menu(installation, telnet)
    try:
        skipped_then_sent(bbs, installation, tmp_path)
    finally:
        bbs.close()


def skipped_then_sent(bbs, installation, tmp_path):
    mine = tmp_path / "mine"
    mine.mkdir()
    older = b"the receipt of an earlier order\r\n"
    (mine / "receipt.1").write_bytes(older)
    bbs.answer("Z", START_LINES["Z"])
    fd = bbs.line.fileno()
    # rz -p keeps a file that is there already: it answers the offer with ZSKIP.
    subprocess.run(["rz", "-p"], stdin=fd, stdout=fd, stderr=subprocess.DEVNULL, cwd=mine,
                   timeout=LIMIT)
    bbs.wait_for("skipped the receipt")
    bbs.wait_for("Transfer UNSUCCESSFUL...")
    bbs.wait_for("Select One:")
    assert (mine / "receipt.1").read_bytes() == older
    assert (installation / "RECEIPT.1").exists()
    log = read_log(installation)
    assert "Transfer failed: 9930" in log and "Transfer completed." not in log
    # The receipt stayed for another try, which delivers it.
    again = tmp_path / "again"
    again.mkdir()
    download(bbs, installation, again, "Z")


def sped_up(tmp_path, door, factor):
    """The door under a clock that runs factor times as fast (libfaketime), timers included."""
    wrapper = tmp_path / f"fast_{door}"
    # libfaketime is preloaded ahead of a sanitized door's own runtime, which would refuse that.
    asan = os.environ.get("ASAN_OPTIONS")
    prefix = f'ASAN_OPTIONS="{asan}:verify_asan_link_order=0" ' if asan is not None else ""
    wrapper.write_text(f'#!/bin/sh\n{prefix}exec faketime -f "+0 x{factor}" {BIN / door} "$@"\n')
    wrapper.chmod(0o755)
    return wrapper


def test_a_receiver_killed_mid_download_leaves_the_caller_at_the_menu(installation, tmp_path):
    """The door's clock runs ten times as fast: the failed send takes minutes of it, longer than
    the inactivity limit, and the caller is still not taken for idle."""
    bbs = buy_to_the_protocol_menu(installation, False, sped_up(tmp_path, "mrk", 10))
    try:
        receiver_killed(bbs, installation, tmp_path)
    finally:
        bbs.close()


def receiver_killed(bbs, installation, tmp_path):
    bbs.answer("Z", START_LINES["Z"])
    fd = bbs.line.fileno()
    rz = subprocess.Popen(["rz", "-y"], stdin=subprocess.PIPE, stdout=fd,
                          stderr=subprocess.DEVNULL, cwd=tmp_path)
    # The door's bytes go to rz until the file's offer (its name) has passed, then rz dies.
    passed = b""
    end = time.monotonic() + LIMIT
    while b"receipt.1" not in passed:
        assert time.monotonic() < end, "the offer of the file never came"
        ready, _, _ = select.select([bbs.line], [], [], 1)
        if ready:
            data = bbs.line.recv(65536)
            assert data, "the line closed"
            passed += data
            rz.stdin.write(data)
            rz.stdin.flush()
    rz.kill()
    rz.wait()
    bbs.wait_for("Transfer UNSUCCESSFUL...", timeout=4 * LIMIT)
    bbs.wait_for("Select One:")
    assert (installation / "RECEIPT.1").exists()
    bbs.answer("Q", "Enter Command:")
    bbs.line.sendall(b"Q\r")
    assert bbs.exit_code() == 0
    log = read_log(installation)
    assert "Transfer failed: " in log
    assert "Inactivity" not in log and "Error Type 253" not in log


@pytest.mark.parametrize("layer", ["", "/F", "/D"], ids=["uart", "fossil", "digiboard"])
def test_ymodem_download_with_rb_on_every_device_layer(installation, tmp_path, layer):
    bbs = buy_to_the_protocol_menu(installation, False, door_args=[layer] if layer else [])
    try:
        download(bbs, installation, tmp_path, "Y")
    finally:
        bbs.close()
    opening = {"": "UART: Opening Port #1", "/F": "FSSL: Opening Port #1",
               "/D": "DIGI: Opening Port #1"}[layer]
    assert opening in read_log(installation)
