"""Transactions are never lost or wrongly reported: a day table left empty by a killed door, a
fixed amount that is no amount, a signal while the order door's payment door runs; and the
programs never leave a core file."""
import os
import resource
import signal
import subprocess
import time

import dbfread
import pexpect
import pytest

from conftest import BIN, read_log
from check_support import (IDENTIFY_AND_CONFIRM, LEAVE, personal_check_up_to_edit_menu,
                           prefilled_check_up_to_edit_menu)
from mend_support import (CHECK_FIRST_QUESTION, CUSTOMER_ANSWERS, DEBIT_FIRST_QUESTION,
                          ORDER_AFTER_PAYMENT, ORDER_FIRST_QUESTION, debit_answers,
                          Session, check_answers, day_file_stem, order_answers_until_paid,
                          sales_blocks)

HAND_OFF_FILES = ("MRKCFG.1", "MRK1.BBS", "PYX!1.BAT")


def session(installation, program, **kwargs):
    return Session(installation, BIN, program, 1, **kwargs)


def test_a_day_table_left_empty_is_completed_and_stored_into(installation):
    table = installation / (day_file_stem("DEMO1") + ".DBF")
    table.write_bytes(b"")  # as a door killed while it created the table leaves it
    caller = session(installation, "pyx")
    try:
        caller.run(CHECK_FIRST_QUESTION, check_answers("900001"))
        assert caller.finish() == 1
    finally:
        caller.close()
    records = list(dbfread.DBF(str(table)))
    assert [(r["TRANS_ID"], r["CK_NUMBER"]) for r in records] == [(1, "900001")]


def force_amount(installation, amount):
    with open(installation / "PYX.CFG", "a", encoding="cp437", newline="") as f:
        f.write(f"FORCEAMOUNT={amount}\r\n")


@pytest.mark.parametrize("program,first", [("pyx", CHECK_FIRST_QUESTION),
                                           ("pyxpl", DEBIT_FIRST_QUESTION)])
@pytest.mark.parametrize("amount", ["-5", "0", "ABC", "9999999", "1e308", "5 5"])
def test_a_fixed_amount_that_is_no_amount_stops_before_any_question(installation, program,
                                                                     first, amount):
    force_amount(installation, amount)
    caller = session(installation, program, stderr=subprocess.PIPE)
    try:
        assert caller.finish() == 2
        assert first not in caller.text()
        reason = f"FORCEAMOUNT {amount.upper()} is not an amount from 0.01 to 9999.99"
        assert reason in caller.door.stderr.read().decode("cp437")
    finally:
        caller.close()
    assert reason in read_log(installation)
    assert not list(installation.glob("*.DBF")) and not list(installation.glob("*.CLV"))


# The amount the check passes is the amount stored: blanks around it are no part of it.
CHECK_OF_FIVE = personal_check_up_to_edit_menu("900003")[:-2] + [
    ("123456789012", "The amount is fixed."), ("", "Item to change (1-8)")
] + IDENTIFY_AND_CONFIRM + [LEAVE]
DEBIT_OF_FIVE = debit_answers("55501234")[:-5] + [
    ("55501234", "Transaction Amount: $5.00"), ("", "Please Select One:")
] + debit_answers("55501234")[-3:]


@pytest.mark.parametrize("program,first,answers", [("pyx", CHECK_FIRST_QUESTION, CHECK_OF_FIVE),
                                                   ("pyxpl", DEBIT_FIRST_QUESTION, DEBIT_OF_FIVE)])
@pytest.mark.parametrize("amount", ["5 ", " 5"])
def test_a_fixed_amount_with_blanks_around_is_stored_as_checked(installation, program, first,
                                                                answers, amount):
    force_amount(installation, amount)
    caller = session(installation, program)
    try:
        caller.run(first, answers)
        assert caller.finish() == 1
    finally:
        caller.close()
    if program == "pyx":
        records = list(dbfread.DBF(str(installation / (day_file_stem("DEMO1") + ".DBF"))))
        assert [r["CK_AMNT"] for r in records] == [5.0]
    else:
        line = (installation / (day_file_stem("DEMO2") + ".CLV")).read_text(encoding="cp437")
        assert ",5.00," in line or '"5.00"' in line, line


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGHUP], ids=["SIGTERM", "SIGHUP"])
def test_a_signal_while_the_payment_door_runs_keeps_the_paid_sale(installation, sig):
    caller = session(installation, "mrk")
    try:
        caller.run(ORDER_FIRST_QUESTION, order_answers_until_paid("900002"))
        caller.door.send_signal(sig)  # the BBS ends the order door; the check door was paid
        caller.finish()
    finally:
        caller.close()
    records = list(dbfread.DBF(str(installation / (day_file_stem("DEMO1") + ".DBF"))))
    assert [r["CK_NUMBER"] for r in records] == ["900002"]
    blocks = sales_blocks(installation / "SALESLOG.1")
    assert len(blocks) == 1
    assert "Jane Q Public (BBS: " in blocks[0]
    assert "*** Transaction Completed ***" in blocks[0]
    for name in HAND_OFF_FILES:
        assert not (installation / name).exists(), name
    assert "Returned, DOS Error: 0, Errorlevel: 1" in read_log(installation)


def ended(pid, timeout=10):
    """True once the process is gone (or a zombie nobody reaps) within the timeout."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            state = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()[0]
        except FileNotFoundError:
            return True
        if state in ("Z", "X"):
            return True
        time.sleep(0.05)
    return False


# Up to the payment door's first screen: the customer, two of item 1, payment by bank account.
def order_answers_up_to(first):
    answers = order_answers_until_paid("0")
    return answers[:answers.index(("1", CHECK_FIRST_QUESTION))] + [("1", first)]


@pytest.mark.parametrize("payment_program,first", [("PYX", CHECK_FIRST_QUESTION),
                                                   ("PYXPL", DEBIT_FIRST_QUESTION)])
def test_a_killed_order_door_takes_its_payment_door_along_and_the_next_run_cleans_up(
        installation, payment_program, first):
    with open(installation / "PYX.CFG", "a", encoding="cp437", newline="") as f:
        f.write(f"MRKPROGRAM={payment_program}\r\n")
    caller = session(installation, "mrk")
    try:
        caller.run(ORDER_FIRST_QUESTION, order_answers_up_to(first))
        (child,) = children_of(caller.door.pid)
        caller.door.kill()  # kill -9 of the order door while the payment door asks
        caller.door.wait()
        assert ended(child), "the payment door ran on without the order door"
    finally:
        caller.close()
    table = installation / (day_file_stem("DEMO1") + ".DBF")
    assert not table.exists() or list(dbfread.DBF(str(table))) == []
    assert not list(installation.glob("*.CLV"))
    assert all((installation / name).exists() for name in HAND_OFF_FILES)
    sales_log = installation / "SALESLOG.1"  # made with the sale's room set aside: no sale in it
    assert not sales_log.exists() or sales_log.read_bytes() == b""

    after = session(installation, "mrk")
    try:
        after.wait_for(ORDER_FIRST_QUESTION)
        for name in HAND_OFF_FILES:
            assert not (installation / name).exists(), name
    finally:
        after.close()
    log = read_log(installation)
    for name in HAND_OFF_FILES:
        assert f"Removed {name}, left by an earlier run that did not end." in log


ENDING_SIGNALS = [signal.SIGINT, signal.SIGXFSZ]


def children_of(pid):
    return [int(c) for c in open(f"/proc/{pid}/task/{pid}/children").read().split()]


@pytest.mark.parametrize("sig", ENDING_SIGNALS, ids=["SIGINT", "SIGXFSZ"])
@pytest.mark.parametrize("program,first", [("pyx", CHECK_FIRST_QUESTION),
                                           ("pyxpl", DEBIT_FIRST_QUESTION),
                                           ("mrk", ORDER_FIRST_QUESTION)])
def test_an_ending_signal_goes_through_the_orderly_end(installation, program, first, sig):
    caller = session(installation, program)
    try:
        caller.wait_for(first)
        caller.door.send_signal(sig)
        assert caller.finish() == 0
        assert "Error Type 255" in caller.text()
    finally:
        caller.close()
    log = read_log(installation)
    assert "Error Type 255 at: " in log


@pytest.mark.parametrize("sig", ENDING_SIGNALS, ids=["SIGINT", "SIGXFSZ"])
def test_an_ending_signal_after_a_stored_check_still_exits_with_1(installation, sig):
    caller = session(installation, "pyx")
    try:
        caller.run(CHECK_FIRST_QUESTION, check_answers("900004")[:-1])
        caller.door.send_signal(sig)
        assert caller.finish() == 1
    finally:
        caller.close()
    assert "Error Type 255 at: " in read_log(installation)


@pytest.mark.parametrize("sig", ENDING_SIGNALS, ids=["SIGINT", "SIGXFSZ"])
def test_an_ending_signal_to_the_paid_payment_door_keeps_the_sale(installation, sig):
    caller = session(installation, "mrk")
    try:
        caller.run(ORDER_FIRST_QUESTION, order_answers_until_paid("900005"))
        (child,) = children_of(caller.door.pid)
        os.kill(child, sig)  # the check door has stored the check
        caller.wait_for("Please select a transfer protocol")
        caller.run(None, ORDER_AFTER_PAYMENT[1:])
        assert caller.finish() == 0
    finally:
        caller.close()
    assert len(sales_blocks(installation / "SALESLOG.1")) == 1
    assert "Returned, DOS Error: 0, Errorlevel: 1" in read_log(installation)


def unlimited_cores():
    resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))


def assert_no_core_after_sigquit(installation, pid, wait):
    limits = open(f"/proc/{pid}/limits").read()
    core_line = next(line for line in limits.splitlines() if line.startswith("Max core"))
    assert core_line.split()[4:6] == ["0", "0"], core_line
    os.kill(pid, signal.SIGQUIT)
    assert wait() == -signal.SIGQUIT
    assert not list(installation.glob("core*"))


@pytest.mark.parametrize("program,first,answers", [
    ("pyx", CHECK_FIRST_QUESTION, []),
    ("pyxpl", DEBIT_FIRST_QUESTION, []),
    ("mrk", ORDER_FIRST_QUESTION, CUSTOMER_ANSWERS),  # the customer's details in memory
])
def test_no_door_of_the_suite_dumps_core(installation, program, first, answers):
    caller = session(installation, program, preexec_fn=unlimited_cores)
    try:
        caller.run(first, answers)
        assert_no_core_after_sigquit(installation, caller.door.pid,
                                     lambda: caller.door.wait(timeout=10))
    finally:
        caller.close()


def test_the_control_center_never_dumps_core(installation):
    console = pexpect.spawn(str(BIN / "pyxsysop"), [], cwd=str(installation), dimensions=(25, 80),
                            env={"TERM": "xterm", "PATH": "/usr/bin:/bin"},
                            preexec_fn=unlimited_cores)
    try:
        console.expect("Select one and press enter", timeout=20)

        def wait():
            console.expect(pexpect.EOF, timeout=10)
            console.close()
            return -console.signalstatus if console.signalstatus else console.exitstatus

        assert_no_core_after_sigquit(installation, console.pid, wait)
    finally:
        console.close(force=True)
