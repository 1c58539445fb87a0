"""The configuration check (--check) of every program, run as the door's user in the door
directory: a good installation passes, and each fault it looks for is named in plain words."""
import os
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

from conftest import BIN, ROOT, program

DOOR_USER = "nobody"
PROGRAMS = ("pyx", "pyxpl", "mrk", "pyxsysop")


@pytest.fixture(scope="module", autouse=True)
def door_user_bin():
    """The programs where the door's user can reach them, as on a BBS: the build tree may lie in
    a directory only its owner may enter (a fresh clone under mktemp -d, say)."""
    global CHECK_BIN
    top = tempfile.mkdtemp(prefix="pyxcheckbin")
    os.chmod(top, 0o755)
    for name in PROGRAMS:
        shutil.copy2(program(name), top)
    CHECK_BIN = Path(top)
    yield
    shutil.rmtree(top)


def as_door_user(command, **kwargs):
    """Runs a command as the door's user: as root, dropped to an unprivileged user (the check
    says a superuser run proves nothing), else as it is."""
    if os.geteuid() == 0:
        command = ["setpriv", f"--reuid={DOOR_USER}", "--regid=nogroup", "--clear-groups",
                   *command]
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


@pytest.fixture
def door_dir():
    """A fresh installation the door's user owns (in a directory that user may enter)."""
    top = tempfile.mkdtemp(prefix="pyxcheck")
    os.chmod(top, 0o755)
    target = os.path.join(top, "bbs")
    subprocess.run([str(ROOT / "tools" / "new_installation.sh"), target, str(BIN.parent)],
                   check=True, stdout=subprocess.DEVNULL)
    if os.geteuid() == 0:
        shutil.chown(top, DOOR_USER)
        for base, dirs, files in os.walk(target):
            for name in [base] + [os.path.join(base, f) for f in files]:
                shutil.chown(name, DOOR_USER)
    yield target
    for base, dirs, files in os.walk(top):
        os.chmod(base, 0o755)
    shutil.rmtree(top)


def check(door_dir, name, *extra, env=None):
    return as_door_user([str(CHECK_BIN / name), "--check", *extra], cwd=door_dir,
                        env={**os.environ, **(env or {})})


def item_line(result, item):
    for line in result.stdout.splitlines():
        if line.startswith(item + ": "):
            return line[len(item) + 2:]
    raise AssertionError(f"no line for {item!r} in:\n{result.stdout}")


def set_config(door_dir, key, value):
    path = os.path.join(door_dir, "PYX.CFG")
    with open(path, "rb") as f:
        lines = [l for l in f.read().split(b"\r\n") if not l.upper().startswith(key + b"=")]
    lines.insert(0, key + b"=" + value)
    with open(path, "wb") as f:
        f.write(b"\r\n".join(lines))


def today_file(door_dir, name):
    """The name of today's day file as the check reports it."""
    result = check(door_dir, name)
    kind = "check table" if name == "pyx" else "paperless file"
    return re.search(r"\((\S+) will be created\)", item_line(result, "today's " + kind)).group(1)


@pytest.mark.parametrize("name", ["pyx", "pyxpl", "mrk", "pyxsysop"])
def test_a_good_installation_passes(door_dir, name):
    env = {"COM1": "tcp:127.0.0.1:2300"} if name == "pyxsysop" else {}
    if name == "mrk":
        # The payment door (MRKPROGRAM=pyx) along the BBS's PATH, where the run looks for it.
        env["PATH"] = f"{CHECK_BIN}:/usr/bin:/bin"
    result = check(door_dir, name, env=env)
    assert result.returncode == 0, result.stdout
    lines = result.stdout.splitlines()
    assert lines[-1] == "Everything checked is usable."
    assert all(re.match(r"[^:]+: OK", line) for line in lines[:-1]), result.stdout
    if name == "mrk":
        assert item_line(result, "MRKPROGRAM") == f"OK ({CHECK_BIN / 'pyx'})", "found along PATH"


def make_faults():
    """Each fault: what to break in the installation (a function of the door directory), the
    program, the item, words its line must hold, and the environment."""
    def chmod(name, mode):
        return lambda d: os.chmod(os.path.join(d, name), mode)

    def remove(name):
        return lambda d: os.unlink(os.path.join(d, name))

    def cut(name, size):
        return lambda d: os.truncate(os.path.join(d, name), size)

    def config(key, value):
        return lambda d: set_config(d, key, value)

    def today_unwritable(name):
        def breaks(d):
            day_file = os.path.join(d, today_file(d, name))
            shutil.copy(os.path.join(d, "PYX.CFG"), day_file)
            if os.geteuid() == 0:
                shutil.chown(day_file, DOOR_USER)
            os.chmod(day_file, 0o444)
        return breaks

    def program_not_runnable(d):
        door = os.path.join(d, "paydoor")
        shutil.copy(program("pyx"), door)
        os.chmod(door, 0o644)
        set_config(d, b"MRKPROGRAM", door.upper().encode())

    nothing = lambda d: None
    return [
        ("config missing", nothing, "pyx", "configuration file", "NOSUCH.CFG not found", {}),
        ("config unreadable", chmod("PYX.CFG", 0), "pyx", "configuration file",
         "PYX.CFG cannot be read: access denied", {}),
        ("prompts missing", remove("PYX.DAT"), "pyxpl", "PYX.DAT", "missing", {}),
        ("prompts damaged", cut("PYX.DAT", 129 * 10), "pyx", "PYX.DAT", "damaged", {}),
        ("catalog missing", remove("CATALOG.MRK"), "mrk", "CATALOG.MRK", "missing", {}),
        ("catalog damaged", cut("CATALOG.MRK", 7), "mrk", "CATALOG.MRK", "damaged", {}),
        ("code too short", config(b"MERCHANTCODE", b"AB"), "pyx", "MERCHANTCODE",
         '"AB" is not 5 letters or digits', {}),
        ("code empty", config(b"PLMERCHANTCODE", b""), "pyxsysop", "PLMERCHANTCODE", "not set",
         {"COM1": "tcp:127.0.0.1:2300"}),
        ("payment door missing", config(b"MRKPROGRAM", b"NOSUCHDOOR"), "mrk", "MRKPROGRAM",
         "not found in the door directory or along PATH", {}),
        # The door would not find it there either (it refuses to start), so neither does the check.
        ("payment door only beside mrk", nothing, "mrk", "MRKPROGRAM",
         "PYX not found in the door directory or along PATH", {"PATH": "/usr/bin:/bin"}),
        ("payment door not runnable", program_not_runnable, "mrk", "MRKPROGRAM",
         "cannot be run by user", {}),
        ("directory read-only", chmod(".", 0o555), "pyx", "today's check table",
         "cannot take new files", {}),
        ("today's table read-only", today_unwritable("pyx"), "pyx", "today's check table",
         "cannot be written by user", {}),
        ("today's debits read-only", today_unwritable("pyxpl"), "pyxpl",
         "today's paperless file", "cannot be written by user", {}),
        ("log read-only", lambda d: (open(os.path.join(d, "PYXLOG.3"), "w").close(),
                                     chmod("PYXLOG.3", 0o444)(d)),
         "mrk", "activity and sales logs, receipts", "PYXLOG.3", {}),
        ("line unknown", nothing, "pyx", "COM2", "", {"COM2": "carrier-pigeon:7"}),
        ("line device missing", nothing, "pyxpl", "COM1", "/dev/ttyNOSUCH cannot be opened",
         {"COM1": "/dev/ttyNOSUCH"}),
        ("archiver missing", config(b"PACKER", b"/NO/SUCH/ZIP"), "pyxsysop",
         "archiver (PACKER)", "/NO/SUCH/ZIP not found", {"COM1": "tcp:127.0.0.1:2300"}),
        ("no modem entry", config(b"MODEM", b""), "pyxsysop", "MODEM", "no MODEM entry", {}),
        ("modem line missing", nothing, "pyxsysop", "COM1", "cannot be opened",
         {"COM1": "/dev/ttyNOSUCH"}),
    ]


FAULTS = make_faults()


@pytest.mark.parametrize("case", FAULTS, ids=[f[0] for f in FAULTS])
def test_each_fault_is_named(door_dir, case):
    _, breaks, name, item, words, env = case
    breaks(door_dir)
    extra = ["NOSUCH.CFG"] if case[0] == "config missing" else []
    result = check(door_dir, name, *extra, env=env)
    assert result.returncode == 2, result.stdout
    line = item_line(result, item)
    assert not line.startswith("OK") and words in line, result.stdout
    assert result.stdout.splitlines()[-1] == "Mend the lines above before the doors run."
    # Every other item still gets its line: the check goes on past a fault.
    assert sum(1 for l in result.stdout.splitlines() if ": OK" in l) >= 3, result.stdout


def test_nothing_is_created(door_dir):
    before = sorted(os.listdir(door_dir))
    for name in ["pyx", "pyxpl", "mrk", "pyxsysop"]:
        check(door_dir, name)
    assert sorted(os.listdir(door_dir)) == before


@pytest.mark.skipif(os.geteuid() != 0, reason="needs the superuser")
def test_the_superuser_is_told_to_check_as_the_door_user(door_dir):
    result = subprocess.run([program("pyx"), "--check"], cwd=door_dir, capture_output=True,
                            text=True)
    assert result.returncode == 2
    assert "the superuser passes every permission check" in result.stdout.splitlines()[0]
