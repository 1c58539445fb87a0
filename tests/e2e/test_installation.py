"""Installing the suite and keeping an installation: the set-up script over an edited
installation, cmake --install, and --help / --version on every program."""
import subprocess

import pytest

from conftest import BIN, ROOT, program

SETUP = str(ROOT / "tools" / "new_installation.sh")
PROGRAMS = ["pyx", "pyxpl", "mrk", "pyxsysop", "pyxdat", "mrkcat", "pyxtrans"]


def set_up(directory, script=SETUP, *extra):
    result = subprocess.run([script, str(directory), *extra], check=True, capture_output=True,
                            text=True)
    return result.stdout


def prompt_texts(directory):
    return subprocess.run([program("pyxdat"), "dump", str(directory / "PYX.DAT")], check=True,
                          capture_output=True).stdout


def test_reinstall_keeps_what_the_sysop_edited(installation):
    assert (installation / "catalog.txt").exists() and (installation / "pyxdat.txt").exists()
    edited = {
        "PYX.CFG": b"MERCHANTCODE=MINE1\r\nPAYTO=My Own Board\r\n",
        "DISP/EDIT3.BBS": b"@0E@My own question screen\r\n",
        "CATALOG.MRK": b"my own catalog, built elsewhere",
    }
    for name, content in edited.items():
        (installation / name).write_bytes(content)
    (installation / "DISP" / "EDIT5.BBS").unlink()
    # The SysOp edits the prompt source and removes PYX.DAT to have it built again.
    source = installation / "pyxdat.txt"
    source.write_bytes(source.read_bytes() + b"\r\n499 My own prompt\r\n")
    (installation / "PYX.DAT").unlink()
    # Directories the SysOp spelled in lower case are found, not doubled.
    (installation / "DISP").rename(installation / "disp")
    output = set_up(installation, SETUP, str(BIN.parent))
    for name, content in edited.items():
        path = installation / name.replace("DISP/", "disp/")
        assert path.read_bytes() == content, name
    assert "Kept" in output and "PYX.CFG" in output and "disp/EDIT3.BBS" in output, output
    assert (installation / "disp" / "EDIT5.BBS").read_bytes() == \
        (ROOT / "sample" / "DISP" / "EDIT5.BBS").read_bytes()
    assert "disp/EDIT5.BBS" in output.split("Kept")[0], output
    assert not (installation / "DISP").exists()
    assert b"My own prompt" in prompt_texts(installation)
    assert (installation / "catalog.txt").exists() and (installation / "pyxdat.txt").exists()


def test_cmake_install_then_set_up_from_the_installed_script(tmp_path):
    prefix = tmp_path / "opt"
    subprocess.run(["cmake", "--install", str(BIN.parent), "--prefix", str(prefix)], check=True,
                   stdout=subprocess.DEVNULL)
    for name in PROGRAMS + ["pyx-new-installation"]:
        assert (prefix / "bin" / name).is_file(), name
    assert (prefix / "share" / "pyx" / "sample" / "PYX.CFG").is_file()
    doors = tmp_path / "doors"
    set_up(doors, str(prefix / "bin" / "pyx-new-installation"))
    for name in ["PYX.CFG", "PYX.DAT", "CATALOG.MRK", "NODE1/DOOR.SYS", "DISP/EDIT3.BBS"]:
        assert (doors / name).is_file(), name
    door_sys = (doors / "NODE1" / "DOOR.SYS").read_bytes().split(b"\r\n")
    assert len(door_sys) == 53 and door_sys[-1] == b"", "52 lines, each ended by CR LF"


@pytest.mark.parametrize("name", PROGRAMS)
def test_help_and_version_on_every_program(name, tmp_path):
    for option, expected in [("--help", "usage: "), ("--version", name + " ")]:
        result = subprocess.run([program(name), option, "PYX.CFG", "/D"], cwd=str(tmp_path),
                                capture_output=True, text=True, timeout=10)
        assert result.returncode == 0, (option, result.stderr)
        assert result.stdout.startswith(expected), (option, result.stdout)
        assert list(tmp_path.iterdir()) == [], "nothing else was done"


@pytest.mark.parametrize("name", ["pyx", "pyxpl", "mrk"])
def test_door_help_is_complete_without_the_readme(name):
    """A SysOp reading --help on an installed system (no README beside it) learns the drop
    files, the line settings and what exit code 2 means."""
    text = subprocess.run([program(name), "--help"], capture_output=True, text=True,
                          timeout=10).stdout
    for needed in ["DOOR.SYS", "DOOR32.SYS", "door32.sys", "COMn", "stdio", "2 when the door could "
                   "not\nstart"]:
        assert needed in text, needed
    assert "README" not in text


def test_bad_source_line_names_its_file_and_the_summary_still_comes(installation):
    (installation / "PYX.DAT").unlink()
    (installation / "CATALOG.MRK").unlink()
    (installation / "DISP" / "EDIT5.BBS").unlink()
    with open(installation / "pyxdat.txt", "ab") as f:
        f.write(b"not a record\r\n")
    with open(installation / "catalog.txt", "ab") as f:
        f.write(b"NOT A KEYWORD\r\n")
    result = subprocess.run([SETUP, str(installation), str(BIN.parent)], capture_output=True,
                            text=True)
    assert result.returncode == 1
    assert "pyxdat.txt: line " in result.stderr and "catalog.txt: line " in result.stderr
    assert "Added to" in result.stdout and "DISP/EDIT5.BBS" in result.stdout
    assert "Kept as they were" in result.stdout
    assert "PYX.DAT: not built, mend pyxdat.txt" in result.stdout
    assert "CATALOG.MRK: not built, mend catalog.txt" in result.stdout
    assert not (installation / "PYX.DAT").exists()
