"""The control center closing out the day against a processor's board played by a fixture:
packing with Info-ZIP zip, the Hayes dialogue with busy redial, the board's prompts and the
ZMODEM upload received by lrzsz's rz; over a socket line, a serial line (a pseudo terminal)
and the modem: line dialing a board on loopback."""
import os
import socket
import subprocess

import pytest

from conftest import program
from sysop_support import PAPERLESS, FarEnd

TABLE = bytes(range(256)) * 3 + b"\x03 end of table \x1a"  # every byte value, 0xFF and CAN too
LONG_INIT = "AT&F&C1&D2"


def configure(installation, **settings):
    """PYX.CFG of the installation with the given keys replaced (MODEM lines all replaced)."""
    path = installation / "PYX.CFG"
    lines = [line for line in path.read_bytes().decode("cp437").splitlines()
             if line.split("=", 1)[0].upper() not in settings and not line.upper().startswith("MODEM=")]
    for key, value in settings.items():
        for v in (value if isinstance(value, list) else [value]):
            lines.append("%s=%s" % (key, v))
    path.write_bytes("\r\n".join(lines).encode("cp437"))


def pending(installation, names, extension=".DBF", content=TABLE):
    for i, name in enumerate(names):
        (installation / (name + extension)).write_bytes(content + bytes([i]))


def run_sysop(installation, line, args, pass_fds=(), timeout=120):
    env = dict(os.environ, COM1=line)
    return subprocess.Popen([program("pyxsysop"), *args], cwd=str(installation), env=env,
                            pass_fds=pass_fds, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)


def log_of(installation):
    return (installation / "PYXSYSOP.LOG").read_bytes().decode("cp437")


class SocketLine:
    """A socket pair: the control center's end handed over as fd:N."""

    def __init__(self):
        self.ours, self.theirs = socket.socketpair()
        self.name = "fd:%d" % self.theirs.fileno()
        self.pass_fds = (self.theirs.fileno(),)
        self.fd = self.ours.fileno()

    def started(self):
        self.theirs.close()

    def close(self):
        self.ours.close()


class PtyLine:
    """A pseudo terminal: the control center opens the slave as a serial device."""

    def __init__(self):
        self.fd, self.slave = os.openpty()
        self.name = os.ttyname(self.slave)
        self.pass_fds = ()

    def started(self):
        pass

    def close(self):
        os.close(self.fd)
        os.close(self.slave)


LINES = {"socket": SocketLine, "pty": PtyLine}


def close_out(installation, tmp_path, line_kind, args=("/P1", "/I"), **far_end):
    """One unattended close-out against the fixture; returns (exit code, far end, stderr)."""
    line = LINES[line_kind]()
    recv = tmp_path / "received"
    recv.mkdir(exist_ok=True)
    try:
        board = FarEnd(line.fd, str(recv), **far_end).start()
        proc = run_sysop(installation, line.name, args, line.pass_fds)
        line.started()
        _, err = proc.communicate(timeout=180)
        board.join(30)
    finally:
        line.close()
    return proc.returncode, board, err.decode(errors="replace")


def modem_settings(dial="ATDT5551234", init=LONG_INIT, tries=2):
    return dict(MODEM="1,19200,N,0,0,%s,%s" % (init, dial), REDIALTRIES=str(tries),
                REDIALDELAY="1", PACKER="/usr/bin/zip", CMDLINE="")


def received_file(tmp_path, name):
    """A file rz received (it may spell the name in lower case)."""
    for path in (tmp_path / "received").iterdir():
        if path.name.upper() == name:
            return path
    raise AssertionError("%s was not received" % name)


def assert_archive_holds(archive, data_name, data):
    subprocess.run(["unzip", "-tq", str(archive)], check=True, stdout=subprocess.DEVNULL)
    inside = subprocess.run(["unzip", "-p", str(archive), data_name], check=True,
                            stdout=subprocess.PIPE).stdout
    assert inside == data


@pytest.mark.parametrize("line_kind", ["socket", "pty"])
def test_one_archive_is_packed_dialed_uploaded_and_deleted(installation, tmp_path, line_kind):
    configure(installation, **modem_settings())
    pending(installation, ["CC0DEMO1"])
    code, board, err = close_out(installation, tmp_path, line_kind)
    assert code == 0, err
    assert board.names == ["CC0DEMO1.ZIP"]
    assert board.commands[0] == LONG_INIT and board.commands[1] == "ATDT5551234"
    assert_archive_holds(received_file(tmp_path, "CC0DEMO1.ZIP"), "CC0DEMO1.DBF", TABLE + b"\x00")
    assert not (installation / "CC0DEMO1.ZIP").exists()
    assert (installation / "CC0DEMO1.SNT").read_bytes() == b""
    log = log_of(installation)
    for text in ["Closing CC0DEMO1.DBF...", "Opening Port #1, IRQ: 0, BaseAddr: 0",
                 "*** Zmodem started", "*** Zmodem ended", "*** Transfer Successful.",
                 "Port Closed.", "Exiting."]:
        assert text in log
    assert b"DEMO BOARD\r" in board.received


def test_three_archives_go_as_one_batch_and_are_all_deleted(installation, tmp_path):
    configure(installation, **modem_settings())
    names = ["CA0DEMO1", "CB0DEMO1", "CC0DEMO1"]
    pending(installation, names)
    code, board, err = close_out(installation, tmp_path, "pty")
    assert code == 0, err
    assert board.names == [n + ".ZIP" for n in names]
    for i, name in enumerate(names):
        assert_archive_holds(received_file(tmp_path, name + ".ZIP"), name + ".DBF",
                             TABLE + bytes([i]))
        assert not (installation / (name + ".ZIP")).exists()


def test_paperless_close_out_joins_conference_16(installation, tmp_path):
    configure(installation, **modem_settings())
    pending(installation, ["CC0DEMO2"], ".CLV", b'"A","B"\r\n')
    code, board, err = close_out(installation, tmp_path, "socket", args=("/P1", "/I", "/L"),
                                 kind=PAPERLESS)
    assert code == 0, err
    assert board.names == ["CC0DEMO2.ZIP"]
    assert "Closing Paperless Transactions..." in log_of(installation)


def test_busy_twice_then_connect_redials_with_the_long_init_string(installation, tmp_path):
    configure(installation, **modem_settings(tries=2))
    pending(installation, ["CC0DEMO1"])
    code, board, err = close_out(installation, tmp_path, "socket",
                                 dial_results=["BUSY", "BUSY", "CONNECT 9600"])
    assert code == 0, err
    dials = [c for c in board.commands if c.startswith("ATDT")]
    assert len(dials) == 3
    log = log_of(installation)
    assert "*** REDIAL TRY: 1 ***" in log and "*** REDIAL TRY: 2 ***" in log
    assert "*** WAITING: 1 seconds ***" in log
    assert "*** Transfer Successful." in log


@pytest.mark.parametrize("results,message,exit_code", [
    (["BUSY", "BUSY", "BUSY"], "*** TOO MANY REDIAL ATTEMPTS, Aborting ***", 11),
    (["NO DIAL TONE"], "*** NO DIAL TONE, Aborting ***", 12),
    (["NO CARRIER"], "*** NO CONNECTION, Aborting ***", 13),
])
def test_a_dial_that_fails_keeps_the_archive(installation, tmp_path, results, message, exit_code):
    configure(installation, **modem_settings(tries=2))
    pending(installation, ["CC0DEMO1"])
    code, board, err = close_out(installation, tmp_path, "socket", dial_results=results)
    assert code == exit_code, err
    log = log_of(installation)
    assert message in log
    assert "Not delivered: CC0DEMO1.ZIP" in log
    assert (installation / "CC0DEMO1.ZIP").exists()
    assert "1 packed, 0 sent, 0 skipped, 1 kept for the next run; exit code %d" % exit_code in err


def test_a_transfer_the_board_cancels_ends_with_7_and_keeps_the_archive(installation, tmp_path):
    configure(installation, **modem_settings())
    pending(installation, ["CC0DEMO1"])
    code, board, err = close_out(installation, tmp_path, "socket", upload="cancel")
    assert code == 7, err
    assert "hang up" in board.steps
    assert "*** Transfer FAILED: " in log_of(installation)
    assert (installation / "CC0DEMO1.ZIP").exists()


def test_an_archiver_that_fails_ends_with_9(installation, tmp_path):
    failing = installation / "failzip"
    failing.write_text("#!/bin/sh\nexit 1\n")
    failing.chmod(0o755)
    configure(installation, **dict(modem_settings(), PACKER=str(failing)))
    pending(installation, ["CC0DEMO1"])
    proc = run_sysop(installation, "modem:", ["/P1"])
    _, err = proc.communicate(timeout=60)
    assert proc.returncode == 9, err
    assert "DOS Error: 0 Errorlevel: 1" in log_of(installation)
    assert not (installation / "CC0DEMO1.SNT").exists()


def test_a_missing_archiver_leaves_the_file_pending(installation, tmp_path):
    configure(installation, **dict(modem_settings(), PACKER="/nowhere/zip"))
    pending(installation, ["CC0DEMO1"])
    env_path = os.environ.get("PATH", "")
    proc = run_sysop(installation, "modem:", ["/P1"])
    _, err = proc.communicate(timeout=60)
    assert env_path  # PATH has no PKZIP.EXE
    assert proc.returncode == 8, err
    assert not (installation / "CC0DEMO1.SNT").exists()
    assert "*** No transaction data to send! ***" in log_of(installation)


def tcp_board(tmp_path, **far_end):
    """A board listening on loopback; returns (port, start function giving the far end)."""
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    recv = tmp_path / "received"
    recv.mkdir(exist_ok=True)
    state = {}

    def accept():
        server.settimeout(60)
        conn, _ = server.accept()
        server.close()
        state["conn"] = conn
        hang_up = lambda: conn.shutdown(socket.SHUT_RDWR)
        return FarEnd(conn.fileno(), str(recv), hayes=False, hang_up=hang_up, **far_end)._run()

    return server.getsockname()[1], accept, state


def run_through_modem_line(installation, tmp_path, **far_end):
    import threading
    port, accept, state = tcp_board(tmp_path, **far_end)
    configure(installation, **dict(modem_settings(dial="ATDT CLEARVANCE"),
                                   DIALNAME="CLEARVANCE,127.0.0.1:%d" % port))
    pending(installation, ["CC0DEMO1"])
    board = threading.Thread(target=accept, daemon=True)
    board.start()
    proc = run_sysop(installation, "modem:", ["/P1"])
    _, err = proc.communicate(timeout=180)
    board.join(30)
    if "conn" in state:
        state["conn"].close()
    return proc.returncode, err.decode(errors="replace")


def test_the_modem_line_dials_a_board_on_loopback_with_carrier_watch(installation, tmp_path):
    code, err = run_through_modem_line(installation, tmp_path)
    assert code == 0, err
    assert_archive_holds(received_file(tmp_path, "CC0DEMO1.ZIP"), "CC0DEMO1.DBF", TABLE + b"\x00")
    log = log_of(installation)
    assert "*** Transfer Successful." in log and "*** NO CARRIER ***" not in log


def test_the_modem_line_notices_the_board_hanging_up_mid_script(installation, tmp_path):
    code, err = run_through_modem_line(installation, tmp_path, drop_at="conference")
    assert code == 15, err
    assert "*** NO CARRIER ***" in log_of(installation)
    assert (installation / "CC0DEMO1.ZIP").exists()


def test_the_modem_line_answers_busy_for_a_refused_connection(installation, tmp_path):
    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))
    port = closed.getsockname()[1]
    closed.close()
    configure(installation, **modem_settings(dial="ATDT127.0.0.1:%d" % port, tries=0))
    pending(installation, ["CC0DEMO1"])
    proc = run_sysop(installation, "modem:", ["/P1"])
    _, err = proc.communicate(timeout=60)
    assert proc.returncode == 11, err
    log = log_of(installation)
    assert "*** GOT BUSY SIGNAL ***" in log
    assert "*** TOO MANY REDIAL ATTEMPTS, Aborting ***" in log


def test_a_line_with_carrier_before_dialing_ends_with_4_unless_ignored(installation, tmp_path):
    configure(installation, **modem_settings())
    pending(installation, ["CC0DEMO1"])
    line = SocketLine()
    try:
        proc = run_sysop(installation, line.name, ["/P1"], line.pass_fds)
        line.started()
        _, err = proc.communicate(timeout=60)
    finally:
        line.close()
    assert proc.returncode == 4, err
    assert "Carrier Detected, Aborting." in log_of(installation)
    assert (installation / "CC0DEMO1.ZIP").exists()
