"""The order entry door run by a BBS with its caller on a socket: a purchase of two items paid
through the check door, which runs as its child on the same line."""
import os
import socket
import subprocess

import dbfread
import pytest

from caller_support import Caller, TelnetCaller
from check_support import IDENTIFY_AND_CONFIRM, prefilled_check_up_to_edit_menu
from conftest import BIN, program, read_log, write_door_sys
from mend_support import CUSTOMER_ANSWERS


# The check door's questions with the customer's answers prefilled: ENTER takes each of them.
CHECK_ANSWERS = prefilled_check_up_to_edit_menu() + IDENTIFY_AND_CONFIRM + [
    ("", "Please select a transfer protocol")]


def start_mrk(installation, line, fd):
    node_dir = installation / "NODE1"
    node_dir.mkdir(exist_ok=True)
    write_door_sys(node_dir / "DOOR.SYS")
    env = dict(os.environ, COM1=line, PATH=f"{BIN}:{os.environ.get('PATH', '')}")
    env.pop("COMSPEC", None)
    return subprocess.Popen([program("mrk"), "NODE1"], cwd=str(installation), env=env,
                            pass_fds=(fd,), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def start_mrk_from_door32_sys(installation, tmp_path, fd):
    """Runs mrk as a BBS that hands its doors a telnet socket does: DOOR32.SYS in a node
    directory named by its absolute path, no COMn set, the payment door named by its host path,
    the door's own directory as the working directory."""
    node_dir = tmp_path / "srv" / "bbs" / "node1"
    node_dir.mkdir(parents=True)
    (node_dir / "door32.sys").write_bytes(
        b"2\r\n%d\r\n38400\r\nDemo BBS\r\n7\r\nJANE PUBLIC\r\njane\r\n50\r\n60\r\n1\r\n1\r\n" % fd)
    config = installation / "PYX.CFG"
    config.write_bytes(config.read_bytes().replace(b"MRKPROGRAM=pyx",
                                                   b"MRKPROGRAM=" + program("pyx").encode()))
    env = {k: v for k, v in os.environ.items() if not k.startswith("COM")}
    env["PATH"] = "/usr/bin:/bin"  # the payment door is not found along PATH
    return subprocess.Popen([program("mrk"), f"{node_dir}/", str(config)], cwd=str(installation),
                            env=env, pass_fds=(fd,), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def buy(caller, category, item, quantity=None):
    caller.answer("B", "Please Select a Category:")
    caller.answer(category, "Please Select an Item:")
    caller.answer(item, "Do you wish to purchase this item?")
    caller.send(b"Y")
    if quantity is None:
        caller.answer("", "Item Total:")
    else:
        caller.answer("", "Quantity?")
        caller.answer(quantity, "Item Total:")
    caller.answer("", "Please Select an Item:")
    caller.answer("Q", "Please Select a Category:")
    caller.answer("Q", "Enter Command:")


@pytest.mark.parametrize("bbs", ["door_sys", "door32_sys"])
def test_purchase_paid_by_the_check_door(installation, tmp_path, bbs):
    ours, theirs = socket.socketpair()
    try:
        if bbs == "door_sys":
            door = start_mrk(installation, "fd:%d" % theirs.fileno(), theirs.fileno())
            caller = Caller(ours.fileno(), door)
        else:
            door = start_mrk_from_door32_sys(installation, tmp_path, theirs.fileno())
            caller = TelnetCaller(ours.fileno(), door)
        theirs.close()
        caller.wait_for("authorizing transactions:")
        for keys, then in CUSTOMER_ANSWERS:
            caller.answer(keys, then)
        buy(caller, "1", "1", "2")
        buy(caller, "2", "1", "1")
        assert "Total: $      63.01" in caller.text()
        caller.answer("C", "Please select one:")
        caller.answer("1", "Would you like to pay by check now?", )
        for keys, then in CHECK_ANSWERS:
            caller.answer(keys, then, )
        caller.answer("Q", "Enter Command:")
        assert "Main Menu" in caller.text()  # the cart is empty
        caller.answer("Q", "Returning to BBS")
        assert caller.exit_code() == 0
    finally:
        ours.close()

    tables = list(installation.glob("*.DBF"))
    assert len(tables) == 1
    records = list(dbfread.DBF(str(tables[0])))
    assert len(records) == 1
    assert records[0]["CK_AMNT"] == 63.01
    assert records[0]["ADDRESS"] == "42 Wallaby Way"

    sales = (installation / "SALESLOG.1").read_bytes().decode("cp437")
    assert "==[ Sales Receipt ]" in sales
    assert "Jane Q Public (BBS: " in sales
    assert "Total: $      63.01" in sales
    assert "*** Transaction Completed ***" in sales  # the check door's log lines
    assert not (installation / "RECEIPT.1").exists()  # declined download
    for name in ("MRKCFG.1", "MRK1.BBS", "PYX!1.BAT"):
        assert not (installation / name).exists(), name
    log = read_log(installation)
    assert "Returned, DOS Error: 0, Errorlevel: 1" in log
    assert "MRK: " in log and "---------- MRK Program Exiting -----------" in log
    if bbs == "door32_sys":  # both doors read the drop file and spoke on the inherited socket
        assert log.count("Jane Public online.") == 2, log
        assert log.count("UART: Opening Port #1") == 3, log  # mrk, pyx, mrk again
