"""A real OpenSSH server for the close-out's SFTP delivery: Debian's sshd started as a child on
a free loopback port, with its own host key, authorized_keys and configuration in a temporary
directory, running as the current user."""
import os
import pathlib
import signal
import socket
import subprocess
import time

SSHD = "/usr/sbin/sshd"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_key(path):
    subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", path.name, "-f", str(path)],
                   check=True)
    return path


def fingerprint(public_key):
    """The SHA256 fingerprint ssh-keygen -l prints for a public key file."""
    out = subprocess.run(["ssh-keygen", "-l", "-f", str(public_key)], check=True,
                         stdout=subprocess.PIPE, text=True).stdout
    return out.split()[1]


def children(pid):
    """Every process below pid."""
    found = []
    parents = {}
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        parents.setdefault(int(stat.rsplit(")", 1)[1].split()[1]), []).append(int(entry.name))
    todo = [pid]
    while todo:
        for child in parents.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


class SshServer:
    """sshd on 127.0.0.1 serving SFTP from its own directory tree. The drop box is `root`; the
    client key the close-out uses is `client_key`, trusted through `authorized_keys`."""

    def __init__(self, base):
        self.base = pathlib.Path(base)
        self.base.mkdir(parents=True, exist_ok=True)
        self.base.chmod(0o755)
        self.host_key = make_key(self.base / "host_key")
        self.client_key = make_key(self.base / "client_key")
        self.authorized_keys = self.base / "authorized_keys"
        self.authorized_keys.write_bytes((self.base / "client_key.pub").read_bytes())
        self.root = self.base / "dropbox"
        self.root.mkdir()
        self.user = os.environ.get("USER") or subprocess.run(
            ["id", "-un"], check=True, stdout=subprocess.PIPE, text=True).stdout.strip()
        self.port = free_port()
        self.proc = None
        self.log = self.base / "sshd.log"

    def url(self, directory=None):
        return "sftp://%s@127.0.0.1:%d%s/" % (self.user, self.port, directory or self.root)

    def known_hosts_line(self, public_key=None):
        key = (public_key or self.base / "host_key.pub").read_text().split()
        return "[127.0.0.1]:%d %s %s\n" % (self.port, key[0], key[1])

    def start(self):
        config = self.base / "sshd_config"
        # The temporary directory is world-writable up the path, which the strict modes check
        # refuses for authorized_keys; the files here are the test's own.
        config.write_text("\n".join([
            "Port %d" % self.port,
            "ListenAddress 127.0.0.1",
            "HostKey %s" % self.host_key,
            "PidFile %s" % (self.base / "sshd.pid"),
            "AuthorizedKeysFile %s" % self.authorized_keys,
            "StrictModes no",
            "UsePAM no",
            "PasswordAuthentication no",
            "KbdInteractiveAuthentication no",
            "PubkeyAuthentication yes",
            "PermitRootLogin prohibit-password",
            "AllowUsers %s" % self.user,
            "Subsystem sftp internal-sftp",
            "LogLevel VERBOSE",
            "",
        ]))
        command = [SSHD, "-D", "-e", "-f", str(config)]
        if os.geteuid() == 0:
            # As root, sshd would write through any directory's permission bits; without these
            # capabilities a read-only directory is read-only to it too.
            os.makedirs("/run/sshd", exist_ok=True)
            command = ["setpriv", "--bounding-set", "-dac_override,-dac_read_search,-fowner",
                       "--"] + command
        self.log_file = open(self.log, "wb")
        self.proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=self.log_file,
                                     stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 10
        while b"Server listening" not in self.log.read_bytes():
            assert self.proc.poll() is None, self.log.read_text()
            assert time.monotonic() < deadline, self.log.read_text()
            time.sleep(0.05)
        return self

    def kill_sessions(self, sig=signal.SIGKILL):
        """Signals every per-connection process: SIGKILL drops the client's connection at
        once, SIGSTOP leaves it open with nobody answering."""
        killed = children(self.proc.pid)
        for pid in killed:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        return killed

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.kill_sessions()
            try:
                os.kill(self.proc.pid, signal.SIGCONT)
            except ProcessLookupError:
                pass
            self.proc.terminate()
            self.proc.wait(10)
        if self.proc:
            self.log_file.close()
