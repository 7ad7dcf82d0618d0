#!/usr/bin/env python3
"""quillmere-record --to from the outside: a flight from home to a place
1e-30 wide (1e-12 in the sanitized build) arrives there in deep mode (its last frames show the place
itself) and ends, the same trace from a script's 'to' line, on another
thread count and on the scalar kernel; one to a place 1e-3 wide on the float
views; flights out from a place to home, deep and float; and every refused
place, in one line with exit code 2.

Usage: place_flights.py PATH/TO/quillmere-record [CLASS]
"""
import concurrent.futures
import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest
from decimal import Decimal, getcontext

RECORDER = None
getcontext().prec = 120

# Outside the set, so that a frame costs little: its counts are a few passes.
# The sanitized build flies to a place less deep (QUILLMERE_PLACE_WIDTH).
PLACE_RE, PLACE_IM, PLACE_WIDTH = "0.5", "0.5", os.environ.get("QUILLMERE_PLACE_WIDTH", "1e-30")
PLACE = ",".join((PLACE_RE, PLACE_IM, PLACE_WIDTH))
END_FRAMES = 4  # frames after the landing


def record(args, script=None):
    with tempfile.TemporaryDirectory() as tmp:
        if script is not None:
            path = os.path.join(tmp, "flight.txt")
            with open(path, "w") as f:
                f.write(script)
            args = args + ["--script", path]
        p = subprocess.run([RECORDER] + args, capture_output=True, timeout=600)
    return p.returncode, p.stdout, p.stderr.decode(errors="replace")


def trace_of(args, script=None):
    code, out, err = record(args + ["--quiet", "--trace", "-"], script)
    if code != 0:
        raise AssertionError("%s exited %d: %s" % (" ".join(args), code, err))
    return out


class ToAPlace(unittest.TestCase):
    def test_a_flight_to_a_place_lands_on_it_ends_there_and_replays(self):
        with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
            by_option = pool.submit(trace_of, ["--seed", "1", "--to", PLACE, "--threads", "2"])
            by_line = pool.submit(trace_of, ["--seed", "1", "--threads", "3"], "to %s\n" % PLACE)
            # Fewer ticks cap it, on the scalar kernel and one thread the same frames.
            capped = pool.submit(trace_of, ["--seed", "1", "--to", PLACE, "--ticks", "300", "--kernel", "scalar",
                                            "--threads", "1"])
            trace = by_option.result()
            self.assertEqual(by_line.result(), trace, "the script's 'to' line flies as --to")
            self.assertEqual(capped.result(), b"".join(trace.splitlines(keepends=True)[:302]))
        lines = [json.loads(l) for l in trace.splitlines()]
        self.assertEqual(lines[0]["deep"]["pixel_dx"], "3.125e-2", "from home")
        width = Decimal(PLACE_WIDTH)
        last = lines[-1]["deep"]
        step = Decimal(last["pixel_dx"])
        # The steps hold 32 bits of mantissa.
        self.assertLess(abs(320 * step / width - 1), Decimal(2) ** -31)
        self.assertLessEqual(abs(Decimal(last["x_min"]) + 160 * step - Decimal(PLACE_RE)), step)
        self.assertLessEqual(abs(Decimal(last["y_min"]) + 120 * Decimal(last["pixel_dy"]) - Decimal(PLACE_IM)),
                             step)
        # Landed: the last frames show the place, and the flight ends after them.
        view_of = lambda line: tuple(line["deep"][k] for k in ("x_min", "y_min", "pixel_dx", "pixel_dy"))
        tail = [view_of(l) for l in lines[-(END_FRAMES + 2):]]
        self.assertEqual(len(set(tail[1:])), 1, "the landing frame and %d more show the place" % END_FRAMES)
        self.assertNotEqual(tail[0], tail[1], "the frame before the landing is still on its way")
        # Tenfold targets: one new target a decade, then the place.
        targets = sum(1 for l in lines if l["deep"]["decision"] == "new_target")
        decades = sum(1 for i in range(0, 2000) if Decimal(10) ** -i > 2 * width)
        self.assertEqual(targets, decades + 1)
        if PLACE_WIDTH == "1e-30":
            self.assertEqual(targets, 31)
        self.assertTrue(all(l["deep"]["decision"] in ("keep", "new_target") for l in lines))


def float32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


class ToAShallowPlace(unittest.TestCase):
    def test_the_float_views_fly_to_a_place_they_can_hold(self):
        re_, im, width = -0.743643887037151, 0.131825904205330, 1e-3
        trace = trace_of(["--seed", "1", "--to", "%r,%r,%r" % (re_, im, width)])
        lines = [json.loads(l) for l in trace.splitlines()]
        self.assertFalse(any("deep" in l for l in lines), "no deep mode")
        place = [float32(re_ + width / 2), float32(re_ - width / 2), float32(im + 0.375 * width),
                 float32(im - 0.375 * width)]
        # The trace writes each edge with %.9g, which reads back to the float.
        edges = [[float32(x) for x in l["current"]] for l in lines]
        self.assertEqual(edges[-(END_FRAMES + 1):], [place] * (END_FRAMES + 1))
        self.assertNotEqual(edges[-(END_FRAMES + 2)], place)
        self.assertEqual(lines[0]["current"], [5, -5, 4, -4], "from home")


class ToHome(unittest.TestCase):
    def test_a_flight_out_from_a_place_lands_at_home(self):
        home = [5, -5, 4, -4]
        cases = [("deep", "0.5,0.5,1e-20", True), ("float", "-0.75,0.1,1e-3", False)]
        for name, place, deep in cases:
            with self.subTest(name):
                trace = trace_of(["--at", place, "--to", "home"])
                self.assertEqual(trace_of([], "at %s\nto home\n" % place), trace, "the script's lines fly so too")
                lines = [json.loads(l) for l in trace.splitlines()]
                self.assertEqual(all("deep" in l for l in lines), deep)
                re_, im, width = (float(x) for x in place.split(","))
                first = lines[0]["current"]
                self.assertAlmostEqual((first[0] + first[1]) / 2, re_, delta=width)
                self.assertEqual([l["current"] for l in lines[-(END_FRAMES + 1):]], [home] * (END_FRAMES + 1))
                self.assertNotEqual(lines[-(END_FRAMES + 2)]["current"], home)


class Refusals(unittest.TestCase):
    def test_bad_places_are_refused_in_one_line_with_exit_code_2(self):
        cases = [
            (["--to"], None, "--to: the place RE,IM,WIDTH[,PASSES] is missing"),
            (["--to", "0.5,0.5"], None, "--to: a location is RE,IM,WIDTH or RE,IM,WIDTH,PASSES"),
            (["--to", "0.5,0.5,0"], None, "--to: WIDTH '0' is not above 0"),
            (["--to", "0.5,x,1e-3"], None, "--to: IM 'x' is not a decimal number"),
            (["--to", "11,0,1e-3"], None, "--to: RE '11' lies outside -10 to 10"),
            (["--to", "0.5,0.5,1e-3", "--view", "-1,1,-1,1"], None,
             "--to flies from home, and the flight starts at a view (-1,1,-1,1): leave out one of them"),
            (["--to", "0.5,0.5,1e-3", "--at", "0.5,0.5,1e-2"], None,
             "--to flies from home, and the flight starts at a location (0.5,0.5,1e-2): leave out one of them"),
            (["--to", "home"], None,
             "--to home flies out from a start location: give --at RE,IM,WIDTH too (or a script's 'at' line)"),
            ([], "to 0.5,0.5\n", "flight.txt:1: 'to': a location is RE,IM,WIDTH or RE,IM,WIDTH,PASSES"),
            ([], "to 0.5,0.5,1e-3\nto 0.5,0.5,1e-4\n",
             "flight.txt:2: a second 'to' line (the first said 0.5,0.5,1e-3)"),
            ([], "to 0.5,0.5,1e-3 more\n", "flight.txt:1: 'to' takes one value, the place RE,IM,WIDTH[,PASSES], not 2"),
        ]
        for args, script, start in cases:
            with self.subTest(args=args, script=script):
                code, out, err = record(["--ticks", "1"] + args, script)
                self.assertEqual(code, 2, err)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertTrue(err.startswith("quillmere-record: ") and start in err, err)
                self.assertEqual(out, b"")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: place_flights.py PATH/TO/quillmere-record [CLASS]")
    RECORDER = sys.argv.pop(1)
    unittest.main()
