"""Door start-up and ends, run as a BBS runs the doors: without a terminal."""
import re
import signal
import subprocess
import time

from conftest import program, read_log

LOG_LINE = re.compile(r"^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d: ")


def run(installation, name, *args):
    return subprocess.run([program(name), *args], cwd=installation, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)


def hang_up_after_start(installation, name, *args, runs=1):
    """Runs a door that waits for its caller, then hangs up as a BBS would on a lost call.
    runs: how many "online." lines the log holds once this run is on."""
    door = subprocess.Popen([program(name), *args], cwd=installation, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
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


def test_log_is_private(installation):
    hang_up_after_start(installation, "mrk", "LOCAL")
    mode = (installation / "PYXLOG.1").stat().st_mode & 0o777
    assert mode & 0o007 == 0, oct(mode)
