"""Door start-up and ends, run as a BBS runs the doors: without a terminal."""
import os
import random
import re
import signal
import socket
import subprocess
import time

import pytest

from conftest import BIN, program, read_log

LOG_LINE = re.compile(r"^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d: ")


def run(installation, name, *args):
    return subprocess.run([program(name), *args], cwd=installation, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)


def hang_up_after_start(installation, name, *args, runs=1):
    """Runs a door that waits for its caller, then hangs up as a BBS would on a lost call.
    runs: how many "online." lines the log holds once this run is on."""
    # mrk's payment door (MRKPROGRAM=pyx) is found along PATH, as the BBS's own PATH would.
    env = dict(os.environ, PATH=f"{BIN}:{os.environ.get('PATH', '')}")
    door = subprocess.Popen([program(name), *args], cwd=installation, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    log = installation / "PYXLOG.1"
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and (
            log.read_text("cp437") if log.exists() else "").count("online.") < runs:
        time.sleep(0.05)
    door.send_signal(signal.SIGHUP)
    return door.wait(timeout=30)


def test_local_mode_logs_on_and_off(installation):
    result = run(installation, "pyxsysop")
    assert result.returncode == 0
    for runs in (1, 2):
        assert hang_up_after_start(installation, "mrk", "LOCAL", runs=runs) == 0
    log = read_log(installation)
    lines = log.split("\r\n")
    assert lines[0] == "---"
    assert lines.count("---") == 2
    for line in lines:
        assert line in ("---", "") or LOG_LINE.match(line), line
    assert log.count("Local User online.") == 2
    assert log.count("MRK: Error Type 254 at: ") == 2


def test_hang_up_ends_through_the_error_exit_once(installation):
    assert hang_up_after_start(installation, "pyx", "LOCAL") == 0
    log = read_log(installation)
    assert log.count("Error Type 254 at: ") == 1, log
    assert re.search(r": Error Type 254 at: [0-9A-F]{4}:[0-9A-F]{4}\r\n", log), log


def test_drop_file_with_com0_is_local(installation):
    assert hang_up_after_start(installation, "pyx", "NODE1") == 0
    log = read_log(installation)
    assert "Local Sysop online." in log
    assert "Opening Port" not in log


def test_missing_drop_file_is_said_on_stderr_and_no_log(installation):
    result = run(installation, "pyx", "NODE9")
    assert result.returncode == 2
    assert result.stderr.decode() == "pyx: NODE9\\DOOR.SYS not found!\n"
    assert not (installation / "PYXLOG.1").exists()


def test_missing_prompt_file_is_logged(installation):
    (installation / "PYX.DAT").unlink()
    result = run(installation, "pyx", "LOCAL")
    assert result.returncode == 2
    assert "PYX.DAT not found!" in read_log(installation)
    assert "pyx: PYX.DAT not found!\n" in result.stderr.decode()


@pytest.mark.parametrize("door", ["pyx", "pyxpl", "mrk"])
def test_a_prompt_file_of_random_bytes_is_refused_at_start(installation, door):
    prompts = installation / "PYX.DAT"
    prompts.write_bytes(random.Random(7).randbytes(prompts.stat().st_size))
    result = run(installation, door, "LOCAL")
    assert result.returncode == 2
    assert f"{door}: PYX.DAT is damaged: record " in result.stderr.decode("cp437")
    assert "PYX.DAT is damaged: record " in read_log(installation)
    assert "online" not in read_log(installation)


def test_log_is_private(installation):
    hang_up_after_start(installation, "mrk", "LOCAL")
    mode = (installation / "PYXLOG.1").stat().st_mode & 0o777
    assert mode & 0o007 == 0, oct(mode)


def test_missing_configuration_is_said_on_stderr_without_a_terminal(installation):
    (installation / "PYX.CFG").unlink()
    for name in ("pyx", "pyxpl", "mrk"):
        result = run(installation, name, "LOCAL")
        assert result.returncode == 2, name
        assert (f"{name}: Cannot read the configuration file PYX.CFG: file not found "
                "(DOS error 2)\n") in result.stderr.decode(), name


def test_named_configuration_by_host_path(installation, tmp_path):
    etc = tmp_path / "etc" / "pyx"
    etc.mkdir(parents=True)
    config = (installation / "PYX.CFG").read_bytes()
    (etc / "node1.cfg").write_bytes(config.replace(b"MERCHANTCODE=DEMO1", b"MERCHANTCODE=DE MO"))
    result = run(installation, "pyx", "LOCAL", str(etc / "node1.cfg"))
    assert result.returncode == 2
    assert result.stderr.decode() == (f"pyx: MERCHANTCODE=DE MO in {etc}/node1.cfg is no merchant "
                                      "code: it must be 5 letters or digits.\n")
    assert "MERCHANTCODE=DE MO" in read_log(installation)


def test_named_configuration_missing_is_said(installation, tmp_path):
    door = subprocess.Popen([program("pyx"), "LOCAL", str(tmp_path / "none.cfg")],
                            cwd=installation, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    log = installation / "PYXLOG.1"
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and "online." not in (
            log.read_text("cp437") if log.exists() else ""):
        time.sleep(0.05)
    door.send_signal(signal.SIGHUP)
    assert door.wait(timeout=30) == 0
    assert door.stderr.read().decode() == (f"pyx: {tmp_path}/none.cfg not found! Reading PYX.CFG "
                                           "instead.\n")


def test_damaged_drop_files_are_said(installation, tmp_path):
    node = tmp_path / "node1"
    node.mkdir()
    cases = [
        (b"", "is empty"),
        (b"\x00\x01\x02\x03" * 64, "is no drop file: it holds binary data"),
        (b"COMX:\r\n" + b"1\r\n" * 51, "Illegal Com Port: COMX:"),
    ]
    for content, said in cases:
        (node / "DOOR.SYS").write_bytes(content)
        result = run(installation, "pyx", str(node))
        assert result.returncode == 2, content
        assert said in result.stderr.decode(), result.stderr


def test_refused_tcp_line_says_why_in_the_log(installation):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    port = listener.getsockname()[1]
    listener.close()  # nobody listens there now
    node = installation / "NODE1"
    text = (node / "DOOR.SYS").read_bytes().split(b"\r\n")
    text[0] = b"COM1:"
    (node / "DOOR.SYS").write_bytes(b"\r\n".join(text))
    result = subprocess.run([program("pyx"), str(node)], cwd=installation,
                            env=dict(os.environ, COM1=f"tcp:127.0.0.1:{port}"),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, timeout=60)
    assert result.returncode == 2
    log = read_log(installation)
    assert f"COM1: tcp:127.0.0.1:{port}: Connection refused\r\n" in log, log
    assert "Error Opening Port.\r\n" in log
    assert "Port Opened." not in log
    assert "Connection refused" in result.stderr.decode()
