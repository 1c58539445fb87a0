"""pyxtrans as a bookkeeper uses it on a door directory: the list of day files with where each
stands on its way to the processor, records filtered by kind and date, totals per kind and day,
read back by Python's csv and json modules."""
import csv
import io
import json
import re
import subprocess

import pytest

from conftest import ROOT, program


def check_fields():
    """The fields of the paper-check door's day table, as its source declares them."""
    text = (ROOT / "pyx" / "check_record.cc").read_text()
    return [f"{n}:{t}:{w}:{d}" for n, t, w, d in
            re.findall(r'\{"(\w+)", \'(\w)\', (\d+), (\d+)\}', text)]


def store_checks(directory, base, entries):
    """A check table with one record per (entry date YYYYMMDD, amount)."""
    demo = program("table_demo")
    subprocess.run([demo, str(directory), "create", base, *check_fields()], check=True)
    for date, amount in entries:
        subprocess.run([demo, str(directory), "append", base, "MER_ID=DEMO1",
                        f"ENTRY_DATE={date}", f"CK_AMNT={amount}", "CK_ACCT=123456789012",
                        "CK_DATE=12/24/2026", "F_NAME1:=Ann, \"Jr\""], check=True)


def debit_line(date, amount, name="JOHN DOE"):
    return (f'{date},123456789,07/04/70,"{name}",3105551234,"1 MAIN ST, APT 2","SPRINGFIELD",'
            f'"IL","62701","",DEMO2,"",{amount},"",000123456789,"",27,"","011000015",'
            f'"FIRST BANK"\r\n').encode("cp437")


@pytest.fixture
def books(tmp_path):
    """A door directory with a pending check table of two days' records, a delivered one, a
    packed paperless file whose archive still waits, and a pending paperless file."""
    store_checks(tmp_path, "CO0DEMO1", [("20261224", "10.00"), ("20261225", "25.50"),
                                        ("20261225", "4.50")])
    store_checks(tmp_path, "CN0DEMO1", [("20261223", "1.25")])
    (tmp_path / "CN0DEMO1.SNT").write_bytes(b"")
    (tmp_path / "CP0DEMO2.CLV").write_bytes(debit_line("12/25/26", "25.00") + b"\x1a")
    (tmp_path / "CP0DEMO2.SNT").write_bytes(b"")
    (tmp_path / "CP0DEMO2.ZIP").write_bytes(b"PK\x05\x06" + bytes(18))
    (tmp_path / "CQ0DEMO2.CLV").write_bytes(debit_line("12/26/26", "7.00", "ZOÉ Ä"))
    return tmp_path


def pyxtrans(*args, cwd=None):
    result = subprocess.run([program("pyxtrans"), *map(str, args)], capture_output=True,
                            cwd=cwd)
    assert result.returncode == 0, result.stderr
    return result.stdout.decode("utf-8")


def test_the_list_tells_pending_waiting_and_delivered_apart(books):
    listed = json.loads(pyxtrans(books, "--json"))
    states = {f["file"]: (f["state"], f["records"]) for f in listed}
    assert states == {"CN0DEMO1.DBF": ("delivered", 1), "CO0DEMO1.DBF": ("pending", 3),
                      "CP0DEMO2.CLV": ("waiting", 1), "CQ0DEMO2.CLV": ("pending", 1)}
    table = pyxtrans(cwd=books)
    assert re.search(r"CP0DEMO2\.CLV +paperless +waiting +1", table), table
    # Once the archive is delivered (the close-out deletes it), the file is delivered.
    (books / "CP0DEMO2.ZIP").unlink()
    assert "delivered" in [f["state"] for f in json.loads(pyxtrans(books, "--json"))
                           if f["file"] == "CP0DEMO2.CLV"]


def test_records_of_a_kind_with_one_header_iso_dates_and_a_date_range(books):
    rows = list(csv.DictReader(io.StringIO(pyxtrans(books, "--kind", "checks"), newline="")))
    assert [(r["FILE"], r["FILE_STATE"], r["ENTRY_DATE"], r["CK_AMNT"]) for r in rows] == [
        ("CN0DEMO1.DBF", "delivered", "2026-12-23", "1.25"),
        ("CO0DEMO1.DBF", "pending", "2026-12-24", "10.00"),
        ("CO0DEMO1.DBF", "pending", "2026-12-25", "25.50"),
        ("CO0DEMO1.DBF", "pending", "2026-12-25", "4.50")]
    assert rows[0]["CK_DATE"] == "2026-12-24" and rows[0]["F_NAME1"] == 'Ann, "Jr"'
    assert rows[0]["CK_ACCT"] == "********9012"
    ranged = list(csv.DictReader(io.StringIO(
        pyxtrans(books, "--kind", "checks", "--from", "2026-12-24", "--to", "2026-12-24",
                 "--full"), newline="")))
    assert [(r["ENTRY_DATE"], r["CK_ACCT"]) for r in ranged] == [("2026-12-24", "123456789012")]
    debits = json.loads(pyxtrans(books, "--kind", "debits", "--json"))
    assert [(d["FILE"], d["FILE_STATE"], d["DATE"], d["AMOUNT"], d["NAME"]) for d in debits] == [
        ("CP0DEMO2.CLV", "waiting", "2026-12-25", "25.00", "JOHN DOE"),
        ("CQ0DEMO2.CLV", "pending", "2026-12-26", "7.00", "ZOÉ Ä")]
    assert debits[0]["STATE"] == "IL" and debits[0]["SSN"] == "*****6789"
    assert json.loads(pyxtrans(books, "--kind", "debits", "--json", "--from", "2027-01-01")) == []
    # A directory without tables of the kind still gives the header of its columns.
    empty = books / "empty"
    empty.mkdir()
    header = next(csv.reader(io.StringIO(pyxtrans(empty, "--kind", "checks"), newline="")))
    assert header[:4] == ["FILE", "FILE_STATE", "MER_ID", "SUB_ID"] and "CK_AMNT" in header


def test_totals_per_kind_and_day(books):
    expected = [("checks", "2026-12-23", 1, "1.25"), ("checks", "2026-12-24", 1, "10.00"),
                ("checks", "2026-12-25", 2, "30.00"), ("debits", "2026-12-25", 1, "25.00"),
                ("debits", "2026-12-26", 1, "7.00")]
    rows = list(csv.DictReader(io.StringIO(pyxtrans(books, "--totals"), newline="")))
    assert sorted((r["KIND"], r["DATE"], int(r["COUNT"]), r["AMOUNT"]) for r in rows) == expected
    totals = json.loads(pyxtrans(books, "--totals", "--json", "--kind", "debits", "--from",
                                 "2026-12-26"))
    assert totals == [{"kind": "debits", "date": "2026-12-26", "count": 1, "amount": "7.00",
                       "cents": 700}]


def test_named_files_and_wrong_command_lines(books):
    rows = list(csv.reader(io.StringIO(pyxtrans(books, "co0demo1.dbf", "CN0DEMO1.DBF"),
                                       newline="")))
    assert len(rows) == 5 and rows[0][:3] == ["FILE", "FILE_STATE", "MER_ID"]
    for args, words in [(["CO0DEMO1.DBF", "CP0DEMO2.CLV"], "--kind checks or --kind debits"),
                        (["--from", "12/25/26"], "YYYY-MM-DD"),
                        (["--kind", "cards"], "checks or debits")]:
        result = subprocess.run([program("pyxtrans"), str(books), *args], capture_output=True,
                                text=True)
        assert result.returncode == 2 and words in result.stderr, result.stderr
    missing = subprocess.run([program("pyxtrans"), str(books), "NOSUCH.DBF"],
                             capture_output=True, text=True)
    assert missing.returncode == 1 and "no such day file" in missing.stderr
