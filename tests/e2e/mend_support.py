"""Whole sessions of the three doors on a socket, for the tests of lost or wrongly reported
transactions and for the load benchmark: each answer is followed by the text that must come
next, read from the bytes the door sent with the terminal's escape sequences taken out."""
import datetime
import os
import re
import socket
import subprocess
from pathlib import Path

from caller_support import DoorDidNotEnd, StreamCaller
from check_support import FIRST_QUESTION as CHECK_FIRST_QUESTION
from check_support import (IDENTIFY_AND_CONFIRM, LEAVE, personal_check_up_to_edit_menu,
                           prefilled_check_up_to_edit_menu)
from conftest import write_door_sys

# Marks an answer sent without ENTER (a key the door takes at once).
NO_ENTER = False

# A personal check with the given check number: (keys, the text that follows).
def check_answers(check_number):
    return personal_check_up_to_edit_menu(check_number) + IDENTIFY_AND_CONFIRM + [LEAVE]


# A checking debit with the given account number, up to the signature.
def debit_answers(account_number):
    return [
        ("", "ABA"),
        ("", "Enter your name or company name..."),
        ("Bob Ace Smith", "Enter your address"),
        ("12 Elm Street", "Enter city..."),
        ("Reno", "Enter state..."),
        ("NV", "Enter zip code"),
        ("89501", "Enter phone number..."),
        ("3105551234", "Social Security number"),
        ("123456789", "date of birth"),
        ("022960", "Enter name of bank..."),
        ("First Bank", "routing number"),
        ("123456780", "checking or savings"),
        ("c", "Checking", NO_ENTER),
        ("", "Enter your account number..."),
        (account_number, "amount of this transaction"),
        ("12.5", "Please Select One:"),
        ("q", "serve as your signature:"),
        ("agree", "AGREE", NO_ENTER),
        ("", "Returning to BBS..."),
    ]


DEBIT_FIRST_QUESTION = "to exit to BBS..."

CUSTOMER_ANSWERS = [
    ("Jane Q Public", "(Y/N)"),
    ("Y", "first line of shipping address"),
    ("42 Wallaby Way", "second line of address"),
    ("", "Please enter city"),
    ("Sydney", "two-letter state abbreviation"),
    ("CA", "Zip Code or Postal Code"),
    ("90210", "home voice phone number"),
    ("3105551234", "Enter Command:"),
]
ORDER_FIRST_QUESTION = "authorizing transactions:"


# A purchase of two of item 1 paid through the check door (prefilled by the hand-off), up to
# the check door's completion text.
def order_answers_until_paid(check_number):
    return CUSTOMER_ANSWERS + [
        ("B", "Please Select a Category:"),
        ("1", "Please Select an Item:"),
        ("1", "Do you wish to purchase this item?"),
        ("Y", None, NO_ENTER),
        ("", "Quantity?"),
        ("2", "Item Total:"),
        ("", "Please Select an Item:"),
        ("Q", "Please Select a Category:"),
        ("Q", "Enter Command:"),
        ("C", "Please select one:"),
        ("1", CHECK_FIRST_QUESTION),
    ] + prefilled_check_up_to_edit_menu(check_number) + IDENTIFY_AND_CONFIRM


ORDER_AFTER_PAYMENT = [
    ("", "Please select a transfer protocol"),
    ("Q", "Enter Command:"),
    ("Q", "Returning to BBS"),
]


class SessionFailed(AssertionError):
    """The door did not show what its caller waited for."""


def day_file_stem(merchant_code, day=None):
    """The day's file name without extension: month, day, sequence 0, merchant code."""
    day = day or datetime.date.today()
    return "0123456789ABC"[day.month] + "0123456789ABCDEFGHIJKLMNOPQRSTUV"[day.day] + "0" + \
        merchant_code


class Session(StreamCaller):
    """One door run for a node of the installation, its caller on the other end of a socket."""

    WAIT_STEP = 0.05

    def __init__(self, installation, bin_dir, program, node, extra_env=None, preexec_fn=None,
                 door_args=(), stderr=subprocess.DEVNULL):
        node_dir = Path(installation) / f"NODE{node}"
        node_dir.mkdir(exist_ok=True)
        write_door_sys(node_dir / "DOOR.SYS", node)
        self.sock, theirs = socket.socketpair()
        env = dict(os.environ, COM1="fd:%d" % theirs.fileno(),
                   PATH=f"{bin_dir}:{os.environ.get('PATH', '')}")
        env.pop("COMSPEC", None)
        env.update(extra_env or {})
        self.door = subprocess.Popen([str(Path(bin_dir) / program), f"NODE{node}", *door_args],
                                     cwd=str(installation), env=env, pass_fds=(theirs.fileno(),),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=stderr, preexec_fn=preexec_fn)
        theirs.close()
        super().__init__(self.sock.fileno(), self.door)

    def not_seen(self, wanted, ended):
        code = self.door.poll()
        state = "running" if code is None else f"ended with {code}"
        raise SessionFailed(f"{wanted!r} did not appear (the door {state}); it sent:\n"
                            f"{self.text()[self.passed:][-2000:]}")

    def wait_for(self, wanted, timeout=20):
        super().wait_for(wanted, timeout)

    def send(self, keys):
        self.sock.sendall(keys.encode("cp437"))

    def answer(self, keys, then):
        self.send(keys + "\r")
        self.wait_for(then)

    def run(self, first, answers):
        """Waits for the first text, then gives each answer: (keys, then[, NO_ENTER])."""
        if first:
            self.wait_for(first)
        for keys, then, *enter in answers:
            self.send(keys + ("\r" if not enter or enter[0] else ""))
            if then:
                self.wait_for(then)

    def finish(self, timeout=20):
        """Reads the line until the door ends; its exit code."""
        try:
            code = self.exit_code(timeout)
        except DoorDidNotEnd as late:
            raise SessionFailed(str(late)) from None
        self.sock.close()
        return code

    def hang_up(self):
        self.sock.close()
        self.closed = True

    def close(self):
        if self.door.poll() is None:
            self.door.kill()
            self.door.wait()
        self.sock.close()


# Checks of the files many nodes wrote at once.
LOG_LINE = re.compile(r"^(---|\d\d/\d\d/\d{4} \d\d:\d\d:\d\d: .*)$")
CLV_LINE = re.compile(r'^[^,"]*,[^,"]*,[^,"]*,"[^"]*",[^,"]*,"[^"]*","[^"]*","[^"]*","[^"]*",'
                      r'"",[^,"]*,"",[^,"]*,"",[^,"]*,"",[^,"]*,"","[^"]*","[^"]*"$')
SALE_START = "==[ Sales Receipt ]"
SALE_END = "=" * 79 + "\r\n\r\n"


def broken_log_lines(path):
    """The lines of an activity log that are not whole log lines."""
    text = Path(path).read_bytes().decode("cp437")
    lines = text.split("\r\n")
    if lines and lines[-1] == "":
        lines.pop()
    else:
        return lines[-1:] or ["(no line end)"]
    return [line for line in lines if not LOG_LINE.match(line)]


def broken_clv_lines(path):
    text = Path(path).read_bytes().decode("cp437")
    if text and not text.endswith("\r\n"):
        return ["(no line end at the end)"]
    return [line for line in text.split("\r\n")[:-1] if not CLV_LINE.match(line)]


def sales_blocks(path):
    """The sale blocks of a sales log; raises when one is incomplete."""
    text = Path(path).read_bytes().decode("cp437")
    blocks = []
    while text:
        if not text.startswith(SALE_START):
            raise AssertionError(f"a sale block does not start where the last ended: {text[:80]!r}")
        end = text.find(SALE_END)
        if end < 0:
            raise AssertionError(f"a sale block does not end: {text[-200:]!r}")
        blocks.append(text[:end + len(SALE_END)])
        text = text[end + len(SALE_END):]
    return blocks
