"""The paper-check door in local mode, in a real terminal: a SysOp fills in a check at the
console and other programs read the day's table."""
import os

from caller_support import Caller, start_console_door
from check_support import (FIRST_QUESTION, IDENTIFY_AND_CONFIRM, LEAVE,
                           PERSONAL_CHECK_UP_TO_EDIT_MENU, assert_personal_check, stored_records)
from conftest import read_log


class Terminal(Caller):
    """The door at the console, a pseudo terminal of 80x25 whose screen a terminal emulator
    showing UTF-8 keeps."""

    def __init__(self, installation, *args):
        master, door = start_console_door(installation, "pyx", *args)
        super().__init__(master, door, encoding="utf-8")

    def exit_code(self, timeout=20):
        try:
            return super().exit_code(timeout)
        finally:
            os.close(self.fd)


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
    door.send(b"\x1b")  # clears the prefilled name
    door.send(b"\x1b")
    door.wait_for("Do you want to leave without writing a check?")
    door.answer("Y", "Returning you to the board")
    assert door.exit_code() == 0
    assert stored_records(installation) == []
