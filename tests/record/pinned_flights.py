#!/usr/bin/env python3
"""Pinned flights: whole recorder flights whose traces are held, byte for
byte, in pinned_flights.json, so that a change meant to leave the explorer's
behaviour alone (a new frame path, one autopilot over both number types) can
show that it did.

Usage:
  pinned_flights.py PATH/TO/quillmere-record [--short] [CLASS]
  pinned_flights.py PATH/TO/quillmere-record --write

Each flight below is a seed, a length in ticks, a script, options and the
length of its short flight.  The fixture holds, for each, what it is (the
same fields), the sha256 of its
whole trace, the sha256 of each block of BLOCK_LINES trace lines (so that a
failure names the first block of frames that changed) and the text it printed
(the message boxes, the deep mode's search report).  The hashes hold for
both pixel kernels and for any thread count; ScalarKernel flies the first
part of a few flights with --kernel scalar against the same fixture.

--short (the sanitized build and the build without the fast kernels) flies
each flight only for its first "short" ticks (a quarter of a float flight, a
few deep frames) against the hash of those first lines, which --write takes
from a short flight of its own after checking it begins the whole one.

--write flies every flight and rewrites the fixture.  Do it only when a
change is meant to alter a trace, then say in the commit which flights and
which blocks (frames seq FROM-TO) change, and why; a plain run afterwards
must pass.  Adding a flight is adding it to FLIGHTS and writing.
"""
import hashlib
import json
import os
import resource
import subprocess
import sys
import tempfile
import time
import unittest

RECORDER = None
SHORT = False
HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "pinned_flights.json")
BLOCK_LINES = 100

# Every key and input the script knows, by name and by code, the unbound
# ones too, with the autopilot on and off.
KEYS_BY_NAME = """
40 key Space
45 key Left
50 key Up
55 key Right
60 key Down
65 key Plus
70 key Plus
75 key Minus
80 key Add
85 key Subtract
90 key Z
95 key X
100 key H
105 key J
110 key K
115 key L
120 key A
200 key Esc
260 key A
262 key Esc
300 key Space
310 key Z
320 key z
330 key Esc
400 key Space
700 key Esc
"""

KEYS_BY_CODE = """
30 key 32
40 key 37
45 key 38
50 key 39
55 key 40
60 key 187
65 key 189
70 key 107
75 key 109
80 key 90
85 key 88
90 key 72
95 key 74
100 key 75
105 key 76
110 key 69
115 key 77
120 key 82
125 key 66
130 key 48
131 key 57
132 key 0
133 key 26
134 key 91
135 key 255
136 key 106
140 key 65
145 key 68
300 key 27
320 key 65
330 key 27
500 key 32
520 key 67
540 key 83
560 key 84
580 key 70
600 key 32
640 key 70
660 key 83
680 key 84
"""

# Julia mode on and off, with the autopilot on and off; every scheme.
JULIA_AND_SCHEMES = """
20 key C
40 key C
60 key C
80 key F
120 key C
160 key C
200 key C
240 key F
260 key Space
270 key F
280 key Right
290 key Z
300 key C
310 key F
320 key Space
400 key F
500 key Esc
520 key F
560 key Esc
600 key Space
620 key Esc
"""

# Both escape tests, the marker and the coordinates box, in both modes.
ESCAPE_MARKER_REPORT = """
10 key T
30 key D
60 key S
120 key D
150 key S
200 key T
220 key S
230 key Space
240 key D
250 key T
260 key Esc
270 key D
300 key S
320 key T
340 key Space
360 key D
380 key Esc
420 key T
"""

# The pointer and the fingers: clicks at the corners and the middle, the
# right button, the wheel, drags (none, small, past the picture), spread and
# pinch, with the autopilot on and off.
POINTER = """
20 click 160 120
30 click 0 0
40 click 319 239
50 click 319 0
60 click 0 239
70 rclick
80 wheel up
90 wheel up
100 wheel down
110 drag 0 0
120 drag 10 -5
130 drag -300 200
140 drag 32767 -32767
150 spread
160 spread
170 pinch
180 rclick
200 wheel up
210 drag 40 40
220 spread
230 click 100 100
240 rclick
300 rclick
360 pinch
"""

# A bit of everything at once, several inputs on one tick.
MIXED = """
10 key T
10 key C
10 key S
50 rclick
50 click 80 200
51 key Z
51 wheel up
52 drag 5 5
52 spread
53 key F
60 key D
70 key Esc
70 key Esc
100 key Space
100 key Space
150 key Esc
151 key Space
300 rclick
301 click 250 30
320 key Space
500 key Esc
"""

# Deep mode: the autopilot's own flight with keys once it is under way, and
# keys at a depth past the floats' reach after a run of zooms.
DEEP_KEYS_UNDER_WAY = """
150 key T
160 key C
170 key S
180 key S
190 key F
200 key F
210 key Space
211 key Left
212 key Up
213 key Z
214 key Plus
215 click 200 60
216 key X
217 key D
218 key E
219 drag 12 -7
220 wheel up
221 spread
222 pinch
230 key Space
260 key Esc
265 rclick
280 key Esc
282 key Space
300 key D
"""

DEEP_KEYS_PAST_THE_FLOATS = "".join("%d key Z\n%d key Z\n" % (t, t) for t in range(2, 14)) + """
20 key Left
22 key Up
24 key Plus
26 click 200 60
28 key S
30 key T
32 key C
34 key F
36 key F
38 key D
40 key E
42 drag 12 -7
44 wheel down
46 spread
48 pinch
50 key Minus
52 key S
54 key Space
70 key D
72 rclick
80 key Esc
90 key Space
92 key Esc
"""

FLIGHTS = [
    # The autopilot alone, from home.
    {"name": "autopilot_seed_1", "class": "AutopilotFlights", "seed": 1, "ticks": 1400, "short": 350, "options": ["--threads", "1"],
     "script": ""},
    {"name": "autopilot_seed_0", "class": "AutopilotFlights", "seed": 0, "ticks": 1000, "short": 250, "options": ["--threads", "1"],
     "script": ""},
    {"name": "autopilot_seed_max", "class": "AutopilotFlights", "seed": 4294967295, "ticks": 1000, "short": 250,
     "options": ["--threads", "3"], "script": ""},
    {"name": "keys_by_name", "class": "KeyFlights", "seed": 2, "ticks": 1000, "short": 250, "options": ["--threads", "1"],
     "script": KEYS_BY_NAME},
    {"name": "keys_by_code", "class": "KeyFlights", "seed": 3, "ticks": 1000, "short": 250, "options": ["--threads", "2"],
     "script": KEYS_BY_CODE},
    {"name": "julia_and_schemes", "class": "KeyFlights", "seed": 4, "ticks": 900, "short": 225, "options": ["--threads", "1"],
     "script": JULIA_AND_SCHEMES},
    {"name": "escape_marker_report", "class": "PointerFlights", "seed": 5, "ticks": 900, "short": 225, "options": ["--threads", "1"],
     "script": ESCAPE_MARKER_REPORT},
    {"name": "pointer", "class": "PointerFlights", "seed": 6, "ticks": 900, "short": 225, "options": ["--threads", "1"],
     "script": POINTER},
    {"name": "mixed", "class": "PointerFlights", "seed": 7, "ticks": 900, "short": 225, "options": ["--threads", "1"],
     "script": MIXED},
    # Flights that start at a view, the autopilot off: given as an option,
    # as the script's own 'view' and 'ticks' lines, deep in the float range.
    {"name": "view_option_then_keys", "class": "ViewFlights", "seed": 8, "ticks": 900, "short": 225,
     "options": ["--view", "-0.75,-0.74,0.1,0.11", "--threads", "2"], "script": POINTER},
    {"name": "view_and_ticks_lines", "class": "ViewFlights", "seed": 9, "ticks": None, "short": 225, "options": ["--threads", "1"],
     "script": "ticks 900\nview -1.8,-1.7,-0.05,0.05\n" + ESCAPE_MARKER_REPORT},
    {"name": "view_at_the_float_limit", "class": "ViewFlights", "seed": 10, "ticks": 800, "short": 200,
     "options": ["--view", "-0.74364,-0.7436,0.13182,0.13185", "--threads", "1"],
     "script": "5 key Z\n6 key Z\n7 key Z\n8 key Z\n9 key Z\n10 key Z\n20 key Left\n30 key Space\n"
               "400 key Esc\n"},
    # A Q key ends the flight before its ticks run out.
    {"name": "quit_key", "class": "ViewFlights", "seed": 11, "ticks": 900, "short": 225, "options": ["--threads", "1"],
     "script": "100 key C\n300 key Q\n301 key C\n"},
    # Deep mode.
    {"name": "deep_autopilot_and_keys", "class": "DeepFlights", "seed": 3, "ticks": 340, "short": 100,
     "options": ["--deep", "--threads", "1"], "script": DEEP_KEYS_UNDER_WAY},
    {"name": "deep_limit_line", "class": "DeepFlights", "seed": 5, "ticks": 150, "short": 50, "options": ["--threads", "1"],
     "script": "deep 1e-2\n100 key C\n"},
    {"name": "deep_past_the_floats", "class": "DeepPastTheFloats", "seed": 21, "ticks": 110, "short": 12,
     "options": ["--deep", "--view", "-0.743644,-0.743640,0.131825,0.131828", "--threads", "1"],
     "script": DEEP_KEYS_PAST_THE_FLOATS},
]


def flight_args(flight, ticks=None):
    args = ["--seed", str(flight["seed"])]
    if ticks is not None:
        args += ["--ticks", str(ticks)]
    elif flight["ticks"] is not None:
        args += ["--ticks", str(flight["ticks"])]
    return args + flight["options"]


def fly(flight, ticks=None, extra=()):
    """The flight's trace as bytes and its printed text."""
    with tempfile.TemporaryDirectory() as tmp:
        args = [RECORDER] + flight_args(flight, ticks) + list(extra) + ["--trace", "-"]
        if flight["script"]:
            path = os.path.join(tmp, "script.txt")
            with open(path, "w") as f:
                f.write(flight["script"])
            args += ["--script", path]
        p = subprocess.run(args, capture_output=True, timeout=900)
    if p.returncode != 0:
        raise AssertionError("%s exited %d: %s" % (" ".join(args), p.returncode, p.stderr.decode(errors="replace")))
    return p.stdout, p.stderr.decode()


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def blocks_of(trace):
    lines = trace.splitlines(keepends=True)
    return [sha256(b"".join(lines[i:i + BLOCK_LINES])) for i in range(0, len(lines), BLOCK_LINES)], len(lines)


def block_range(index, count):
    return "seq %d-%d" % (index * BLOCK_LINES, min((index + 1) * BLOCK_LINES, count) - 1)


def definition(flight):
    return {key: flight[key] for key in ("seed", "ticks", "options", "script", "short")}


def pinned(flight, trace, messages, short_trace):
    blocks, count = blocks_of(trace)
    if not trace.startswith(short_trace):
        raise AssertionError("%s: its first %d ticks are not the first lines of the whole flight"
                             % (flight["name"], flight["short"]))
    return dict(definition(flight), lines=count, sha256=sha256(trace), blocks=blocks, messages=messages,
                short_lines=len(short_trace.splitlines()), short_sha256=sha256(short_trace))


def load_fixture():
    with open(FIXTURE) as f:
        return json.load(f)


class Pinned(unittest.TestCase):
    """The flights of one class against the fixture."""
    fixture = None

    @classmethod
    def setUpClass(cls):
        if Pinned.fixture is None:
            Pinned.fixture = load_fixture()["flights"]

    def check(self, flight, short=False, extra=()):
        name = flight["name"]
        self.assertIn(name, self.fixture, "%s is not in the fixture: write it with --write" % name)
        want = self.fixture[name]
        self.assertEqual({key: want[key] for key in definition(flight)}, definition(flight),
                         "%s is not the fixture's flight: rewrite the fixture with --write" % name)
        trace, messages = fly(flight, flight["short"] if short else None, extra)
        blocks, count = blocks_of(trace)
        how = " with " + " ".join(extra) if extra else ""
        # A shorter flight's last block may be cut short: its whole blocks
        # name the first change, its hash covers the rest.
        for i, (got, pinned_hash) in enumerate(zip(blocks[:count // BLOCK_LINES] if short else blocks, want["blocks"])):
            if got != pinned_hash:
                self.fail("%s%s: the first changed frames are in block %d (%s)" % (name, how, i, block_range(i, count)))
        lines, digest = (want["short_lines"], want["short_sha256"]) if short else (want["lines"], want["sha256"])
        self.assertEqual(count, lines, "%s%s: %d trace lines, the fixture has %d" % (name, how, count, lines))
        if sha256(trace) != digest:
            self.fail("%s%s: the frames after the last whole block changed" % (name, how))
        if not short:
            self.assertEqual(messages, want["messages"], "%s: its printed text changed" % name)

    def fly_class(self):
        flights = [f for f in FLIGHTS if f["class"] == type(self).__name__]
        self.assertTrue(flights)
        for flight in flights:
            with self.subTest(flight=flight["name"]):
                self.check(flight, SHORT)


class AutopilotFlights(Pinned):
    def test_the_autopilot_flies_as_pinned(self):
        self.fly_class()


class KeyFlights(Pinned):
    def test_every_key_flies_as_pinned(self):
        self.fly_class()


class PointerFlights(Pinned):
    def test_the_pointer_escape_tests_marker_and_report_fly_as_pinned(self):
        self.fly_class()


class ViewFlights(Pinned):
    def test_flights_from_a_view_fly_as_pinned(self):
        self.fly_class()


class DeepFlights(Pinned):
    def test_deep_flights_fly_as_pinned(self):
        self.fly_class()


class DeepPastTheFloats(Pinned):
    def test_keys_past_the_floats_reach_fly_as_pinned(self):
        self.fly_class()


class ScalarKernel(Pinned):
    """The scalar kernel against the hashes the fast one wrote, on the first
    part of the flights with the most inputs."""
    def test_the_scalar_kernel_flies_the_pinned_frames(self):
        if SHORT:
            self.skipTest("the build without the fast kernels flies every pinned flight scalar")
        for name in ("keys_by_code", "mixed"):
            flight = next(f for f in FLIGHTS if f["name"] == name)
            with self.subTest(flight=name):
                self.check(flight, True, ["--kernel", "scalar"])


def write():
    flights = {}
    for flight in FLIGHTS:
        start, cpu = time.time(), resource.getrusage(resource.RUSAGE_CHILDREN)
        trace, messages = fly(flight)
        wall, after = time.time() - start, resource.getrusage(resource.RUSAGE_CHILDREN)
        flights[flight["name"]] = pinned(flight, trace, messages, fly(flight, flight["short"])[0])
        print("%s: %d lines, %.1f s, %.1f s CPU" % (flight["name"], flights[flight["name"]]["lines"], wall,
                                                     after.ru_utime + after.ru_stime - cpu.ru_utime - cpu.ru_stime))
    with open(FIXTURE, "w") as f:
        json.dump({"block_lines": BLOCK_LINES, "flights": flights}, f, indent=1, sort_keys=True)
        f.write("\n")


if __name__ == "__main__":
    RECORDER = os.path.abspath(sys.argv.pop(1))
    if "--write" in sys.argv:
        write()
        sys.exit(0)
    if "--short" in sys.argv:
        sys.argv.remove("--short")
        SHORT = True
    unittest.main(verbosity=1)
