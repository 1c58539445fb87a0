"""The paper-check door in local mode, in a real terminal: a SysOp fills in a check at the
console and other programs read the day's table."""
import time

import pexpect
import pyte
import pytest

from check_support import (FIRST_QUESTION, IDENTIFY_AND_CONFIRM, LEAVE,
                           PERSONAL_CHECK_UP_TO_EDIT_MENU, assert_personal_check, stored_records)
from conftest import program, read_log


class Terminal:
    """The door running on a pseudo terminal of 80x25, its screen kept by a terminal emulator."""

    def __init__(self, installation, *args):
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.screen)
        self.child = pexpect.spawn(program("pyx"), list(args), cwd=str(installation),
                                   dimensions=(25, 80), env={"TERM": "xterm", "PATH": "/usr/bin:/bin"})

    def text(self):
        return "\n".join(self.screen.display)

    def pump(self, seconds):
        try:
            self.stream.feed(self.child.read_nonblocking(65536, timeout=seconds))
        except pexpect.TIMEOUT:
            pass

    def wait_for(self, text, timeout=10):
        """Waits until the screen shows text."""
        end = time.monotonic() + timeout
        while text not in self.text():
            if time.monotonic() > end:
                pytest.fail(f"{text!r} did not appear; the screen:\n{self.text()}")
            self.pump(0.1)

    def answer(self, keys, then):
        """Types keys and ENTER, then waits for the next screen's text."""
        self.child.send(keys + "\r")
        self.wait_for(then)

    def exit_code(self, timeout=20):
        """Reads the screen until the door ends; its exit code."""
        end = time.monotonic() + timeout
        while self.child.isalive() and time.monotonic() < end:
            try:
                self.pump(0.1)
            except pexpect.EOF:
                break
        self.child.close()
        return self.child.exitstatus


# What the check's picture shows by the time each of these questions is asked.
SHOWN_WITH_QUESTION = {
    "account name 1": "1. Name: Local User",
    "five-digit ZIP code": "State: CA",
    "check number from the top right": "Ph: 310-555-1234",
    "Item to change (1-8)": "$  25.00",
}


def fill_in_personal_check(door):
    door.wait_for(FIRST_QUESTION)
    for keys, then in PERSONAL_CHECK_UP_TO_EDIT_MENU:
        door.answer(keys, then)
        if then in SHOWN_WITH_QUESTION:
            assert SHOWN_WITH_QUESTION[then] in door.text()


def test_personal_check_is_stored_and_read_back(installation):
    door = Terminal(installation, "LOCAL")
    fill_in_personal_check(door)
    for keys, then in IDENTIFY_AND_CONFIRM + [LEAVE]:
        door.answer(keys, then)
    assert door.exit_code() == 1

    records = stored_records(installation)
    assert len(records) == 1
    record = records[0]
    assert_personal_check(record)
    assert record["MER_ID"] == "DEMO1"
    assert (record["F_NAME1"], record["L_NAME1"]) == ("Local", "User")
    assert record["CK_DLNUM"] == "CA"
    assert record["CK_VERIFY"] is True and record["CK_GUAR"] is False
    assert record["ENTERED_BY"] == "ZKW"

    log = read_log(installation)
    assert "*** Transaction Completed ***" in log
    assert "CK_ACCT      ********9012" in log
    assert "CK_SSNUM     *****6789" in log
    assert "123456789012" not in log


def test_second_run_gets_the_next_transaction_number(installation):
    for run in (1, 2):
        door = Terminal(installation, "LOCAL")
        fill_in_personal_check(door)
        for keys, then in [("D", "Identify yourself:"), ("D", "Driver's Licence #:"),
                           ("d1234567", "Is all of the above correct?"),
                           ("Y", "Press [ENTER] to continue..."), LEAVE]:
            door.answer(keys, then)
        assert door.exit_code() == 1
    records = stored_records(installation)
    assert [r["TRANS_ID"] for r in records] == [1, 2]
    assert records[1]["CK_DLNUM"] == "CAD1234567"
    assert records[1]["CK_SSNUM"] == ""


def test_quitting_at_the_first_question_stores_nothing(installation):
    door = Terminal(installation, "LOCAL")
    door.wait_for(FIRST_QUESTION)
    door.answer("Y", "Is this a [P]ersonal or a [B]usiness check?")
    door.answer("P", "account name 1")
    door.child.send("\x1b")  # clears the prefilled name
    door.child.send("\x1b")
    door.wait_for("Do you want to leave without writing a check?")
    door.answer("Y", "Returning you to the board")
    assert door.exit_code() == 0
    assert stored_records(installation) == []
