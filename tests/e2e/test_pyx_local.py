"""The paper-check door in local mode, in a real terminal: a SysOp fills in a check at the
console and other programs read the day's table."""
import time

import dbfread
import pexpect
import pyte
import pytest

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


def day_table(installation):
    tables = list(installation.glob("*.DBF"))
    assert len(tables) == 1, tables
    return tables[0]


def fill_in_personal_check(door):
    door.wait_for("Would you like to pay by check now?")
    door.answer("Y", "Is this a [P]ersonal or a [B]usiness check?")
    door.answer("P", "account name 1")
    assert "1. Name: Local User" in door.text()
    door.answer("", "second account name")
    door.answer("", "street address")
    door.answer("123 Main Street", "Enter the city")
    door.answer("Springfield", "two-letter state code")
    door.answer("xx", "Invalid State Code!")
    door.answer("", "two-letter state code")
    door.answer("ca", "five-digit ZIP code")
    assert "State: CA" in door.text()
    door.answer("90210", "daytime telephone number")
    door.answer("3105551234", "check number from the top right")
    assert "Ph: 310-555-1234" in door.text()
    door.answer("1001", "nine-digit bank routing number")
    door.answer("011000015", "Enter your account number")
    door.answer("123456789012", "amount of the check")
    door.answer("25", "Item to change (1-8)")
    assert "$  25.00" in door.text()


def identify_and_confirm(door, kind, question, number, completed):
    """Identifies the writer by the document of kind (its number asked by question), confirms
    the check and leaves after the completion text."""
    door.answer("D", "Identify yourself:")
    door.answer(kind, question)
    door.answer(number, "Is all of the above correct?")
    door.answer("Y", completed)
    door.answer("", "Returning you to the board")


def test_personal_check_is_stored_and_read_back(installation):
    door = Terminal(installation, "LOCAL")
    fill_in_personal_check(door)
    identify_and_confirm(door, "S", "Social Security #:", "123456789",
                         "Your transaction is now complete.")
    assert door.exit_code() == 1

    records = list(dbfread.DBF(str(day_table(installation)), char_decode_errors="strict"))
    assert len(records) == 1
    record = records[0]
    assert record["MER_ID"] == "DEMO1"
    assert record["TRANS_ID"] == 1
    assert record["TYPE_ACCT"] == "C"
    assert (record["F_NAME1"], record["L_NAME1"]) == ("Local", "User")
    assert record["ADDRESS"] == "123 Main Street"
    assert (record["CITY"], record["STATE"], record["ZIPCODE"]) == ("Springfield", "CA", "90210")
    assert record["PHONE"] == 3105551234
    assert record["CK_NUMBER"] == "1001"
    assert record["CK_AMNT"] == 25.0
    assert record["CK_ABA"] == "011000015"
    assert record["CK_ACCT"] == "123456789012"
    assert record["CK_DLNUM"] == "CA"
    assert record["CK_SSNUM"] == "123456789"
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
        identify_and_confirm(door, "D", "Driver's Licence #:", "d1234567",
                             "Press [ENTER] to continue...")
        assert door.exit_code() == 1
    records = list(dbfread.DBF(str(day_table(installation))))
    assert [r["TRANS_ID"] for r in records] == [1, 2]
    assert records[1]["CK_DLNUM"] == "CAD1234567"
    assert records[1]["CK_SSNUM"] == ""


def test_quitting_at_the_first_question_stores_nothing(installation):
    door = Terminal(installation, "LOCAL")
    door.wait_for("Would you like to pay by check now?")
    door.answer("Y", "Is this a [P]ersonal or a [B]usiness check?")
    door.answer("P", "account name 1")
    door.child.send("\x1b")  # clears the prefilled name
    door.child.send("\x1b")
    door.wait_for("Do you want to leave without writing a check?")
    door.answer("Y", "Returning you to the board")
    assert door.exit_code() == 0
    assert list(dbfread.DBF(str(day_table(installation)))) == []
