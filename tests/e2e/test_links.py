"""A symbolic link planted at a name the programs write, in the shared door directory, is never
written through: the door refuses it by name before its session, and the link's target stays as
it was."""
import os
import subprocess

import pexpect
import pytest

from conftest import BIN, program, read_log
from mend_support import (CHECK_FIRST_QUESTION, ORDER_FIRST_QUESTION, Session, day_file_stem,
                          order_answers_until_paid)

VICTIM_BYTES = b"twelve bytes"


@pytest.fixture
def victim(tmp_path):
    path = tmp_path / "victim"
    path.write_bytes(VICTIM_BYTES)
    return path


def run(installation, name, *args):
    # mrk's payment door (MRKPROGRAM=pyx) is found along PATH, as the BBS's own PATH would.
    env = dict(os.environ, PATH=f"{BIN}:{os.environ.get('PATH', '')}")
    return subprocess.run([program(name), *args], cwd=installation, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60, env=env)


# The file each door writes, as it names it, and a door that refuses a link there at start.
START_UP_NAMES = [
    ("pyx", "PYXLOG.1"),
    ("pyx", day_file_stem("DEMO1") + ".DBF"),
    ("pyxpl", day_file_stem("DEMO2") + ".CLV"),
    ("mrk", "SALESLOG.1"),
    ("mrk", "RECEIPT.1"),
]


@pytest.mark.parametrize("door,name", START_UP_NAMES)
@pytest.mark.parametrize("dangling", [False, True], ids=["to a file", "dangling"])
def test_a_link_at_a_written_file_is_refused_at_start_by_name(installation, victim, door, name,
                                                              dangling):
    target = victim.with_name("nothing-here") if dangling else victim
    (installation / name).symlink_to(target)
    result = run(installation, door, "LOCAL")
    assert result.returncode == 2
    assert f"{door}: {name} is a symbolic link" in result.stderr.decode("cp437")
    assert victim.read_bytes() == VICTIM_BYTES
    assert not target.exists() or target == victim
    if name != "PYXLOG.1":
        assert f"{name} is a symbolic link" in read_log(installation)
        assert "online" not in read_log(installation)


HAND_OFF_FILES = ["MRKCFG.1", "MRK1.BBS", "PYX!1.BAT"]


@pytest.mark.parametrize("name", HAND_OFF_FILES)
def test_a_link_at_a_hand_off_file_is_removed_at_start_or_refused_at_checkout(installation,
                                                                               victim, name):
    (installation / name).symlink_to(victim)
    caller = Session(installation, BIN, "mrk", 1)
    try:
        caller.wait_for(ORDER_FIRST_QUESTION)
        assert not (installation / name).is_symlink()  # left by no run of this door: removed
        (installation / name).symlink_to(victim)  # planted again during the session
        answers = order_answers_until_paid("900007")
        up_to_payment = answers[:answers.index(("1", CHECK_FIRST_QUESTION))]
        caller.run(None, up_to_payment)
        caller.send("1\r")
        caller.finish()
    finally:
        caller.close()
    assert victim.read_bytes() == VICTIM_BYTES
    log = read_log(installation)
    assert f"Removed {name}, left by an earlier run that did not end." in log
    assert f"Cannot write {name}: a symbolic link" in log
    assert "RUNNING PYX" not in log
    assert not list(installation.glob("*.DBF"))


def test_a_link_at_the_control_center_log_is_refused(installation, victim):
    (installation / "PYXSYSOP.LOG").symlink_to(victim)
    console = pexpect.spawn(str(BIN / "pyxsysop"), [], cwd=str(installation), dimensions=(25, 80),
                            env={"TERM": "xterm", "PATH": "/usr/bin:/bin"})
    try:
        console.expect("PYXSYSOP.LOG is a symbolic link", timeout=20)
        console.expect(pexpect.EOF, timeout=20)
    finally:
        console.close(force=True)
    assert console.exitstatus != 0
    assert victim.read_bytes() == VICTIM_BYTES
