#!/usr/bin/python3
"""A minimal BBS front: accepts callers on a loopback TCP port and runs a door for each.

For every connection it writes a DOOR.SYS for the node (line 1 COM1:), hands the accepted
socket to the door as COM1=fd:N (or telnet:fd:N with --telnet), and waits for the door to end,
as a BBS does. Used by the end-to-end tests and for trying the doors with a real terminal
program:

    tests/bbs_launcher.py --install DIR --door build/bin/pyx --port 2323 [--telnet] [--once]
    telnet 127.0.0.1 2323      (or: socat -,raw,echo=0 TCP:127.0.0.1:2323)
"""
import argparse
import os
import socket
import subprocess
import sys

DROP_LINES = {
    1: "COM1:", 2: "38400", 3: "8", 4: "1", 5: "38400", 6: "Y", 7: "N", 8: "Y", 9: "Y",
    10: "JOHN Q CALLER", 11: "Springfield, IL", 12: "555-555-0199", 13: "555-555-0199",
    14: "secret", 15: "50", 16: "3", 17: "01/01/99", 18: "3600", 19: "60", 20: "GR",
    21: "24", 38: "Y",
}


def write_door_sys(path, node, overrides):
    lines = dict(DROP_LINES)
    lines[4] = str(node)
    lines.update(overrides)
    text = "".join(lines.get(n, "0") + "\r\n" for n in range(1, 53))
    with open(path, "w", encoding="cp437", newline="") as f:
        f.write(text)


def run_door(conn, args, node=1):
    node_dir = os.path.join(args.install, f"NODE{node}")
    os.makedirs(node_dir, exist_ok=True)
    overrides = {}
    if args.ansi is False:
        overrides[20] = "NG"
    write_door_sys(os.path.join(node_dir, "DOOR.SYS"), node, overrides)
    fd = conn.fileno()
    env = dict(os.environ)
    env["COM1"] = ("telnet:fd:%d" if args.telnet else "fd:%d") % fd
    command = [os.path.abspath(args.door), f"NODE{node}", *args.door_args]
    result = subprocess.run(command, cwd=args.install, env=env, pass_fds=(fd,),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return result.returncode


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--install", required=True, help="the door directory")
    parser.add_argument("--door", required=True, help="the door program")
    parser.add_argument("--port", type=int, default=0, help="loopback port (0: any free)")
    parser.add_argument("--telnet", action="store_true", help="speak telnet on the line")
    parser.add_argument("--no-ansi", dest="ansi", action="store_false", default=True)
    parser.add_argument("--once", action="store_true", help="serve one caller, then end")
    parser.add_argument("door_args", nargs="*", help="more door parameters (/F, /D)")
    args = parser.parse_args()
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", args.port))
    server.listen(1)
    print(f"listening on 127.0.0.1:{server.getsockname()[1]}", flush=True)
    while True:
        conn, _ = server.accept()
        with conn:
            code = run_door(conn, args)
        print(f"door ended with exit code {code}", flush=True)
        if args.once:
            return code


if __name__ == "__main__":
    sys.exit(main())
