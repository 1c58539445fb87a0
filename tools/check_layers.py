#!/usr/bin/python3
"""Checks that every include of the program folders points down the layers.

The layers, top to bottom: the programs (pyx, pyxpl, mrk, pyxsysop and the command-line tools of
tools/), the door session kit (kit), which sits on the communications kit (comm) and the table
storage (table), the emulated PC (pc), and the host (platform). A file includes headers of its
own folder and of the folders below it, never of one beside it or above it. Only platform/ speaks
to the host: above it a file includes nothing from <...> but the C++ standard library (and, in
tests, GoogleTest). The test harnesses (tests/, bench/, fuzz/) stand outside the layers.

Prints each include that breaks the rules and exits 1 if there is one.
"""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent

# Folder -> the folders its files may include (its own is always allowed).
BELOW = {
    "platform": set(),
    "pc": {"platform"},
    "comm": {"pc", "platform"},
    "table": {"platform"},
    "kit": {"comm", "table", "pc", "platform"},
}
for program in ("pyx", "pyxpl", "mrk", "pyxsysop"):
    BELOW[program] = {"kit", "comm", "table", "pc", "platform"}
# The tools read and write the programs' files, so they sit above the programs.
BELOW["tools"] = {"pyx", "pyxpl", "mrk", "pyxsysop"} | BELOW["pyx"]

# The headers of the C++ standard library, the C ones in their <c...> form included.
STANDARD = set("""
algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv chrono
cinttypes climits clocale cmath codecvt compare complex concepts condition_variable coroutine
csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque
exception execution expected filesystem format forward_list fstream functional future
initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale map memory
memory_resource mutex new numbers numeric optional ostream queue random ranges ratio regex
scoped_allocator semaphore set shared_mutex source_location span sstream stack stdexcept
stop_token streambuf string string_view syncstream system_error thread tuple type_traits
typeindex typeinfo unordered_map unordered_set utility valarray variant vector version
""".split())
TEST_ONLY = {"gtest/gtest.h", "gtest/gtest-spi.h", "gmock/gmock.h"}

# Known breaks, each with the reason it stands; a file listed here may include just these.
EXCEPTIONS = {
    # Tests that run real processes against the file locks and the exit chain (fork, wait,
    # signals) or make a directory where a file is expected.
    ("pyxpl/debit_record_test.cc", "sys/wait.h"),
    ("pyxpl/debit_record_test.cc", "unistd.h"),
    ("pyxpl/debit_flow_test.cc", "sys/stat.h"),
    ("mrk/order_flow_test.cc", "signal.h"),
    ("kit/door_run_test.cc", "signal.h"),
    ("kit/door_run_test.cc", "sys/stat.h"),
    ("table/table_concurrency_test.cc", "signal.h"),
    ("table/table_concurrency_test.cc", "sys/wait.h"),
    ("table/table_concurrency_test.cc", "unistd.h"),
}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def problems():
    for folder, allowed in sorted(BELOW.items()):
        for path in sorted((ROOT / folder).glob("*")):
            if path.suffix not in (".h", ".cc"):
                continue
            name = f"{folder}/{path.name}"
            is_test = "test" in path.stem or path.stem.startswith("fake_")
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                kind, header = match.groups()
                if (name, header) in EXCEPTIONS:
                    continue
                where = f"{name}:{number}: {kind}{header}{'>' if kind == '<' else kind}"
                if kind == '"' and "/" in header and not header.startswith("gtest/"):
                    top = header.split("/", 1)[0]
                    if top != folder and top not in allowed:
                        yield f"{where}: {folder}/ may not include {top}/"
                elif kind == '"' and "/" not in header:
                    yield f"{where}: include by folder (\"{folder}/...\")"
                elif folder != "platform":
                    if header in STANDARD or (is_test and header in TEST_ONLY):
                        continue
                    yield f"{where}: only platform/ includes host headers"


def main():
    found = list(problems())
    for problem in found:
        print(problem, file=sys.stderr)
    if found:
        print(f"{len(found)} include(s) against the layers (tools/check_layers.py)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
