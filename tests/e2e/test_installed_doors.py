"""The suite as a SysOp installs and runs it: cmake --install into a prefix, the installed
set-up script called through a symlink, the doors started by the README's door.sh on a BBS's
pseudo terminal (COM1=stdio), with the drop files BBSes really write."""
import os
import pty
import socket
import subprocess
import termios

import dbfread
import pytest

from caller_support import Caller, Terminal, start_door
from check_support import FIRST_QUESTION
from conftest import BIN, program, read_log, write_door_sys
from mend_support import CUSTOMER_ANSWERS
from test_mrk import CHECK_ANSWERS, buy

# A BBS's PATH: the installation's bin directory is not on it.
BBS_PATH = "/usr/bin:/bin"
DOOR32_LOCAL = b"0\r\n0\r\n38400\r\nDemo BBS\r\n7\r\nJANE PUBLIC\r\njane\r\n50\r\n60\r\n1\r\n1\r\n"


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    """The suite installed by cmake --install, its set-up script linked from elsewhere as a
    SysOp links it into /usr/local/bin."""
    root = tmp_path_factory.mktemp("installed")
    subprocess.run(["cmake", "--install", str(BIN.parent), "--prefix", str(root / "opt")],
                   check=True, stdout=subprocess.DEVNULL)
    (root / "local").mkdir()
    (root / "local" / "pyx-new-installation").symlink_to(root / "opt" / "bin" /
                                                         "pyx-new-installation")
    return root


@pytest.fixture
def doors(prefix, tmp_path):
    """A door directory made by the installed set-up script, and the README's door.sh in it."""
    directory = tmp_path / "doors"
    result = subprocess.run([str(prefix / "local" / "pyx-new-installation"), str(directory)],
                            capture_output=True, text=True, env=dict(os.environ, PATH=BBS_PATH))
    assert result.returncode == 0, result.stderr
    assert "PYX.DAT (built from pyxdat.txt)" in result.stdout
    door_sh = directory / "door.sh"
    door_sh.write_text("#!/bin/sh\n"
                       "# door.sh PROGRAM DROPFILE: a payment door on the BBS's standard I/O.\n"
                       f"cd {directory} || exit 2\n"
                       f"COM1=stdio exec {prefix}/opt/bin/\"$1\" \"$2\"\n")
    door_sh.chmod(0o755)
    return directory


def door_on_pty(doors, name, drop):
    """Runs door.sh as a BBS runs a native door: on a pseudo terminal, its standard I/O, with
    the BBS's own PATH. The caller's terminal is the master side."""
    master, slave = pty.openpty()
    env = {k: v for k, v in os.environ.items() if not k.startswith("COM")}
    env.update(PATH=BBS_PATH, TERM="xterm")
    door = subprocess.Popen([str(doors / "door.sh"), name, drop], stdin=slave, stdout=slave,
                            stderr=subprocess.PIPE, env=env, start_new_session=True)
    os.close(slave)
    return master, door


def test_installed_order_door_is_paid_through_the_installed_check_door(doors, prefix):
    config = (doors / "PYX.CFG").read_bytes()
    assert f"MRKPROGRAM={prefix}/opt/bin/pyx\r\n".encode() in config
    (doors / "NODE1").mkdir(exist_ok=True)
    write_door_sys(doors / "NODE1" / "DOOR.SYS")
    master, door = door_on_pty(doors, "mrk", "NODE1")
    try:
        caller = Terminal(master, door)  # answers the character-set question as CP437
        caller.wait_for("authorizing transactions:")
        for keys, then in CUSTOMER_ANSWERS:
            caller.answer(keys, then)
        buy(caller, "1", "1", "2")
        caller.answer("C", "Please select one:")
        caller.answer("1", "Would you like to pay by check now?")
        for keys, then in CHECK_ANSWERS:
            caller.answer(keys, then)
        caller.answer("Q", "Enter Command:")
        caller.answer("Q", "Returning to BBS")
        assert caller.exit_code() == 0
    finally:
        os.close(master)
    records = list(dbfread.DBF(str(next(doors.glob("*.DBF")))))
    assert len(records) == 1
    log = read_log(doors)
    assert "Returned, DOS Error: 0, Errorlevel: 1" in log
    assert "CHARSET=AUTO: the terminal shows code page 437" in log


def test_order_door_without_its_payment_door_refuses_to_start(installation):
    """The source tree's set-up leaves MRKPROGRAM=pyx, which a BBS's PATH does not find."""
    env = {k: v for k, v in os.environ.items() if k != "COMSPEC"}
    env["PATH"] = BBS_PATH
    result = subprocess.run([program("mrk"), "LOCAL"], cwd=installation, env=env,
                            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
    assert result.returncode == 2
    assert "MRKPROGRAM=PYX in PYX.CFG: PYX is not found in the door directory or along PATH" \
        in result.stderr
    log = read_log(installation)
    assert "not found in the door directory" in log and "online." not in log


def test_door32_local_logon_is_shown_on_the_bbs_terminal(doors):
    node = doors / "NODE1"
    node.mkdir(exist_ok=True)
    for old in node.iterdir():
        old.unlink()
    (node / "DOOR32.SYS").write_bytes(DOOR32_LOCAL)
    master, door = door_on_pty(doors, "pyx", str(node / "DOOR32.SYS"))
    try:
        caller = Terminal(master, door)
        caller.wait_for(FIRST_QUESTION)
        caller.answer("Y", "[P]ersonal or a [B]usiness check?")
    finally:
        os.close(master)  # the caller hangs up
    assert door.wait(timeout=20) == 0
    log = read_log(doors)
    assert "local logon, shown on COM1" in log
    assert "Jane Public online." in log and "254" in log  # the hang-up ended the session


def test_door_sys_numbers_with_blanks_around_them(installation):
    """BBSes pad numbers with blanks: the node and the seconds left are still read."""
    ours, theirs = socket.socketpair()
    door = start_door(installation, "pyx", "fd:%d" % theirs.fileno(), (theirs.fileno(),),
                      door_sys={4: "7 ", 18: "3600 ", 21: " 24 "})
    theirs.close()
    try:
        caller = Caller(ours.fileno(), door)
        caller.wait_for(FIRST_QUESTION)
        caller.settle(3)  # past the first session watch: the caller has an hour
        assert door.poll() is None
    finally:
        ours.close()
    door.wait(timeout=20)
    assert (installation / "PYXLOG.7").exists()
    assert not (installation / "PYXLOG.0").exists()


def test_terminal_handed_over_as_a_descriptor_is_taken_raw(installation):
    """A pty given as fd:N (as DOOR32.SYS comm type 1 gives one): Enter arrives as typed, and
    the terminal's modes are back as they were when the door ends."""
    master, slave = pty.openpty()
    before = termios.tcgetattr(slave)
    door = start_door(installation, "pyx", "fd:%d" % slave, (slave,))
    try:
        caller = Caller(master, door)
        caller.wait_for(FIRST_QUESTION)
        assert termios.tcgetattr(slave) != before  # raw while the door runs
        caller.answer("N", "No check was taken")  # Enter arrived
        assert caller.exit_code() == 0
        assert termios.tcgetattr(slave) == before
    finally:
        if door.poll() is None:
            door.kill()
            door.wait()
        os.close(master)
        os.close(slave)
