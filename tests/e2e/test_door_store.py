"""The payment doors and their day files, run as a BBS runs them: a check or debit is never
stored into a file the close-out has packed (the close-out is played by this test, holding the
file's gate byte as pyxsysop does), and a door that cannot write its log or day file, or runs on
a node its files cannot hold apart, says why and exits 2 before the caller is asked anything."""
import datetime
import fcntl
import os
import pathlib
import resource
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time

import dbfread
import pytest

from caller_support import Caller, start_door
from check_support import (FIRST_QUESTION, IDENTIFY_AND_CONFIRM, LEAVE, assert_personal_check,
                           personal_check_up_to_edit_menu)
from conftest import ROOT, BIN, program, read_log, write_door_sys
from test_pyxpl import DebitCaller

# The byte of a day file that whoever decides about the file locks (kit/day_file_name.h).
GATE_OFFSET = 0x3FFFFF00
START_UP_FAILED = 2


class CloseOut:
    """The close-out's side of a day file: holds its gate (an open-file-description lock, as the
    programs take) while it "packs" the file, then leaves the sent marker and lets go."""

    def __init__(self, path):
        self.path = path
        self.fd = os.open(path, os.O_RDWR)
        lock = struct.pack("hhqqi4x", fcntl.F_WRLCK, os.SEEK_SET, GATE_OFFSET, 1, 0)
        fcntl.fcntl(self.fd, fcntl.F_OFD_SETLK, lock)
        self.packed = path.read_bytes()

    def mark_and_release(self):
        self.path.with_suffix(".SNT").write_bytes(b"")
        os.close(self.fd)


def only(installation, pattern):
    found = sorted(installation.glob(pattern))
    assert len(found) == 1, found
    return found[0]


@pytest.fixture
def socket_caller(installation):
    started = []

    def start(name, caller_class=Caller):
        ours, theirs = socket.socketpair()
        door = start_door(installation, name, "fd:%d" % theirs.fileno(), (theirs.fileno(),))
        theirs.close()
        started.append((door, ours))
        if caller_class is DebitCaller:  # it sends through the socket itself
            return DebitCaller(ours, door)
        return caller_class(ours.fileno(), door)

    yield start
    for door, ours in started:
        if door.poll() is None:
            door.kill()
            door.wait()
        ours.close()


def test_a_check_confirmed_while_the_table_is_packed_lands_in_the_next_table(
        installation, socket_caller):
    caller = socket_caller("pyx")
    caller.wait_for(FIRST_QUESTION)
    for keys, then in personal_check_up_to_edit_menu() + IDENTIFY_AND_CONFIRM[:-1]:
        caller.answer(keys, then)
    # The caller is at the review; the close-out begins packing the day's table.
    close_out = CloseOut(only(installation, "??0DEMO1.DBF"))
    caller.send(b"Y\r")
    caller.settle(1.0)  # the door waits for the gate meanwhile
    assert "is now complete" not in caller.text()
    close_out.mark_and_release()
    caller.wait_for("Your transaction is now complete.")
    caller.answer(*LEAVE)
    assert caller.exit_code() == 1
    assert close_out.path.read_bytes() == close_out.packed
    assert list(dbfread.DBF(str(close_out.path))) == []
    next_table = only(installation, "??1DEMO1.DBF")
    records = list(dbfread.DBF(str(next_table)))
    assert len(records) == 1
    assert_personal_check(records[0])
    assert f"Using {next_table.name}." in read_log(installation)


def test_a_debit_agreed_while_the_day_file_is_packed_lands_in_the_next_file(
        installation, socket_caller):
    # An earlier caller's debit is in the day's first file.
    earlier = installation / todays_first(".CLV", "DEMO2")
    earlier.write_bytes(b'"an earlier debit"\r\n')
    caller = socket_caller("pyxpl", DebitCaller)
    caller.sign_a_checking_debit()
    # The close-out packs the day's file now.
    close_out = CloseOut(earlier)
    caller.send(b"\r")
    caller.settle(1.0)
    close_out.mark_and_release()
    caller.wait_for("Returning to BBS...")
    assert caller.exit_code() == 1
    assert close_out.path.read_bytes() == close_out.packed == b'"an earlier debit"\r\n'
    line = only(installation, "??1DEMO2.CLV").read_bytes().decode("cp437")
    assert line.count("\r\n") == 1
    assert '"Bob Ace Smith"' in line and ",1234567890," in line


# --- Doors that cannot start ----------------------------------------------------------------

def run_door(installation, name, *args, as_other_user=False, file_size_limit=None):
    """Runs a door without a terminal, as a BBS does; its exit code and standard error. With
    as_other_user the door runs as a user who is not the files' owner (nobody, when the tests
    run as root); with file_size_limit the door may write no file beyond that many bytes."""
    command = [program(name), *(args or ["NODE1"])]
    if as_other_user and os.geteuid() == 0:
        command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", *command]

    def limit():
        if file_size_limit is not None:
            # What a full disk answers a write, without the signal that would end the door first.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))

    result = subprocess.run(command, cwd=installation, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60,
                            preexec_fn=limit)
    return result.returncode, result.stderr.decode()


@pytest.fixture
def shared_installation():
    """A sample installation another user can enter (the test's own temporary directories are
    its owner's alone), with its door directory writable by everyone."""
    parent = tempfile.mkdtemp(prefix="pyx-store-")
    os.chmod(parent, 0o755)
    target = os.path.join(parent, "bbs")
    subprocess.run([str(ROOT / "tools" / "new_installation.sh"), target, str(BIN.parent)],
                   check=True, stdout=subprocess.DEVNULL)
    for where, dirs, files in os.walk(target):
        for name in dirs + files:
            os.chmod(os.path.join(where, name), 0o777 if name in dirs else 0o644)
    os.chmod(target, 0o777)
    yield pathlib.Path(target)
    shutil.rmtree(parent)


def todays_first(extension, merchant_code):
    """The name of today's first day file of a merchant code."""
    today = datetime.date.today()
    month = "0123456789ABC"[today.month]
    day = "0123456789ABCDEFGHIJKLMNOPQRSTUV"[today.day]
    return f"{month}{day}0{merchant_code}{extension}"


@pytest.mark.parametrize("name", ["pyx", "pyxpl", "mrk"])
def test_a_door_directory_the_door_cannot_write_stops_it(shared_installation, name):
    os.chmod(shared_installation, 0o555)
    try:
        code, stderr = run_door(shared_installation, name, as_other_user=True)
    finally:
        os.chmod(shared_installation, 0o777)
    assert code == START_UP_FAILED, stderr
    assert f"{name}: Cannot open the activity log PYXLOG.1: access denied" in stderr


@pytest.mark.parametrize("name", ["pyx", "pyxpl", "mrk"])
def test_a_log_that_cannot_be_written_stops_the_door(installation, name):
    code, stderr = run_door(installation, name, file_size_limit=0)
    assert code == START_UP_FAILED, stderr
    assert f"{name}: Cannot open the activity log PYXLOG.1: disk full" in stderr


@pytest.mark.parametrize("name,extension,merchant_code",
                         [("pyx", ".DBF", "DEMO1"), ("pyxpl", ".CLV", "DEMO2")])
def test_a_day_file_the_door_cannot_write_stops_it_before_the_first_question(
        shared_installation, name, extension, merchant_code):
    # Today's file made by someone else (the SysOp trying the door as root, say).
    path = shared_installation / todays_first(extension, merchant_code)
    path.write_bytes(b"")
    if os.geteuid() == 0:
        os.chown(path, 0, 0)  # the door below runs as nobody: the file is another user's
        os.chmod(path, 0o600)
    else:
        os.chmod(path, 0o444)
    before = path.read_bytes()
    code, stderr = run_door(shared_installation, name, as_other_user=True)
    assert code == START_UP_FAILED, stderr
    assert f"{name}: Cannot write the day file {path.name}: access denied" in stderr
    assert path.read_bytes() == before
    log = read_log(shared_installation)
    assert f"Cannot write the day file {path.name}: access denied" in log
    assert "online." not in log.split("---")[-1]


def test_a_day_file_on_a_full_disk_stops_the_check_door(installation):
    # The table's structure (1026 bytes) cannot be written, while the log's few lines can: the
    # check door never asks for a check.
    code, stderr = run_door(installation, "pyx", file_size_limit=700)
    assert code == START_UP_FAILED, stderr
    assert "pyx: Cannot write the day file " in stderr and ": disk full" in stderr


@pytest.mark.parametrize("drop,node_line", [("DOOR.SYS", 4), ("DOOR32.SYS", 11)])
@pytest.mark.parametrize("node", ["300", "256", "-1"])
def test_a_node_its_files_cannot_hold_apart_is_refused(installation, drop, node_line, node):
    node_dir = installation / "NODE1"
    for old in node_dir.iterdir():
        old.unlink()
    if drop == "DOOR.SYS":
        write_door_sys(node_dir / drop, 1, {1: "COM0:", 4: node})
    else:
        lines = ["0", "0", "38400", "BBS", "1", "Jane Caller", "jane", "10", "60", "1", node]
        (node_dir / drop).write_bytes(("\r\n".join(lines) + "\r\n").encode())
    for name in ("pyx", "pyxpl", "mrk"):
        code, stderr = run_door(installation, name)
        assert code == START_UP_FAILED, stderr
        assert f"{name}: NODE1" in stderr and f"{drop}: node {node} is not a node number" in stderr
    assert not list(installation.glob("PYXLOG.*"))


@pytest.mark.parametrize("sig,words", [(signal.SIGHUP, "carrier lost (Error Type 254)"),
                                       (signal.SIGTERM, "ended by a signal (Error Type 255)")])
def test_session_ends_are_logged_in_words(installation, sig, words):
    door = subprocess.Popen([program("pyx"), "LOCAL"], cwd=installation,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    log = installation / "PYXLOG.1"
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and "online." not in (
            log.read_text("cp437") if log.exists() else ""):
        time.sleep(0.05)
    door.send_signal(sig)
    assert door.wait(timeout=30) == 0
    assert f": Session ended: {words}.\r\n" in read_log(installation)
