"""The close-out delivering each file exactly once to a processor's board played by a fixture
with lrzsz's rz behind a relay, over a plain tcp: line and over the modem: line with echo on
(after AT&F): receivers that skip, a control center killed mid-batch, the carrier dropped mid-
upload, a refused port. After each run the board keeps what rz received whole and throws away
partial files; over all runs every archive arrives once, with the bytes and CRC-32 the log
names."""
import fcntl
import os
import re
import signal
import socket
import stat
import subprocess
import threading
import time
import zipfile

import pytest

from conftest import program
from delivery_support import RelayBoard, crc32_of
from test_sysop import configure, modem_settings

def _today_prefix():
    """A day file's month and day characters for today (older files are purged at start)."""
    now = time.localtime()
    return "123456789ABC"[now.tm_mon - 1] + "123456789ABCDEFGHIJKLMNOPQRSTUV"[now.tm_mday - 1]


NAMES = [_today_prefix() + seq + "DEMO1" for seq in "012"]
CLOSE_OUT_GATE = 0x3FFFFF00


def day_files(installation, names, size=3000):
    """Day files of random bytes (the archiver cannot shrink them); returns name -> bytes."""
    contents = {}
    for name in names:
        data = os.urandom(size)
        (installation / (name + ".DBF")).write_bytes(data)
        contents[name] = data
    return contents


class Board:
    """The board listening on loopback for one connection per run; tallies what it received."""

    def __init__(self, tmp_path):
        self.recv = tmp_path / "received"
        self.recv.mkdir(exist_ok=True)
        self.tally = {}  # archive name -> [bytes received whole, one entry per delivery]

    def listen(self, hayes=False, **relay):
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        self.state = {"board": None}

        def accept():
            server.settimeout(60)
            try:
                conn, _ = server.accept()
            except OSError:
                return
            finally:
                server.close()
            self.state["conn"] = conn
            board = RelayBoard(conn.fileno(), str(self.recv), hayes=hayes,
                               hang_up=lambda: conn.shutdown(socket.SHUT_RDWR), **relay)
            self.state["board"] = board
            board._run()

        self.thread = threading.Thread(target=accept, daemon=True)
        self.thread.start()
        return server.getsockname()[1]

    def finish(self):
        self.thread.join(60)
        assert not self.thread.is_alive()
        if "conn" in self.state:
            self.state["conn"].close()
        board = self.state["board"]
        if board is not None and board.error:
            raise board.error
        # What arrived whole is the board's; a partial file of a broken upload is thrown away.
        for path in list(self.recv.iterdir()):
            if zipfile.is_zipfile(path) and zipfile.ZipFile(path).testzip() is None:
                self.tally.setdefault(path.name.upper(), []).append(path.read_bytes())
            path.unlink()
        return board


def line_for(installation, kind, port):
    """The COM1 line and switches that reach the board: a plain tcp: line to a board that
    answers the modem's commands itself (with carrier from the start, so /I), or the modem:
    line dialing the board's name."""
    if kind == "tcp":
        configure(installation, **modem_settings())
        return "tcp:127.0.0.1:%d" % port, ["/P1", "/I"]
    configure(installation, **dict(modem_settings(dial="ATDT PROCESSOR"),
                                   DIALNAME="PROCESSOR,127.0.0.1:%d" % port))
    return "modem:", ["/P1"]


def start_sysop(installation, line, args):
    env = dict(os.environ, COM1=line)
    return subprocess.Popen([program("pyxsysop"), *args], cwd=str(installation), env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)


def run(installation, board, kind, **relay):
    """One unattended close-out against the board; returns (exit code, stderr, seconds)."""
    port = board.listen(hayes=kind == "tcp", **relay)
    line, args = line_for(installation, kind, port)
    started = time.monotonic()
    proc = start_sysop(installation, line, args)
    _, err = proc.communicate(timeout=240)
    took = time.monotonic() - started
    board.finish()
    return proc.returncode, err.decode(errors="replace"), took


def log_of(installation):
    return (installation / "PYXSYSOP.LOG").read_bytes().decode("cp437")


def assert_each_delivered_once(installation, board, contents):
    """Every day file reached the board exactly once, inside an archive whose size and CRC-32
    are the ones the log recorded when it was sent; no archive is left."""
    log = log_of(installation)
    assert sorted(board.tally) == sorted(n + ".ZIP" for n in contents), board.tally.keys()
    for name, data in contents.items():
        copies = board.tally[name + ".ZIP"]
        assert len(copies) == 1, "%s arrived %d times" % (name, len(copies))
        archive = board.recv.parent / ("check-" + name + ".ZIP")
        archive.write_bytes(copies[0])
        assert zipfile.ZipFile(archive).read(name + ".DBF") == data
        size, crc = crc32_of(archive)
        assert "Sent %s.ZIP: %d bytes, CRC-32 %s." % (name, size, crc) in log
        assert not (installation / (name + ".ZIP")).exists()
        assert (installation / (name + ".SNT")).exists()


@pytest.mark.parametrize("kind", ["tcp", "modem"])
@pytest.mark.parametrize("way", ["its copy is newer", "rz -p"])
def test_a_file_the_board_skips_is_kept_and_sent_by_the_next_run(installation, tmp_path, kind,
                                                                  way):
    contents = day_files(installation, NAMES[:2])
    board = Board(tmp_path)
    there = board.recv / (NAMES[1].lower() + ".zip")  # rz spells an upper-case name in lower case
    there.write_bytes(b"the board's own copy")
    if way == "rz -p":
        relay = {"rz_args": ["-p"]}
    else:
        relay = {"rz_args": []}  # rz keeps a copy newer than what is offered
        future = time.time() + 86400 * 30
        os.utime(there, (future, future))
    code, err, _ = run(installation, board, kind, **relay)
    assert code == 7, err
    log = log_of(installation)
    assert "Skipped by the receiver: %s.ZIP, kept for the next run." % NAMES[1] in log
    assert "*** Transfer FAILED: 1 of 2 files not delivered" in log
    assert "*** Transfer Successful." not in log
    assert not (installation / (NAMES[0] + ".ZIP")).exists()
    assert (installation / (NAMES[1] + ".ZIP")).exists()
    assert "2 packed, 1 sent, 1 skipped, 0 kept for the next run; exit code 7" in err
    # The board's operator clears the old copy; the next run sends only the skipped file.
    code, err, _ = run(installation, board, kind)
    assert code == 0, err
    assert "0 packed, 1 sent, 0 skipped, 0 kept for the next run; exit code 0" in err
    assert_each_delivered_once(installation, board, contents)


def test_a_close_out_killed_mid_batch_resends_only_what_was_not_acknowledged(installation,
                                                                               tmp_path):
    contents = day_files(installation, NAMES, size=20000)
    board = Board(tmp_path)
    port = board.listen(hayes=True,
                        hold_when=lambda: "Sent %s.ZIP" % NAMES[0] in log_of(installation))
    line, args = line_for(installation, "tcp", port)
    proc = start_sysop(installation, line, args)
    deadline = time.monotonic() + 120
    while board.state["board"] is None or not board.state["board"].held.is_set():
        assert time.monotonic() < deadline and proc.poll() is None
        time.sleep(0.05)
    proc.send_signal(signal.SIGKILL)
    proc.wait(30)
    board.finish()
    assert not (installation / (NAMES[0] + ".ZIP")).exists()
    for name in NAMES[1:]:
        archive = installation / (name + ".ZIP")
        assert archive.exists()
        assert stat.S_IMODE(archive.stat().st_mode) == 0o600
    code, err, _ = run(installation, board, "tcp")
    assert code == 0, err
    assert_each_delivered_once(installation, board, contents)


@pytest.mark.parametrize("kind", ["tcp", "modem"])
def test_a_carrier_lost_mid_upload_ends_the_run_within_seconds(installation, tmp_path, kind):
    contents = day_files(installation, NAMES[:1], size=60000)
    board = Board(tmp_path)
    port = board.listen(hayes=kind == "tcp", drop_after=8000)
    line, args = line_for(installation, kind, port)
    proc = start_sysop(installation, line, args)
    deadline = time.monotonic() + 120
    while board.state["board"] is None or not board.state["board"].dropped.is_set():
        assert time.monotonic() < deadline and proc.poll() is None
        time.sleep(0.05)
    dropped = time.monotonic()
    _, err = proc.communicate(timeout=60)
    ended_after = time.monotonic() - dropped
    board.finish()
    err = err.decode(errors="replace")
    assert proc.returncode == 7, err
    assert ended_after < 15, ended_after
    log = log_of(installation)
    assert "*** Transfer FAILED: carrier lost" in log
    assert "Not delivered: %s.ZIP (carrier lost during the upload)" % NAMES[0] in log
    assert (installation / (NAMES[0] + ".ZIP")).exists()
    code, err, _ = run(installation, board, kind)
    assert code == 0, err
    assert_each_delivered_once(installation, board, contents)


def test_a_port_that_cannot_be_opened_ends_with_2_at_once(installation, tmp_path):
    day_files(installation, NAMES[:1])
    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))
    port = closed.getsockname()[1]
    closed.close()
    configure(installation, **modem_settings())
    proc = start_sysop(installation, "tcp:127.0.0.1:%d" % port, ["/P1", "/I"])
    _, err = proc.communicate(timeout=60)
    err = err.decode(errors="replace")
    assert proc.returncode == 2, err
    log = log_of(installation)
    for text in (log, err):
        assert "Error Opening Port." in text
        assert re.search(r"COM1: .*[Rr]efused", text), text
    assert "*** TIMEOUT" not in log
    assert (installation / (NAMES[0] + ".ZIP")).exists()
    assert "1 packed, 0 sent, 0 skipped, 1 kept for the next run; exit code 2" in err


def test_a_second_close_out_in_the_directory_ends_with_10(installation, tmp_path):
    day_files(installation, NAMES[:1])
    configure(installation, **modem_settings())
    log = installation / "PYXSYSOP.LOG"
    log.write_bytes(b"")
    with open(log, "r+b") as held:
        fcntl.lockf(held, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, CLOSE_OUT_GATE)
        proc = start_sysop(installation, "modem:", ["/P1"])
        _, err = proc.communicate(timeout=60)
    assert proc.returncode == 10, err
    assert b"Another close-out is running in this directory" in err
    assert not (installation / (NAMES[0] + ".ZIP")).exists()
    assert not (installation / (NAMES[0] + ".SNT")).exists()


@pytest.mark.parametrize("code", ["", "DEMO", "DE-O1"])
def test_an_unusable_merchant_code_stops_the_close_out_at_start(installation, tmp_path, code):
    (installation / "CA0.DBF").write_bytes(b"x")
    (installation / ("CA0%s.DBF" % code)).write_bytes(b"x")
    configure(installation, **dict(modem_settings(), MERCHANTCODE=code))
    proc = start_sysop(installation, "modem:", ["/P1"])
    _, err = proc.communicate(timeout=60)
    assert proc.returncode == 18, err
    assert b"MERCHANTCODE" in err and b"5 letters or digits" in err
    assert not list(installation.glob("*.ZIP")) and not list(installation.glob("*.SNT"))


def test_help_lists_the_switches_and_every_exit_code():
    out = subprocess.run([program("pyxsysop"), "--help"], check=True, stdout=subprocess.PIPE,
                         text=True).stdout
    for switch in ("/P<n>", "/L", "/I", "/D", "/F"):
        assert switch in out
    codes = {int(m) for m in re.findall(r"^\s+(\d+)  ", out, re.M)}
    assert codes == {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}
