#!/usr/bin/env python3
"""quillmere-record --deep from the outside: whole deep flights with every
key give the same trace on every pixel kernel and thread count, a script's
'deep' line flies as --deep does, the deep limit sends the autopilot home,
the trace's deep object, and every refused deep input.

Usage: deep_flights.py PATH/TO/quillmere-record [CLASS]
"""
import json
import math
import re
import os
import sys
import tempfile
import unittest
from decimal import Decimal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import flights  # noqa: E402
from flights import decode_png  # noqa: E402

TRACE_KEYS = ["seq", "cause", "current", "target", "previous", "pixel_dx", "pixel_dy", "depth",
                  "glide_ticks", "autopilot_on", "julia_mode", "colour_scheme", "full_escape_test",
                  "show_target_marker", "counts", "screen"]
DEEP_KEYS = ["x_min", "y_min", "pixel_dx", "pixel_dy", "pass_limit", "precision_bits", "escape_test",
             "least_count", "decision"]

# Every key the deep mode does its own way, with the autopilot on and off:
# the marker, the schemes, both escape tests, Julia mode, pans, zooms, a
# click, the report, Esc in both modes and the right button.
KEYS_SCRIPT = """
5 key T
12 key C
20 key S
26 key S
30 key F
34 key F
40 key Space
41 key Left
42 key Up
43 key Z
44 key Z
45 click 200 60
46 key X
47 key D
50 key Space
70 key Esc
75 rclick
80 key Esc
82 key Space
100 key C
"""


def run(args, script=None):
    """The recorder through the flight tests' runner, with a deep flight's longer timeout."""
    return flights.run(args, script, timeout=600)


def trace_of(args, script=None):
    p = run(args + ["--trace", "-"], script)
    assert p.returncode == 0, p.stderr
    return p, [line for line in p.stdout.splitlines() if line.startswith("{")]


class DeepKernels(unittest.TestCase):
    def test_every_kernel_and_thread_count_flies_the_same_deep_flight(self):
        base = ["--deep", "--seed", "11", "--ticks", "160"]
        _, scalar = trace_of(base + ["--kernel", "scalar"], KEYS_SCRIPT)
        self.assertEqual(len(scalar), 2 + 160 + KEYS_SCRIPT.count("key") + KEYS_SCRIPT.count(" click") - 1)
        for threads in ("1", "2", "0"):
            _, fast = trace_of(base + ["--kernel", "fast", "--threads", threads], KEYS_SCRIPT)
            self.assertEqual(len(fast), len(scalar))
            for a, b in zip(scalar, fast):
                self.assertEqual(a, b, "threads %s" % threads)
        frames = [json.loads(line) for line in scalar]
        decisions = {f["deep"]["decision"] for f in frames}
        self.assertTrue({"new_target", "return_home", "keep"} <= decisions, decisions)
        self.assertIn(1, {f["julia_mode"] for f in frames})
        self.assertIn(0, {f["full_escape_test"] for f in frames})


class DeepTrace(unittest.TestCase):
    def test_the_deep_object_follows_the_trace_keys(self):
        p, lines = trace_of(["--deep", "--seed", "3", "--ticks", "30"])
        for line in lines:
            frame = json.loads(line, object_pairs_hook=lambda pairs: pairs)
            self.assertEqual([k for k, _ in frame], TRACE_KEYS + ["deep"])
            deep = dict(frame)["deep"]
            self.assertEqual([k for k, _ in deep], DEEP_KEYS)
            deep = dict(deep)
            # The decimals are exact: the step times 320 is the float copy's width, near enough.
            step = Decimal(deep["pixel_dx"])
            self.assertEqual(float(step), dict(frame)["pixel_dx"])
            self.assertEqual(deep["escape_test"], "modulus")
            self.assertGreaterEqual(deep["pass_limit"], 1024)
        # One line for each band of ten decades that saw a search: here the first.
        self.assertRegex(p.stderr, r"(?m)^deep searches at widths above 1e-10: \d+, \d+ failed \(\d+\.\d%\)$")

    def test_a_script_deep_line_flies_as_the_options_do(self):
        _, given = trace_of(["--deep", "--deep-limit", "1e-2", "--seed", "5", "--ticks", "260"])
        _, scripted = trace_of(["--seed", "5", "--ticks", "260"], "deep 1e-2\n")
        self.assertEqual(given, scripted)

        # Past the limit the autopilot goes home (the frame before the
        # decision was narrower), and the view widens again.
        frames = [json.loads(line) for line in given]
        widths = [Decimal(f["deep"]["pixel_dx"]) * 320 for f in frames]
        home = [i for i, f in enumerate(frames) if f["deep"]["decision"] == "return_home"]
        self.assertTrue(home, "never went home")
        self.assertLess(widths[home[0] - 1], Decimal("1e-2"))
        self.assertGreater(max(widths[home[0]:]), Decimal("1"))

    def test_d_shows_the_digits_the_view_needs_and_the_width_in_e_notation(self):
        p, lines = trace_of(["--deep", "--seed", "3", "--ticks", "302"], "300 key Space\n301 key D\n")
        box = p.stderr[p.stderr.index("[Coordinates] "):].split("\n")[:5]
        number = r"(-?\d+\.(\d+))"
        first = re.fullmatch(r"\[Coordinates\] x \(%s to %s\); y \(%s to %s\)" % ((number,) * 4), box[0])
        self.assertTrue(first, box[0])
        centre = re.fullmatch(r"center: \(%s,%s\); width: (\d\.\d{6}e-\d\d+)" % (number, number), box[1])
        self.assertTrue(centre, box[1])
        self.assertEqual(box[2], "")
        self.assertTrue(box[3].startswith("target x: (") and " to" in box[3], box[3])
        # The decimals of the target's pixel step, and three more.
        frame = json.loads(lines[-1])
        target_width = float(box[4].rsplit("width: ", 1)[1])
        self.assertEqual(len(centre.group(2)), math.ceil(-math.log10(target_width / 320)) + 3)
        width = Decimal(centre.group(5))
        self.assertAlmostEqual(float(width), float(Decimal(frame["deep"]["pixel_dx"]) * 320), delta=float(width) * 0.1)

    def test_deep_limit_wins_over_a_script_deep_line_and_says_so(self):
        p, lines = trace_of(["--deep-limit", "0.5", "--seed", "5", "--ticks", "100"], "\ndeep 1e-30\n")
        script = p.args[p.args.index("--script") + 1]
        self.assertEqual(p.stderr.splitlines()[0], "quillmere-record: warning: --deep-limit 0.5 overrides the "
                                                   "line 'deep 1e-30' of %s (line 2)" % script)
        # Deep mode, and home once the view is narrower than 0.5.
        frames = [json.loads(line) for line in lines]
        home = [i for i, f in enumerate(frames) if f["deep"]["decision"] == "return_home"]
        self.assertTrue(home, "never went home")
        self.assertLess(Decimal(frames[home[0] - 1]["deep"]["pixel_dx"]) * 320, Decimal("0.5"))

    def test_a_spread_and_a_pinch_are_traced_by_their_own_names(self):
        _, lines = trace_of(["--deep", "--seed", "3", "--ticks", "5"], "3 spread\n4 pinch\n")
        self.assertEqual([json.loads(line)["cause"] for line in lines],
                         ["create", "create", "tick", "tick", "spread", "tick", "pinch", "tick", "tick"])

    def test_without_deep_the_trace_has_no_deep_object(self):
        _, lines = trace_of(["--seed", "3", "--ticks", "5"])
        self.assertTrue(all('"deep"' not in line for line in lines))


class DeepDetail(unittest.TestCase):
    def test_the_detail_picture_at_k_2_holds_the_frame_at_every_second_sample(self):
        script = "20 key T\n50 key F\n"  # the marker's blocks, then the Julia image
        with tempfile.TemporaryDirectory() as tmp:
            for k in ("1", "2"):
                p = run(["--deep", "--seed", "9", "--ticks", "60", "--scale", k, "--every", "10",
                         "--png", os.path.join(tmp, k)], script)
                self.assertEqual(p.returncode, 0, p.stderr)
            names = sorted(os.listdir(os.path.join(tmp, "1")))
            self.assertEqual(names, sorted(os.listdir(os.path.join(tmp, "2"))))
            self.assertGreaterEqual(len(names), 6)
            for name in names:
                small = decode_png(os.path.join(tmp, "1", name))
                fine = decode_png(os.path.join(tmp, "2", name))
                self.assertEqual(small[:2], (320, 240))
                self.assertEqual(fine[:2], (640, 480))
                # Plane row j is buffer row 239 - j; sample row 2j is buffer row 479 - 2j.
                rows, fine_rows = small[-1], fine[-1]
                for y in range(0, 240, 7):
                    for x in range(0, 320, 5):
                        self.assertEqual(rows[y][3 * x:3 * x + 3], fine_rows[2 * y + 1][6 * x:6 * x + 3],
                                         "%s pixel %d, %d" % (name, x, y))


class DeepRefusals(unittest.TestCase):
    CASES = [
        (["--deep", "--deep-limit", "abc"], None, "--deep-limit needs a width such as 1e-300, not 'abc'"),
        (["--deep", "--deep-limit", "5"], None, "--deep-limit needs a width from 1e-1000000 to 1, not '5'"),
        (["--deep", "--deep-limit", "1e-2000000"], None, "from 1e-1000000 to 1"),
        (["--deep", "--deep-limit", "-1e-5"], None, "from 1e-1000000 to 1"),
        (["--deep", "--deep-limit", "1" + "0" * 70], None, "at most 64 characters"),
        (["--deep", "--deep-limit"], None, "--deep-limit needs a width such as 1e-300"),
        (["--deep-limit", "1e-5"], None, "--deep-limit goes with --deep"),
        ([], "deep 1e-1x\n", ":1: 'deep': the limit '1e-1x' is not a decimal number"),
        ([], "deep 1e-5 1e-6\n", ":1: 'deep' takes one value"),
        ([], "deep 1e-5\ndeep 1e-6\n", ":2: a second 'deep' line"),
        ([], "deep 0." + "0" * 70 + "1\n", ":1: 'deep': a limit of at most 64 characters"),
        ([], "deep 1e-9999999\n", ":1: 'deep': the limit needs a width from 1e-1000000 to 1"),
        # The ends are compared on the digits, not on the nearest double.
        (["--deep", "--deep-limit", "1.0000000000000001"], None,
         "--deep-limit needs a width from 1e-1000000 to 1, not '1.0000000000000001'"),
        (["--deep", "--deep-limit", "1.000000000000001"], None, "from 1e-1000000 to 1, not '1.000000000000001'"),
        (["--deep", "--deep-limit", "0.99e-1000000"], None, "from 1e-1000000 to 1, not '0.99e-1000000'"),
        ([], "1 key C\n# the limit\ndeep 1.0000000000000001\n",
         ":3: 'deep': the limit needs a width from 1e-1000000 to 1, not '1.0000000000000001'"),
        (["--deep"], "deep 0.99e-1000000\n", ":1: 'deep': the limit needs a width from 1e-1000000 to 1"),
    ]

    def test_the_ends_of_the_range_are_taken(self):
        for limit in ("1", "1e-1000000", "1.0000000000000001e-1000000"):
            with self.subTest(limit=limit):
                p = run(["--deep", "--deep-limit", limit, "--ticks", "0", "--trace", "/dev/null"])
                self.assertEqual(p.returncode, 0, p.stderr)

    def test_each_refusal_is_one_line_and_exit_2(self):
        for args, script, said in self.CASES:
            with self.subTest(args=args, script=script):
                p = run(args + ["--ticks", "3"], script)
                self.assertEqual(p.returncode, 2, p.stderr)
                self.assertEqual(len(p.stderr.splitlines()), 1, p.stderr)
                self.assertIn(said, p.stderr)
                self.assertEqual(p.stdout, "")


if __name__ == "__main__":
    flights.RECORDER = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
