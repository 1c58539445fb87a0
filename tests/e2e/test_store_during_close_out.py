"""A caller confirming a check or a debit while the real control center packs the same day
file: the archiver (slowed down by a wrapper) runs while the close-out holds the file's gate,
so the door's store waits, finds the file packed and lands in the day's next file. The board
gets the packed file as it was, and a second close-out delivers the next one: every
transaction reaches the board exactly once."""
import os
import time
import zipfile

import dbfread

from check_support import (FIRST_QUESTION, IDENTIFY_AND_CONFIRM, LEAVE, assert_personal_check,
                           personal_check_up_to_edit_menu)
from conftest import read_log
from sysop_support import PAPER_TRAIL, PAPERLESS
from test_delivery import Board, line_for, log_of, start_sysop
from test_door_store import only, socket_caller, todays_first  # noqa: F401 (a fixture)
from test_pyxpl import DebitCaller

PACKING_SECONDS = 4


def slow_archiver(tmp_path):
    """An archiver that keeps a copy of the file it was given, says that it started, waits,
    then packs with zip; returns (its path, the copy, the started sign)."""
    copy = tmp_path / "packed-copy"
    started = tmp_path / "packing-started"
    script = tmp_path / "slowzip"
    script.write_text("#!/bin/sh\n"
                      'cp "$2" "%s"\n'
                      'touch "%s"\n'
                      "sleep %d\n"
                      'exec /usr/bin/zip -q "$@"\n' % (copy, started, PACKING_SECONDS))
    script.chmod(0o755)
    return script, copy, started


def start_close_out(installation, board, paperless, packer):
    port = board.listen(hayes=True, kind=PAPERLESS if paperless else PAPER_TRAIL)
    line, args = line_for(installation, "tcp", port)
    config = installation / "PYX.CFG"
    lines = [entry for entry in config.read_bytes().decode("cp437").splitlines()
             if not entry.upper().startswith("PACKER=")]
    config.write_bytes("\r\n".join(lines + ["PACKER=%s" % packer]).encode("cp437"))
    return start_sysop(installation, line, args + (["/L"] if paperless else []))


def wait_for(path, proc):
    deadline = time.monotonic() + 60
    while not path.exists():
        assert time.monotonic() < deadline and proc.poll() is None
        time.sleep(0.05)


def finish(proc, board):
    _, err = proc.communicate(timeout=240)
    board.finish()
    return proc.returncode, err.decode(errors="replace")


def table_in(archive_bytes, tmp_path, data_name):
    archive = tmp_path / ("check-" + data_name + ".ZIP")
    archive.write_bytes(archive_bytes)
    return zipfile.ZipFile(archive).read(data_name)


def assert_delivered_once_each(board, tmp_path, expected):
    """expected: data file name -> its bytes; each arrived in one archive, once."""
    assert sorted(board.tally) == sorted(name[:-4] + ".ZIP" for name in expected), board.tally
    for data_name, data in expected.items():
        copies = board.tally[data_name[:-4] + ".ZIP"]
        assert len(copies) == 1, "%s arrived %d times" % (data_name, len(copies))
        assert table_in(copies[0], tmp_path, data_name) == data


def closing_then_next(installation, tmp_path, board, paperless, first, confirm):
    """Starts the close-out, lets the caller confirm while the archiver runs; returns the
    packed copy, the first close-out's exit code and stderr."""
    packer, copy, started = slow_archiver(tmp_path)
    proc = start_close_out(installation, board, paperless, packer)
    wait_for(started, proc)
    confirm()
    code, err = finish(proc, board)
    return copy.read_bytes(), code, err


def test_a_check_confirmed_while_the_close_out_packs_is_delivered_by_the_next_close_out(
        installation, socket_caller, tmp_path):  # noqa: F811
    caller = socket_caller("pyx")
    caller.wait_for(FIRST_QUESTION)
    for keys, then in personal_check_up_to_edit_menu() + IDENTIFY_AND_CONFIRM[:-1]:
        caller.answer(keys, then)
    first = only(installation, "??0DEMO1.DBF")
    board = Board(tmp_path)

    def confirm():
        caller.send(b"Y\r")
        caller.settle(1.0)
        assert "is now complete" not in caller.text()  # waiting for the gate

    packed, code, err = closing_then_next(installation, tmp_path, board, False, first, confirm)
    assert code == 0, err
    caller.wait_for("Your transaction is now complete.")
    caller.answer(*LEAVE)
    assert caller.exit_code() == 1
    # What the board got is the table as it was packed; the check is in the next table.
    assert first.read_bytes() == packed
    assert list(dbfread.DBF(str(first))) == []
    following = only(installation, "??1DEMO1.DBF")
    assert not following.with_suffix(".SNT").exists()
    assert not following.with_suffix(".ZIP").exists()
    records = list(dbfread.DBF(str(following)))
    assert len(records) == 1
    assert_personal_check(records[0])
    assert f"Using {following.name}." in read_log(installation)
    assert_delivered_once_each(board, tmp_path, {first.name: packed})
    # The next close-out delivers the check.
    stored = following.read_bytes()
    proc = start_close_out(installation, board, False, "/usr/bin/zip")
    code, err = finish(proc, board)
    assert code == 0, err
    assert "1 packed, 1 sent, 0 skipped, 0 kept for the next run; exit code 0" in err
    assert_delivered_once_each(board, tmp_path, {first.name: packed, following.name: stored})
    assert following.with_suffix(".SNT").exists()
    assert "Sent %s" % following.with_suffix(".ZIP").name in log_of(installation)


def test_a_debit_agreed_while_the_close_out_packs_is_delivered_by_the_next_close_out(
        installation, socket_caller, tmp_path):  # noqa: F811
    first = installation / todays_first(".CLV", "DEMO2")
    first.write_bytes(b'"an earlier debit"\r\n')
    caller = socket_caller("pyxpl", DebitCaller)
    caller.sign_a_checking_debit()
    board = Board(tmp_path)

    def confirm():
        caller.send(b"\r")
        caller.settle(1.0)
        assert "Returning to BBS" not in caller.text()  # waiting for the gate

    packed, code, err = closing_then_next(installation, tmp_path, board, True, first, confirm)
    assert code == 0, err
    caller.wait_for("Returning to BBS...")
    assert caller.exit_code() == 1
    assert packed == first.read_bytes() == b'"an earlier debit"\r\n'
    following = only(installation, "??1DEMO2.CLV")
    assert not following.with_suffix(".SNT").exists()
    stored = following.read_bytes()
    line = stored.decode("cp437")
    assert line.count("\r\n") == 1
    assert '"Bob Ace Smith"' in line and ",1234567890," in line
    assert_delivered_once_each(board, tmp_path, {first.name: packed})
    proc = start_close_out(installation, board, True, "/usr/bin/zip")
    code, err = finish(proc, board)
    assert code == 0, err
    assert_delivered_once_each(board, tmp_path, {first.name: packed, following.name: stored})
    assert following.with_suffix(".SNT").exists()
