"""Door start-up and ends, run as a BBS runs the doors: without a terminal."""
import re
import subprocess

from conftest import program, read_log

LOG_LINE = re.compile(r"^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d: ")


def run(installation, name, *args):
    return subprocess.run([program(name), *args], cwd=installation, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)


def test_local_mode_logs_on_and_off(installation):
    result = run(installation, "pyxsysop")
    assert result.returncode == 0
    for door in ("pyx", "pyxpl", "mrk"):
        assert run(installation, door, "LOCAL").returncode == 0
    log = read_log(installation)
    lines = log.split("\r\n")
    assert lines[0] == "---"
    assert lines.count("---") == 3
    for line in lines:
        assert line in ("---", "") or LOG_LINE.match(line), line
    assert log.count("Local User online.") == 3
    assert log.count("Local User exiting.") == 3


def test_drop_file_with_com0_is_local(installation):
    result = run(installation, "pyx", "NODE1")
    assert result.returncode == 0
    log = read_log(installation)
    assert "Local Sysop online." in log
    assert "Local Sysop exiting." in log


def test_missing_drop_file_ends_with_zero_and_no_log(installation):
    result = run(installation, "pyx", "NODE9")
    assert result.returncode == 0
    assert not (installation / "PYXLOG.1").exists()


def test_missing_prompt_file_is_logged(installation):
    (installation / "PYX.DAT").unlink()
    result = run(installation, "pyx", "LOCAL")
    assert result.returncode == 0
    assert "PYX.DAT not found!" in read_log(installation)


def test_log_is_private(installation):
    run(installation, "pyx", "LOCAL")
    mode = (installation / "PYXLOG.1").stat().st_mode & 0o777
    assert mode & 0o007 == 0, oct(mode)
