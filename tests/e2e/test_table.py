"""Tables written by the table storage, read back by independent dBASE readers."""
import datetime
import struct
import subprocess

import dbf
import dbfread
import pytest

from conftest import program

DATE = "2001-07-04"
TODAY = datetime.date(2001, 7, 4)

# The check table's fields: name, type, width, decimals.
CHECK_FIELDS = [
    ("MER_ID", "C", 5, 0), ("SUB_ID", "C", 5, 0), ("WA_ID", "N", 6, 0),
    ("TRANS_ID", "N", 5, 0), ("ENTRY_DATE", "D", 8, 0), ("TYPE_ACCT", "C", 1, 0),
    ("COMP_NAME", "C", 40, 0), ("F_NAME1", "C", 20, 0), ("L_NAME1", "C", 20, 0),
    ("F_NAME2", "C", 20, 0), ("L_NAME2", "C", 20, 0), ("ADDRESS", "C", 40, 0),
    ("CITY", "C", 30, 0), ("STATE", "C", 2, 0), ("ZIPCODE", "C", 5, 0),
    ("PHONE", "N", 10, 0), ("AUTH_NAME", "C", 40, 0), ("CK_DATE", "D", 8, 0),
    ("CK_NUMBER", "C", 6, 0), ("CK_AMNT", "N", 7, 2), ("CK_ABA", "C", 9, 0),
    ("CK_ACCT", "C", 18, 0), ("CK_MEMO", "C", 40, 0), ("CK_DLNUM", "C", 28, 0),
    ("CK_SSNUM", "C", 9, 0), ("CK_VERIFY", "L", 1, 0), ("CK_GUAR", "L", 1, 0),
    ("WA_CARD", "N", 16, 0), ("ENTERED_BY", "C", 3, 0), ("SYS1", "C", 4, 0),
    ("SYS2", "C", 4, 0),
]

# Records as given on the command line, and as a reader must see them (None: blank field).
RECORDS = [
    ({"MER_ID": "AB123", "SUB_ID": "SUB01", "WA_ID": "0", "TRANS_ID": "1",
      "ENTRY_DATE": "07/04/01", "TYPE_ACCT": "C", "F_NAME1": "JOHN Q", "L_NAME1": "PUBLIC",
      "ADDRESS": "12 MAIN ST", "CITY": "SPRINGFIELD", "STATE": "CA", "ZIPCODE": "90210",
      "PHONE": "3105551234", "AUTH_NAME": "JOHN Q PUBLIC", "CK_DATE": "20010704",
      "CK_NUMBER": "1001", "CK_AMNT": "12.5", "CK_ABA": "123456789", "CK_ACCT": "000123456789",
      "CK_DLNUM": "CAD1234567", "CK_VERIFY": "T", "CK_GUAR": "F", "ENTERED_BY": "ZKW"},
     {"MER_ID": "AB123", "SUB_ID": "SUB01", "WA_ID": 0, "TRANS_ID": 1, "ENTRY_DATE": TODAY,
      "TYPE_ACCT": "C", "COMP_NAME": "", "F_NAME1": "JOHN Q", "L_NAME1": "PUBLIC",
      "F_NAME2": "", "L_NAME2": "", "ADDRESS": "12 MAIN ST", "CITY": "SPRINGFIELD",
      "STATE": "CA", "ZIPCODE": "90210", "PHONE": 3105551234, "AUTH_NAME": "JOHN Q PUBLIC",
      "CK_DATE": TODAY, "CK_NUMBER": "1001", "CK_AMNT": 12.5, "CK_ABA": "123456789",
      "CK_ACCT": "000123456789", "CK_MEMO": "", "CK_DLNUM": "CAD1234567", "CK_SSNUM": "",
      "CK_VERIFY": True, "CK_GUAR": False, "WA_CARD": None, "ENTERED_BY": "ZKW", "SYS1": "",
      "SYS2": ""}),
    ({"MER_ID": "AB123", "SUB_ID": "SUB01", "WA_ID": "0", "TRANS_ID": "2",
      "ENTRY_DATE": "07/04/2001", "TYPE_ACCT": "B", "COMP_NAME": "ACME WIDGETS AND SONS",
      "F_NAME1": "JANE", "L_NAME1": "DOE", "ADDRESS": "1 A VERY LONG ADDRESS THAT GOES ON AND ON",
      "CITY": "LOS ANGELES", "STATE": "CA", "ZIPCODE": "90001", "PHONE": "2135550000",
      "AUTH_NAME": "JANE DOE", "CK_DATE": "12/31/1999", "CK_NUMBER": "123456",
      "CK_AMNT": "1234567.5", "CK_ABA": "987654321", "CK_ACCT": "123456789012345678",
      "CK_DLNUM": "CA", "CK_SSNUM": "123456789", "CK_VERIFY": "F", "CK_GUAR": "T",
      "ENTERED_BY": "ZKW"},
     {"MER_ID": "AB123", "SUB_ID": "SUB01", "WA_ID": 0, "TRANS_ID": 2, "ENTRY_DATE": TODAY,
      "TYPE_ACCT": "B", "COMP_NAME": "ACME WIDGETS AND SONS", "F_NAME1": "JANE",
      "L_NAME1": "DOE", "F_NAME2": "", "L_NAME2": "",
      "ADDRESS": "1 A VERY LONG ADDRESS THAT GOES ON AND O", "CITY": "LOS ANGELES",
      "STATE": "CA", "ZIPCODE": "90001", "PHONE": 2135550000, "AUTH_NAME": "JANE DOE",
      "CK_DATE": datetime.date(1999, 12, 31), "CK_NUMBER": "123456",
      "CK_AMNT": 4567.5,  # the leftmost digits do not fit in 7 characters
      "CK_ABA": "987654321", "CK_ACCT": "123456789012345678", "CK_MEMO": "",
      "CK_DLNUM": "CA", "CK_SSNUM": "123456789", "CK_VERIFY": False, "CK_GUAR": True,
      "WA_CARD": None, "ENTERED_BY": "ZKW", "SYS1": "", "SYS2": ""}),
]


def demo(directory, *args, date=DATE, check=True):
    command = [program("table_demo"), str(directory)]
    if date:
        command += ["--date", date]
    return subprocess.run(command + list(args), capture_output=True, text=True, timeout=60,
                          check=check)


def create_check_table(directory, name="C50AB123"):
    demo(directory, "create", name,
         *[f"{n}:{t}:{w}:{d}" for n, t, w, d in CHECK_FIELDS])
    return directory / f"{name}.DBF"


def append(directory, name, values):
    demo(directory, "append", name, *[f"{k}={v}" for k, v in values.items()])


def header(path):
    """Version, date, record count, header length and record length from the header bytes."""
    raw = path.read_bytes()[:12]
    version, year, month, day, count, header_length, record_length = struct.unpack(
        "<BBBBIHH", raw)
    return version, datetime.date(1900 + year, month, day), count, header_length, record_length


def python_dbf_records(path):
    """The records as python3-dbf reads them; it keeps the blanks that pad C fields."""
    table = dbf.Table(str(path))
    table.open(dbf.READ_ONLY)
    try:
        return [{name.upper(): unpadded(record[name]) for name in table.field_names}
                for record in table]
    finally:
        table.close()


def unpadded(value):
    return value.rstrip() if isinstance(value, str) else value


@pytest.fixture
def check_table(tmp_path):
    path = create_check_table(tmp_path)
    for given, _ in RECORDS:
        append(tmp_path, "C50AB123", given)
    return path


def test_new_table_header_and_descriptors(tmp_path):
    path = create_check_table(tmp_path)
    raw = path.read_bytes()
    record_length = 1 + sum(w for _, _, w, _ in CHECK_FIELDS)
    assert header(path) == (0x03, TODAY, 0, 32 * len(CHECK_FIELDS) + 33, record_length)
    assert len(raw) == 32 + 32 * len(CHECK_FIELDS) + 2
    assert raw[-2:] == b"\x0d\x1a"
    assert raw[12:32] == bytes(20)
    for i, (name, kind, width, decimals) in enumerate(CHECK_FIELDS):
        d = raw[32 + 32 * i:64 + 32 * i]
        assert d[:11] == name.encode().ljust(11, b"\0")
        assert chr(d[11]) == kind and d[16] == width and d[17] == decimals
        assert d[12:16] == bytes(4) and d[18:] == bytes(14)
    assert list(dbfread.DBF(str(path))) == []
    assert python_dbf_records(path) == []


def test_every_field_of_every_record_reads_back_in_both_readers(check_table):
    expected = [seen for _, seen in RECORDS]
    table = dbfread.DBF(str(check_table))
    assert table.field_names == [n for n, _, _, _ in CHECK_FIELDS]
    assert [dict(r) for r in table] == expected
    assert python_dbf_records(check_table) == expected


def test_header_after_appends(check_table):
    raw = check_table.read_bytes()
    version, date, count, header_length, record_length = header(check_table)
    assert (version, date, count) == (0x03, TODAY, len(RECORDS))
    assert len(raw) == header_length + count * record_length + 1
    assert raw[-1:] == b"\x1a"
    # The fixed-width forms as written.
    first = raw[header_length:header_length + record_length]
    assert first[0:1] == b" "
    offsets = {}
    at = 1
    for name, _, width, _ in CHECK_FIELDS:
        offsets[name] = (at, at + width)
        at += width
    field = lambda name: first[slice(*offsets[name])]
    assert field("CK_AMNT") == b"  12.50"
    assert field("TRANS_ID") == b"    1"
    assert field("ENTRY_DATE") == b"20010704"
    assert field("CK_VERIFY") == b"T"
    assert field("WA_CARD") == b" " * 16


def test_header_date_follows_the_last_append(check_table, tmp_path):
    demo(tmp_path, "append", "C50AB123", "MER_ID=AB123", "TRANS_ID=3", date="2002-01-31")
    assert header(check_table)[1:3] == (datetime.date(2002, 1, 31), 3)


def test_table_written_by_another_program_takes_appends(tmp_path):
    # A table made by the other dBASE library, appended to by the storage.
    path = tmp_path / "PEER.DBF"
    peer = dbf.Table(str(path), "NAME C(10); AMOUNT N(7,2); PAID L; WHEN D", dbf_type="db3")
    peer.open(dbf.READ_WRITE)
    peer.append(("FIRST", 1.25, True, datetime.date(1996, 1, 3)))
    peer.close()

    demo(tmp_path, "append", "PEER", "NAME=SECOND", "AMOUNT=99.5", "PAID=F", "WHEN=19991231")
    records = [dict(r) for r in dbfread.DBF(str(path))]
    assert records == [
        {"NAME": "FIRST", "AMOUNT": 1.25, "PAID": True, "WHEN": datetime.date(1996, 1, 3)},
        {"NAME": "SECOND", "AMOUNT": 99.5, "PAID": False, "WHEN": datetime.date(1999, 12, 31)},
    ]
    _, _, count, header_length, record_length = header(path)
    assert count == 2
    assert path.stat().st_size == header_length + 2 * record_length + 1
    listed = demo(tmp_path, "list", "PEER").stdout.splitlines()
    assert [line[1:11].rstrip() for line in listed] == ["FIRST", "SECOND"]


def test_parallel_stores_number_every_record_once(tmp_path):
    demo(tmp_path, "create", "SHARED", "TRANS_ID:N:5", "NODE:C:3")
    nodes = [str(n) for n in range(1, 7)]
    each = 60
    runs = [subprocess.Popen([program("table_demo"), str(tmp_path), "--date", DATE, "store",
                              "SHARED", str(each), node], stderr=subprocess.PIPE, text=True)
            for node in nodes]
    for run in runs:
        _, errors = run.communicate(timeout=120)
        assert run.returncode == 0, errors
    records = list(dbfread.DBF(str(tmp_path / "SHARED.DBF")))
    assert [r["TRANS_ID"] for r in records] == list(range(1, len(nodes) * each + 1))
    assert sorted(r["NODE"] for r in records) == sorted(nodes * each)
    assert header(tmp_path / "SHARED.DBF")[2] == len(nodes) * each
    assert len(python_dbf_records(tmp_path / "SHARED.DBF")) == len(nodes) * each


def test_crash_leftovers_are_put_right_by_the_next_append(check_table, tmp_path):
    raw = check_table.read_bytes()
    _, _, _, header_length, record_length = header(check_table)
    # A third record cut off halfway, without its end-of-file byte; the header still says 2.
    check_table.write_bytes(raw[:-1] + b" AB123SUB01" + b"x" * 40)
    assert len(demo(tmp_path, "list", "C50AB123").stdout.splitlines()) == 2
    append(tmp_path, "C50AB123", {"MER_ID": "AB123", "TRANS_ID": "3"})
    raw = check_table.read_bytes()
    assert len(raw) == header_length + 3 * record_length + 1
    assert header(check_table)[2] == 3
    records = list(dbfread.DBF(str(check_table)))
    assert [r["TRANS_ID"] for r in records] == [1, 2, 3]
    assert records[2]["SUB_ID"] == ""


@pytest.mark.parametrize("content, code", [
    (None, 2),
    (b"", 100),
    (b"\x03" + bytes(10), 100),
    (b"\x04" + bytes(200), 1001),
    (b"just some text, not a table at all\r\n" * 10, 1001),
])
def test_missing_or_foreign_table_ends_with_its_code(tmp_path, content, code):
    if content is not None:
        (tmp_path / "BAD.DBF").write_bytes(content)
    result = demo(tmp_path, "append", "BAD", "MER_ID=AB123", check=False)
    assert result.returncode == 2
    assert result.stderr.startswith(f"Error Type {code} at ")
    if content is not None:
        assert (tmp_path / "BAD.DBF").read_bytes() == content
