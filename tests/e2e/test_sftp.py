"""The close-out delivering its archives to a processor's SFTP drop box: a real OpenSSH server
(Debian's sshd, started here on loopback) with its own host key and authorized_keys. Each
archive goes up as NAME.part, is checked by size and renamed; only then it is deleted here."""
import os
import pathlib
import signal
import subprocess
import time
import zlib

import pytest

from conftest import program
from sftp_support import SSHD, SshServer, fingerprint, free_port, make_key

pytestmark = pytest.mark.skipif(not os.path.exists(SSHD), reason="openssh-server is not installed")

CODE = "DEMO1"


@pytest.fixture
def server(tmp_path):
    s = SshServer(tmp_path / "sshd").start()
    yield s
    s.stop()


def configure(installation, **settings):
    """PYX.CFG with the given keys replaced."""
    path = installation / "PYX.CFG"
    lines = [line for line in path.read_bytes().decode("cp437").splitlines()
             if line.split("=", 1)[0].upper() not in settings]
    lines += ["%s=%s" % item for item in settings.items()]
    path.write_bytes("\r\n".join(lines).encode("cp437"))


def use_server(installation, tmp_path, server, known=True, **overrides):
    """Points the installation at the server; known=False leaves its host key untrusted."""
    known_hosts = tmp_path / "known_hosts"
    known_hosts.write_text(server.known_hosts_line() if known else "")
    settings = dict(SFTPURL=server.url(), SFTPKEY=str(server.client_key),
                    SFTPKNOWNHOSTS=str(known_hosts))
    settings.update(overrides)
    configure(installation, **settings)
    return known_hosts


def archives(installation, sizes):
    """Archives waiting to be sent (as a failed earlier close-out leaves them): name -> bytes."""
    made = {}
    for i, size in enumerate(sizes):
        name = "C%d0%s.ZIP" % (i + 1, CODE)
        data = os.urandom(size)
        (installation / name).write_bytes(data)
        made[name] = data
    return made


def run_sysop(installation, *args, timeout=120):
    proc = subprocess.run([program("pyxsysop"), "/P1", *args], cwd=str(installation),
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, timeout=timeout)
    return proc.returncode, log_of(installation)


def log_of(installation):
    return (installation / "PYXSYSOP.LOG").read_bytes().decode("cp437")


def remote_names(server):
    return sorted(p.name for p in server.root.iterdir())


def local_archives(installation):
    return sorted(p.name for p in installation.iterdir() if p.name.endswith(".ZIP"))


def test_three_day_files_are_packed_and_delivered_byte_for_byte(installation, tmp_path, server):
    use_server(installation, tmp_path, server, PACKER="/usr/bin/zip", CMDLINE="")
    tables = {}
    for i in range(3):
        base = "C%d0%s" % (i + 1, CODE)
        tables[base] = bytes(range(256)) * (i + 2) + b"\x1a"
        (installation / (base + ".DBF")).write_bytes(tables[base])
    code, log = run_sysop(installation)
    assert code == 0, log
    assert remote_names(server) == sorted(b + ".ZIP" for b in tables)
    assert local_archives(installation) == []
    for base, table in tables.items():
        sent = (server.root / (base + ".ZIP")).read_bytes()
        inside = subprocess.run(["unzip", "-p", str(server.root / (base + ".ZIP")), base + ".DBF"],
                                check=True, stdout=subprocess.PIPE).stdout
        assert inside == table
        assert "Sent %s.ZIP: %d bytes, CRC-32 %08X." % (base, len(sent), zlib.crc32(sent)) in log
        assert (installation / (base + ".SNT")).exists()
    assert "*** Transfer Successful." in log


def test_an_unknown_host_key_is_refused_with_its_fingerprint_until_the_sysop_trusts_it(
        installation, tmp_path, server):
    known_hosts = use_server(installation, tmp_path, server, known=False)
    made = archives(installation, [3000, 4000])
    code, log = run_sysop(installation)
    assert code == 17, log
    assert remote_names(server) == []
    assert local_archives(installation) == sorted(made)
    assert "host key is not known. Nothing was sent." in log
    assert fingerprint(server.base / "host_key.pub") in log
    command = "ssh-keyscan -p %d 127.0.0.1 >> %s" % (server.port, known_hosts)
    assert command in log
    # The session never got as far as the log-on.
    assert "Accepted publickey" not in server.log.read_text()
    # The SysOp runs the command shown (after comparing the fingerprint); the next run delivers.
    subprocess.run(command, shell=True, check=True, stderr=subprocess.DEVNULL)
    code, log = run_sysop(installation)
    assert code == 0, log
    for name, data in made.items():
        assert (server.root / name).read_bytes() == data


def test_a_changed_host_key_is_refused_and_nothing_is_sent(installation, tmp_path, server):
    other = make_key(tmp_path / "other_host_key")
    known_hosts = use_server(installation, tmp_path, server)
    known_hosts.write_text(server.known_hosts_line(pathlib.Path(str(other) + ".pub")))
    made = archives(installation, [3000])
    code, log = run_sysop(installation)
    assert code == 17, log
    assert "HOST KEY HAS CHANGED" in log
    assert fingerprint(server.base / "host_key.pub") in log
    assert "ssh-keygen -R '[127.0.0.1]:%d' -f %s" % (server.port, known_hosts) in log
    assert remote_names(server) == []
    assert local_archives(installation) == sorted(made)
    assert "Accepted publickey" not in server.log.read_text()


def test_a_key_the_server_does_not_accept_is_a_rejected_log_on(installation, tmp_path, server):
    stranger = make_key(tmp_path / "stranger_key")
    use_server(installation, tmp_path, server, SFTPKEY=str(stranger))
    made = archives(installation, [3000])
    code, log = run_sysop(installation)
    assert code == 16, log
    assert "the server refused the key of %s" % server.user in log
    assert remote_names(server) == []
    assert local_archives(installation) == sorted(made)


def test_a_session_killed_mid_upload_is_finished_by_the_next_run_without_duplicates(
        installation, tmp_path, server):
    use_server(installation, tmp_path, server)
    made = archives(installation, [20000, 96 << 20, 30000])
    big = max(made, key=lambda name: len(made[name]))
    proc = subprocess.Popen([program("pyxsysop"), "/P1"], cwd=str(installation),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    part = server.root / (big + ".part")
    deadline = time.monotonic() + 60
    while not (part.exists() and part.stat().st_size > (1 << 20)):
        assert proc.poll() is None and time.monotonic() < deadline, log_of(installation)
        time.sleep(0.002)
    assert server.kill_sessions()
    proc.communicate(timeout=60)
    log = log_of(installation)
    assert proc.returncode == 7, log
    assert "*** Transfer FAILED: the connection dropped" in log
    assert big in local_archives(installation)
    assert not (server.root / big).exists()
    for name in made:
        # Whatever went before the drop was delivered once and deleted here.
        assert (server.root / name).exists() != (installation / name).exists()
    code, log = run_sysop(installation)
    assert code == 0, log
    assert remote_names(server) == sorted(made)
    assert local_archives(installation) == []
    for name, data in made.items():
        assert (server.root / name).read_bytes() == data
        assert log.count("Sent %s:" % name) == 1


@pytest.mark.parametrize("where, cause", [
    ("missing", "no such file or directory"),
    ("read-only", "permission denied"),
])
def test_a_drop_box_that_cannot_take_the_file_keeps_every_archive(
        installation, tmp_path, server, where, cause):
    directory = server.root / "inbox"
    if where == "read-only":
        directory.mkdir()
        directory.chmod(0o555)
    use_server(installation, tmp_path, server, SFTPURL=server.url(directory))
    made = archives(installation, [3000, 4000])
    code, log = run_sysop(installation)
    assert code == 7, log
    assert "*** Transfer FAILED: %s" % cause in log
    assert local_archives(installation) == sorted(made)
    assert not directory.exists() or list(directory.iterdir()) == []
    for name in made:
        assert "Not delivered: %s (%s" % (name, cause) in log


def test_a_name_already_on_the_server_is_never_overwritten(installation, tmp_path, server):
    use_server(installation, tmp_path, server)
    made = archives(installation, [3000, 4000])
    first, second = sorted(made)
    (server.root / first).write_bytes(b"the processor's own file")
    code, log = run_sysop(installation)
    assert code == 7, log
    assert (server.root / first).read_bytes() == b"the processor's own file"
    assert "%s already exists on the server; it is never overwritten." % (server.root / first) in log
    assert "Skipped by the receiver: %s, kept for the next run." % first in log
    assert local_archives(installation) == [first]
    assert (server.root / second).read_bytes() == made[second]
    assert remote_names(server) == sorted(made)


def test_no_server_listening_is_no_connection(installation, tmp_path, server):
    use_server(installation, tmp_path, server,
               SFTPURL="sftp://%s@127.0.0.1:%d/in/" % (server.user, free_port()))
    made = archives(installation, [3000])
    code, log = run_sysop(installation)
    assert code == 13, log
    assert "Connection refused" in log
    assert local_archives(installation) == sorted(made)


def test_a_hung_server_ends_the_run_at_the_timeout(installation, tmp_path, server):
    use_server(installation, tmp_path, server, SFTPTIMEOUT="2")
    made = archives(installation, [3000])
    os.kill(server.proc.pid, signal.SIGSTOP)  # the kernel accepts, nobody answers
    try:
        started = time.monotonic()
        code, log = run_sysop(installation, timeout=30)
        elapsed = time.monotonic() - started
    finally:
        os.kill(server.proc.pid, signal.SIGCONT)
    assert code == 14, log
    assert elapsed < 20
    assert "did not answer within 2 seconds" in log
    assert local_archives(installation) == sorted(made)


def test_a_server_that_stops_answering_mid_upload_ends_the_run_at_the_timeout(
        installation, tmp_path, server):
    use_server(installation, tmp_path, server, SFTPTIMEOUT="2")
    made = archives(installation, [96 << 20])
    (name,) = made
    proc = subprocess.Popen([program("pyxsysop"), "/P1"], cwd=str(installation),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    part = server.root / (name + ".part")
    deadline = time.monotonic() + 60
    while not (part.exists() and part.stat().st_size > (1 << 20)):
        assert proc.poll() is None and time.monotonic() < deadline, log_of(installation)
        time.sleep(0.002)
    stopped = server.kill_sessions(signal.SIGSTOP)
    try:
        started = time.monotonic()
        proc.communicate(timeout=30)
        elapsed = time.monotonic() - started
    finally:
        server.kill_sessions()
    log = log_of(installation)
    assert stopped and proc.returncode == 14, log
    assert elapsed < 20
    assert "*** Transfer FAILED: the server did not answer within 2 seconds" in log
    assert local_archives(installation) == [name]


@pytest.mark.parametrize("url, problem", [
    ("ftp://user@host/in/", "it must begin with sftp://"),
    ("sftp://user:secret@host/in/", "it holds a password"),
    ("sftp://host/in/", "it names no user"),
    ("sftp://user@host:99999/in/", "its port is not between 1 and 65535"),
])
def test_an_unusable_url_refuses_before_anything_is_packed(installation, tmp_path, server, url,
                                                          problem):
    use_server(installation, tmp_path, server, SFTPURL=url, PACKER="/usr/bin/zip", CMDLINE="")
    (installation / ("C10%s.DBF" % CODE)).write_bytes(b"table")
    code, log = run_sysop(installation)
    assert code == 18, log
    assert problem in log
    assert local_archives(installation) == []
    assert not (installation / ("C10%s.SNT" % CODE)).exists()


def test_only_the_control_center_links_the_ssh_library():
    for name in ("pyx", "pyxpl", "mrk"):
        linked = subprocess.run(["ldd", program(name)], check=True, stdout=subprocess.PIPE,
                                text=True).stdout
        assert "libssh" not in linked, name
    assert "libssh" in subprocess.run(["ldd", program("pyxsysop")], check=True,
                                      stdout=subprocess.PIPE, text=True).stdout
