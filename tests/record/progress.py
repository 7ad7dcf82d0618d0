#!/usr/bin/env python3
"""quillmere-record's progress line: on a terminal (a pseudo-terminal here)
one line written over itself, with the ticks, the frames and their rate, the
view's width and, at the end, a line feed; nothing of it in a pipe or with
--quiet.

Usage: progress.py PATH/TO/quillmere-record [CLASS]
"""
import decimal
import fcntl
import json
import os
import pty
import re
import struct
import subprocess
import sys
import tempfile
import termios
import unittest

RECORDER = None
# Two threads: the flights are short, and other tests run beside them.
THREADS = ["--threads", "2"]

LINE = re.compile(r"quillmere-record: tick (\d+) of (\d+), (\d+) frames at (\d+(?:\.\d)?)/s, "
                  r"(?:(\d+) pictures, )?width (\d\.\de[+-]\d{2,})(?:, \d+ (?:s|min|h \d\d min) left)?\x1b\[K$")


def run_on_terminal(args, columns=0, script=None, stdout_too=False):
    """The recorder with standard error (and standard output with
    stdout_too) on a pseudo-terminal of `columns` columns (0: one that gives
    no size), with `script` as its script: its exit code and what it wrote
    there."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    with tempfile.TemporaryDirectory() as tmp:
        if script is not None:
            with open(os.path.join(tmp, "script"), "w") as f:
                f.write(script)
            args = args + ["--script", os.path.join(tmp, "script")]
        p = subprocess.Popen([RECORDER] + THREADS + args, stdin=subprocess.DEVNULL,
                             stdout=slave if stdout_too else subprocess.DEVNULL, stderr=slave)
        os.close(slave)
        out = b""
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # EIO: the last writer has gone
                break
            if not chunk:
                break
            out += chunk
        os.close(master)
        return p.wait(timeout=120), out.decode()


def float_width(frame):
    x_max, x_min = frame["current"][0], frame["current"][1]
    as_float = struct.unpack("f", struct.pack("f", x_max - x_min))[0]
    return "%.1e" % as_float


def deep_width(frame):
    # pixel_dx is the width over 320, exactly; far below any double.
    mantissa, exponent = format(decimal.Decimal(frame["deep"]["pixel_dx"]) * 320, ".1e").split("e")
    return "%se%+03d" % (mantissa, int(exponent))


class OnATerminal(unittest.TestCase):
    def test_a_float_and_a_deep_flight_show_ticks_width_and_rate_and_end_with_a_line_feed(self):
        # name | options | width of the trace's frame | the terminal's columns
        cases = [
            ("float", ["--seed", "3", "--ticks", "300", "--png", "PICS", "--every", "50"], float_width, 0),
            ("float, a narrow terminal", ["--seed", "3", "--ticks", "300"], float_width, 60),
            ("deep", ["--deep", "--seed", "4", "--ticks", "50"], deep_width, 0),
        ]
        for name, args, width_of, columns in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                trace = os.path.join(tmp, "t.jsonl")
                pics = os.path.join(tmp, "pics")
                args = [pics if a == "PICS" else a for a in args]
                code, text = run_on_terminal(args + ["--trace", trace], columns)
                self.assertEqual(code, 0, text)
                with open(trace) as f:
                    frames = [json.loads(line) for line in f]
                # The terminal shows a line feed as \r\n: the last line ends
                # so, and before it the line is only written over.  After
                # it comes deep mode's summary of its searches.
                lines, end, after = text.partition("\x1b[K\r\n")
                self.assertTrue(end, repr(text[-200:]))
                self.assertNotIn("\n", lines)
                self.assertNotIn("tick", after)
                shown = [part for part in (lines + "\x1b[K").split("\r") if part.startswith("quillmere-record: tick")]
                self.assertGreaterEqual(len(shown), 2, repr(text))
                if columns:
                    cut = [s for s in shown if len(s) - len("\x1b[K") > columns - 1]
                    self.assertFalse(cut, "longer than the terminal: %r" % cut)
                    self.assertIn(columns - 1, [len(s) - len("\x1b[K") for s in shown], shown)
                    continue
                matches = [LINE.match(s) for s in shown]
                self.assertTrue(all(matches), repr(shown))
                ticks = [int(m.group(1)) for m in matches]
                self.assertEqual(ticks, sorted(ticks))
                last = matches[-1]
                self.assertEqual(int(last.group(1)), int(last.group(2)))
                self.assertEqual(int(last.group(3)), len(frames))
                self.assertGreater(float(last.group(4)), 0)
                pictures = len(os.listdir(pics)) if os.path.isdir(pics) else None
                self.assertEqual(None if last.group(5) is None else int(last.group(5)), pictures)
                self.assertEqual(last.group(6), width_of(frames[-1]))

    def test_the_explorers_own_text_never_shares_its_line(self):
        # A view zoomed out to NaN edges: the stall report on standard
        # output from tick 201, the coordinates box of a D key on standard
        # error, both on the terminal that shows the progress line.
        stalls = "1 key Space\n" + "1 key X\n" * 530 + "2 key Space\n3 key D\n"
        code, text = run_on_terminal(["--seed", "1", "--ticks", "215"], script=stalls, stdout_too=True)
        self.assertEqual(code, 0, text)
        self.assertGreaterEqual(text.count("stuck!?"), 10)
        self.assertIn("[Coordinates]", text)
        # Each line shown is followed by a carriage return: written over,
        # erased or ended, never run on by other text.
        after = [m.group(1) for m in re.finditer(r"quillmere-record: tick [^\r\x1b]*\x1b\[K(.?)", text, re.S)]
        self.assertGreaterEqual(len(after), 2)
        self.assertEqual(set(after), {"\r"}, repr(text[:1500]))
        for report in ("stuck!?", "[Coordinates]"):
            starts = [m.start() for m in re.finditer(re.escape(report), text)]
            self.assertTrue(all(text[:i].endswith(("\n", "\r\x1b[K")) for i in starts), report)

    def test_nothing_of_it_in_a_pipe_or_with_quiet(self):
        args = ["--seed", "3", "--ticks", "100"]
        with tempfile.TemporaryDirectory() as tmp:
            trace = os.path.join(tmp, "t.jsonl")
            p = subprocess.run([RECORDER] + THREADS + args + ["--trace", trace], stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True, timeout=120)
            self.assertEqual((p.returncode, p.stderr), (0, ""))
            code, text = run_on_terminal(args + ["--trace", trace, "--quiet"])
            self.assertEqual((code, text), (0, ""))


if __name__ == "__main__":
    RECORDER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
