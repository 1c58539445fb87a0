"""Rotating the logs while a door runs, as the installed logrotate file does it (rename, no
copy, no new file): the running door goes on appending to the renamed log, nothing is lost,
and the next run starts a fresh log of its own."""
import os
import socket
import stat

from caller_support import Terminal, start_door
from check_support import FIRST_QUESTION


def run_until_first_question(installation):
    ours, theirs = socket.socketpair()
    door = start_door(installation, "pyx", "fd:%d" % theirs.fileno(), (theirs.fileno(),))
    theirs.close()
    term = Terminal(ours.fileno(), door)
    term.wait_for(FIRST_QUESTION)
    return ours, term


def test_a_log_renamed_while_the_door_runs_keeps_every_line(installation):
    ours, term = run_until_first_question(installation)
    log = installation / "PYXLOG.1"
    rotated = installation / "PYXLOG.1.1"
    before = log.read_bytes()
    log.rename(rotated)
    ours.close()  # the caller hangs up: the door logs the end of its session
    term.closed = True
    term.exit_code()
    after = rotated.read_bytes()
    assert after.startswith(before) and len(after) > len(before)
    assert not log.exists(), "the running door never makes a second log"
    # The next run creates a fresh log, readable by its owner only.
    ours, term = run_until_first_question(installation)
    ours.close()
    term.closed = True
    term.exit_code()
    assert log.exists() and stat.S_IMODE(os.stat(log).st_mode) == 0o600
    assert rotated.read_bytes() == after
