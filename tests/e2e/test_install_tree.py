"""What cmake --install puts beside the programs: the manual pages (readable by man, without
warnings), the README, the door wrapper, the set-up notes for each BBS, and the examples of log
rotation and of the nightly close-out."""
import os
import subprocess

import pytest

from conftest import BIN

MAN_PAGES = ["man1/pyx.1", "man1/pyxpl.1", "man1/mrk.1", "man1/pyxsysop.1", "man1/pyxtrans.1",
             "man5/pyx.cfg.5"]
DOCS = ["README.md", "door.sh", "bbs_synchronet.txt", "bbs_mystic.txt", "bbs_enigma.txt",
        "examples/pyx.logrotate", "examples/pyx_close_out.service",
        "examples/pyx_close_out.timer", "examples/pyx_close_out.cron"]


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    target = tmp_path_factory.mktemp("prefix")
    subprocess.run(["cmake", "--install", str(BIN.parent), "--prefix", str(target)], check=True,
                   stdout=subprocess.DEVNULL)
    return target


@pytest.mark.parametrize("page", MAN_PAGES)
def test_each_manual_page_reads_cleanly(prefix, page):
    path = prefix / "share" / "man" / page
    result = subprocess.run(["man", "--warnings", "-l", str(path)], capture_output=True,
                            text=True, env={**os.environ, "MANWIDTH": "80", "MANPAGER": "cat",
                                            "LC_ALL": "C.UTF-8"})
    assert result.returncode == 0 and result.stderr == "", result.stderr
    name = path.name.rsplit(".", 1)[0]
    assert f"{name} - " in " ".join(result.stdout.split()), result.stdout[:300]
    for section in ["NAME", "SYNOPSIS" if page.startswith("man1") else "KEYS", "SEE ALSO"]:
        assert f"\n{section}\n" in result.stdout


def test_docs_and_examples_are_installed(prefix):
    docs = prefix / "share" / "doc" / "pyx"
    for name in DOCS:
        assert (docs / name).is_file(), name
    assert os.access(docs / "door.sh", os.X_OK)
    rotation = (prefix / "etc" / "logrotate.d" / "pyx").read_text()
    for pattern in ["/PYXLOG.[0-9] ", "/SALESLOG.[0-9][0-9][0-9]\n", "/PYXSYSOP.LOG {"]:
        assert pattern in rotation
    assert "pyxsysop /P1" in (docs / "examples" / "pyx_close_out.service").read_text()
    assert "pyxsysop /P1" in (docs / "examples" / "pyx_close_out.cron").read_text()
    readme = (docs / "README.md").read_text()
    assert "Do not try the\ndoors as root first" in readme


def test_the_installed_wrapper_runs_a_door(prefix, installation):
    """door.sh, with its two paths set, runs the door in the installation with COM1=stdio."""
    script = (prefix / "share" / "doc" / "pyx" / "door.sh").read_text()
    script = script.replace("DOORS=/srv/bbs/doors/pyx", f"DOORS={installation}")
    script = script.replace("BIN=/opt/pyx/bin", f"BIN={prefix / 'bin'}")
    wrapper = installation / "door.sh"
    wrapper.write_text(script)
    wrapper.chmod(0o755)
    result = subprocess.run([str(wrapper), "pyx", "--version"], capture_output=True, text=True,
                            cwd="/")
    assert result.returncode == 0 and "pyx" in result.stdout
