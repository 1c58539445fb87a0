#!/usr/bin/python3
"""How long a door takes to start, and what a large catalog adds to the order door's start.

Each door runs RUNS times on a fresh copy of the sample installation, its caller on a socket
pair (COM1=fd:N), until it shows its first question. Two times are taken from just before the
door is started (fork and exec included):

  own work   until the first byte reaches the caller, less the 100 ms the door waits after
             opening the port for the line to settle: everything the door does itself
  question   until its first question has arrived

Then the order door runs the same way with a generated CATALOG.MRK of ITEMS items in 100
categories (4 MB for 10,000 items, built by mrkcat from a generated catalog source): once with
the sample catalog's items over and over, once with every text at its full length (the most
memory a catalog of that size takes). The difference of its median time to the first question
from the sample catalog's is what the large catalog adds. Medians and the slowest run are shown, in milliseconds.

usage: bench/startup_bench.py [--build BUILD_DIR] [--runs 20] [--items 10000]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from mend_support import (CHECK_FIRST_QUESTION, DEBIT_FIRST_QUESTION,  # noqa: E402
                          ORDER_FIRST_QUESTION, Session)

FIRST_QUESTION = {"pyx": CHECK_FIRST_QUESTION, "pyxpl": DEBIT_FIRST_QUESTION,
                  "mrk": ORDER_FIRST_QUESTION}
# The door waits this long after opening its port before it sends anything.
SETTLE_MS = 100
CATEGORIES = 100


def one_run(installation, bin_dir, program):
    """Milliseconds to the first byte and to the first question of one start of the door."""
    start = time.monotonic()
    session = Session(installation, bin_dir, program, 1)
    try:
        while not session.raw:
            session.pump(0.001)
            if session.closed or time.monotonic() - start > 20:
                raise RuntimeError(f"{program} sent nothing")
        first_byte = time.monotonic()
        session.wait_for(FIRST_QUESTION[program])
        question = time.monotonic()
    finally:
        session.close()
    return (first_byte - start) * 1000, (question - start) * 1000


def measure(installation, bin_dir, program, runs):
    own, question = [], []
    for _ in range(runs):
        first_byte_ms, question_ms = one_run(installation, bin_dir, program)
        own.append(first_byte_ms - SETTLE_MS)
        question.append(question_ms)
    return own, question


def sample_item_blocks():
    """The item entries of the sample catalog source, each as its lines (ITEM line first)."""
    blocks = []
    text = (ROOT / "sample" / "catalog.txt").read_bytes().decode("cp437")
    for line in text.splitlines():
        if line.startswith("ITEM "):
            blocks.append([line])
        elif line.startswith("CATEGORY "):
            blocks.append(None)  # ends the item above
        elif blocks and blocks[-1] is not None and line.startswith("  "):
            blocks[-1].append(line)
    return [b for b in blocks if b]


def catalog_source(items, full_texts):
    """A catalog source of "items" items over CATEGORIES categories: the sample catalog's items
    over and over (numbered), or with every text at its full length."""
    lines = []
    per_category = -(-items // CATEGORIES)
    samples = sample_item_blocks()
    for number in range(items):
        if number % per_category == 0:
            category = number // per_category
            if full_texts:
                lines.append(f"CATEGORY Category {category:03d} " + "c" * 37)
                lines += [f"DESC Description line {n} " + "d" * 27 for n in range(1, 6)]
            else:
                lines += [f"CATEGORY Category {category:03d}", "DESC Goods for the home."]
        if full_texts:
            lines.append(f"ITEM Item {number:05d} " + "i" * 39)
            lines += [f"  DESC Item line {n} " + "e" * 32 for n in range(1, 6)]
            lines += ["  AUX " + "a" * 79, f"  PRICE {1 + number % 500}.95", "  WEIGHT 1.5",
                      "  FLAGS TAXABLE SHIPPED QUANTITY"]
        else:
            sample = samples[number % len(samples)]
            lines.append(f"{sample[0][:44]} {number:05d}")
            lines += sample[1:]
    return "\r\n".join(lines) + "\r\n"


def build_catalog(installation, bin_dir, items, full_texts):
    source = Path(installation) / "big_catalog.txt"
    source.write_bytes(catalog_source(items, full_texts).encode("cp437"))
    catalog = Path(installation) / "CATALOG.MRK"
    subprocess.run([str(Path(bin_dir) / "mrkcat"), "build", str(source), str(catalog)],
                   check=True, stdout=subprocess.DEVNULL)
    return catalog.stat().st_size


def show(label, values):
    print(f"{label:<34} {statistics.median(values):8.1f} {max(values):8.1f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--items", type=int, default=10000)
    args = parser.parse_args()
    bin_dir = Path(args.build).resolve() / "bin"
    with tempfile.TemporaryDirectory() as tmp:
        installation = Path(tmp) / "bbs"
        subprocess.run([str(ROOT / "tools" / "new_installation.sh"), str(installation),
                        str(bin_dir.parent)], check=True, stdout=subprocess.DEVNULL)
        print(f"{args.runs} runs each, milliseconds from the start of the door")
        print(f"{'':<34} {'median':>8} {'slowest':>8}")
        questions = {}
        for program in ("pyx", "pyxpl", "mrk"):
            own, question = measure(installation, bin_dir, program, args.runs)
            show(f"{program}: own work before 1st byte", own)
            show(f"{program}: first question", question)
            questions[program] = question
        for full_texts in (False, True):
            large = Path(tmp) / ("full" if full_texts else "sample")
            shutil.copytree(installation, large)
            size = build_catalog(large, bin_dir, args.items, full_texts)
            _, question = measure(large, bin_dir, "mrk", args.runs)
            kind = "every text full" if full_texts else "sample texts"
            show(f"mrk, {args.items} items, {kind}", question)
            added = statistics.median(question) - statistics.median(questions["mrk"])
            print(f"  a catalog of {args.items} items ({size} bytes, {kind}) adds {added:.1f} ms "
                  "to the order door's first question (medians)")


if __name__ == "__main__":
    main()
