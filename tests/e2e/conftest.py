"""Shared fixtures of the end-to-end tests: the built programs and fresh installations."""
import os
import pathlib
import runpy
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BIN = pathlib.Path(os.environ.get("PYX_BIN", ROOT / "build" / "bin"))


def program(name):
    """The path of a built program."""
    path = BIN / name
    assert path.exists(), f"{path} is not built"
    return str(path)


@pytest.fixture
def installation(tmp_path):
    """A fresh copy of the sample installation, as a SysOp would make it."""
    target = tmp_path / "bbs"
    subprocess.run([str(ROOT / "tools" / "new_installation.sh"), str(target), str(BIN.parent)],
                   check=True, stdout=subprocess.DEVNULL)
    return target


def write_door_sys(path, node=1, overrides=None):
    """A DOOR.SYS as the loopback BBS front writes it (a caller on COM1 with ANSI), with the
    lines in overrides (number -> text) changed."""
    writer = runpy.run_path(str(ROOT / "tests" / "bbs_launcher.py"))["write_door_sys"]
    writer(str(path), node, overrides or {})


def read_log(installation, node=1):
    """The activity log of a node, decoded as code page 437."""
    return (installation / f"PYXLOG.{node}").read_bytes().decode("cp437")
