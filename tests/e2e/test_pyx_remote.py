"""The paper-check door run by a BBS with its caller on a real line: a socket, a telnet
connection and a serial line (a pseudo terminal). The caller's side keeps a terminal screen."""
import os
import socket
import termios

import pytest

from caller_support import (BINARY, DO, DONT, ECHO, IAC, SGA, TERMINAL_TYPE, WILL, WONT, Caller,
                            TelnetCaller, start_door)
from check_support import (FIRST_QUESTION, PERSONAL_CHECK_ANSWERS, assert_personal_check,
                           stored_records)
from conftest import read_log


def fill_in_check(caller, enters=(b"\r",), noise=b""):
    """Answers every question of a personal check; enters and noise are sent in turn."""
    caller.wait_for(FIRST_QUESTION)
    for n, (keys, then) in enumerate(PERSONAL_CHECK_ANSWERS):
        if noise and n % 3 == 0:
            caller.send(noise)
        caller.answer(keys, then, enter=enters[n % len(enters)])


def assert_check_stored(installation):
    records = stored_records(installation)
    assert len(records) == 1
    assert_personal_check(records[0])


@pytest.fixture
def socket_pair():
    ours, theirs = socket.socketpair()
    yield ours, theirs
    ours.close()
    theirs.close()


def start_on_socket(installation, socket_pair, caller_class=Caller, telnet=False, *door_args):
    ours, theirs = socket_pair
    line = ("telnet:fd:%d" if telnet else "fd:%d") % theirs.fileno()
    door = start_door(installation, "pyx", line, (theirs.fileno(),), *door_args)
    theirs.close()  # the door holds its own copy
    return caller_class(ours.fileno(), door)


@pytest.mark.parametrize("driver,opening", [
    ("", "UART: Opening Port #1"),
    ("/F", "FSSL: Opening Port #1"),
    ("/D", "DIGI: Opening Port #1")])
def test_whole_session_on_a_socket(installation, socket_pair, driver, opening):
    caller = start_on_socket(installation, socket_pair, Caller, False,
                             *([driver] if driver else []))
    fill_in_check(caller)
    assert b"\xda" in caller.raw and b"\xc4" in caller.raw  # the check's frame in code page 437
    assert_check_stored(installation)
    assert caller.exit_code() == 1
    log = read_log(installation)
    assert opening in log
    assert "Port Opened." in log
    assert "Port Closed." in log


class SlowCaller(Caller):
    """A caller whose terminal takes a little at a time and stops reading now and then, so the
    door's line keeps pushing back while it writes."""

    CHUNK = 256
    PAUSE = 0.05


@pytest.mark.parametrize("driver", ["", "/F", "/D"])
def test_whole_session_with_a_caller_that_reads_slowly(installation, driver):
    ours, theirs = socket.socketpair()
    try:
        # Small socket buffers: the door's line is refused as soon as the caller falls behind.
        for end, option in ((theirs, socket.SO_SNDBUF), (ours, socket.SO_RCVBUF)):
            end.setsockopt(socket.SOL_SOCKET, option, 2048)
        caller = start_on_socket(installation, (ours, theirs), SlowCaller, False,
                                 *([driver] if driver else []))
        fill_in_check(caller)
        assert_check_stored(installation)
        assert caller.exit_code(timeout=30) == 1
        # The farewell arrived whole before the line closed.
        assert "Returning you to the board" in caller.text()
    finally:
        ours.close()
        theirs.close()


@pytest.mark.parametrize("driver", ["", "/F", "/D"])
def test_telnet_session_with_negotiation_and_mixed_line_ends(installation, socket_pair, driver):
    caller = start_on_socket(installation, socket_pair, TelnetCaller, True,
                             *([driver] if driver else []))
    caller.wait_for(FIRST_QUESTION)
    start = bytes(caller.raw[:32])
    assert bytes([IAC, WILL, ECHO]) in start
    assert bytes([IAC, WILL, SGA]) in start
    # The caller stays out of binary mode itself, so its Enters are CR LF or CR NUL.
    caller.send(bytes([IAC, DO, ECHO, IAC, DO, SGA, IAC, WILL, TERMINAL_TYPE, IAC, DO, BINARY]))
    noise = bytes([IAC, DO, ECHO, IAC, DONT, TERMINAL_TYPE, IAC, 241])  # 241: no operation
    fill_in_check(caller, enters=(b"\r\n", b"\r\x00"), noise=noise)
    # The check is stored once the door says so; none of the telnet commands showed up in
    # the answers, nor did an Enter count twice.
    assert_check_stored(installation)
    records = stored_records(installation)
    assert all("\xff" not in str(value) for value in records[0].values())
    assert (WONT, ECHO) not in caller.commands and (WONT, SGA) not in caller.commands
    assert (DONT, TERMINAL_TYPE) in caller.commands  # refused, as the door cannot use it
    assert caller.exit_code() == 1


def test_caller_hanging_up_mid_session(installation, socket_pair):
    caller = start_on_socket(installation, socket_pair)
    caller.wait_for(FIRST_QUESTION)
    caller.answer("Y", "Is this a [P]ersonal or a [B]usiness check?")
    os.close(socket_pair[0].detach())
    caller.closed = True
    assert caller.exit_code() == 0
    assert stored_records(installation) == []
    assert read_log(installation).count("Error Type 254 at: ") == 1


def test_whole_session_on_a_serial_line(installation):
    master, slave = os.openpty()
    try:
        door = start_door(installation, "pyx", os.ttyname(slave), ())
        caller = Caller(master, door)
        caller.wait_for(FIRST_QUESTION)
        attributes = termios.tcgetattr(slave)
        iflag, oflag, cflag, lflag, ispeed, ospeed, _ = attributes
        assert (ispeed, ospeed) == (termios.B38400, termios.B38400)
        assert not lflag & (termios.ICANON | termios.ECHO | termios.ISIG)
        assert not oflag & termios.OPOST
        assert not iflag & (termios.ICRNL | termios.IXON)
        assert cflag & termios.CSIZE == termios.CS8
        for keys, then in PERSONAL_CHECK_ANSWERS:
            caller.answer(keys, then)
        assert caller.exit_code() == 1
        assert b"\xda" in caller.raw
        assert_check_stored(installation)
    finally:
        os.close(master)
        os.close(slave)
