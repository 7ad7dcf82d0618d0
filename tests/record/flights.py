#!/usr/bin/env python3
"""quillmere-record from the outside: the trace, the pictures, the message
boxes, determinism, both pixel kernels, and every refused input.

Usage: flights.py PATH/TO/quillmere-record
"""
# [SECTION] helpers: running the recorder, the trace, PNG decoding
# [SECTION] trace and flights: the trace's format, determinism, the keys' effects, added inputs, pictures
# [SECTION] refusals: bad arguments, scripts and outputs; bounded input; warnings; the flight's length
# [SECTION] views and outputs: the start view, standard output, signals, the command line
import glob
import json
import os
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

RECORDER = None

TRACE_KEYS = ["seq", "cause", "current", "target", "previous", "pixel_dx", "pixel_dy", "depth",
              "glide_ticks", "autopilot_on", "julia_mode", "colour_scheme", "full_escape_test",
              "show_target_marker", "counts", "screen"]

# --- [SECTION] helpers ----------------------------------------------------------

FNV_BASIS = 0xcbf29ce484222325
FNV_PRIME = 0x100000001b3


def fnv1a(data):
    h = FNV_BASIS
    for b in data:
        h = ((h ^ b) * FNV_PRIME) & 0xffffffffffffffff
    return h


def run(args, script=None, timeout=600):
    """Runs the recorder; a script text is written to a file first."""
    with tempfile.TemporaryDirectory() as tmp:
        if script is not None:
            path = os.path.join(tmp, "script.txt")
            with open(path, "w") as f:
                f.write(script)
            args = args + ["--script", path]
        return subprocess.run([RECORDER] + args, capture_output=True, text=True, timeout=timeout)


def trace_of(args, script=None):
    p = run(args + ["--trace", "-"], script)
    assert p.returncode == 0, p.stderr
    return p, [json.loads(line, object_pairs_hook=lambda pairs: pairs) for line in p.stdout.splitlines()
               if line.startswith("{")]


def as_dicts(frames):
    return [dict(f) for f in frames]


def decode_png(path):
    """Width, height, bit depth, colour type and the unfiltered RGB rows."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour = header[:4]
    raw = zlib.decompress(idat)
    stride = width * 3
    rows, previous = [], bytearray(stride)
    for y in range(height):
        filt = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = row[i - 3] if i >= 3 else 0
            b = previous[i]
            c = previous[i - 3] if i >= 3 else 0
            if filt == 1:
                row[i] = (row[i] + a) & 255
            elif filt == 2:
                row[i] = (row[i] + b) & 255
            elif filt == 3:
                row[i] = (row[i] + (a + b) // 2) & 255
            elif filt == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(row))
        previous = row
    return width, height, depth, colour, rows


def screen_bytes_of_png(rows):
    """The screen's bytes 0, 1, 2 (blue, green, red) from PNG red, green, blue."""
    out = bytearray()
    for row in rows:
        for x in range(0, len(row), 3):
            out += bytes((row[x + 2], row[x + 1], row[x]))
    return bytes(out)


def close(a, b):
    return abs(a - b) <= 1e-5 * max(1.0, abs(a), abs(b))


# --- [SECTION] trace and flights ------------------------------------------------

class TraceFormat(unittest.TestCase):
    def test_every_line_is_a_json_object_with_the_documented_keys_in_order(self):
        _, frames = trace_of(["--seed", "11", "--ticks", "30"], "3 key F\n5 key C\n")
        self.assertEqual(len(frames), 2 + 30 + 2)
        for n, pairs in enumerate(frames):
            self.assertEqual([k for k, _ in pairs], TRACE_KEYS)
            f = dict(pairs)
            self.assertEqual(f["seq"], n)
            for key in ("current", "target", "previous"):
                self.assertEqual(len(f[key]), 4)
                self.assertTrue(all(isinstance(v, (int, float)) for v in f[key]))
            for key in ("counts", "screen"):
                self.assertRegex(f[key], "^[0-9a-f]{16}$")
            for key in ("autopilot_on", "julia_mode", "full_escape_test", "show_target_marker"):
                self.assertIn(f[key], (0, 1))
        causes = [dict(f)["cause"] for f in frames]
        self.assertEqual(causes[:2], ["create", "create"])
        self.assertEqual(causes.count("key"), 2)
        self.assertEqual(causes.count("tick"), 30)

    def test_the_home_frame_has_the_home_view_and_float_and_double_formats(self):
        p = run(["--seed", "1", "--ticks", "0", "--trace", "-"])
        self.assertEqual(p.returncode, 0, p.stderr)
        first = p.stdout.splitlines()[0]
        self.assertIn('"current":[5,-5,4,-4]', first)
        self.assertIn('"pixel_dx":0.03125,"pixel_dy":0.033333333333333333,', first)
        self.assertEqual(len(p.stdout.splitlines()), 2)

    def test_a_pipe_or_a_link_is_written_in_place(self):
        a = run(["--seed", "8", "--ticks", "3", "--trace", "-"])
        b = run(["--seed", "8", "--ticks", "3", "--trace", "/dev/stdout"])
        self.assertEqual((b.returncode, b.stdout), (0, a.stdout))
        with tempfile.TemporaryDirectory() as tmp:
            target, link = os.path.join(tmp, "target.jsonl"), os.path.join(tmp, "link.jsonl")
            os.symlink(target, link)
            c = run(["--seed", "8", "--ticks", "3", "--trace", link])
            self.assertEqual(c.returncode, 0, c.stderr)
            self.assertTrue(os.path.islink(link))
            with open(target) as f:
                self.assertEqual(f.read(), a.stdout)

    def test_a_quiet_run_prints_nothing_but_the_stall_report(self):
        p = run(["--seed", "3", "--ticks", "20"])
        self.assertEqual((p.returncode, p.stdout), (0, ""))


class Determinism(unittest.TestCase):
    SCRIPT = "2 key T\n4 click 100 50\n6 key Space\n7 key Z\n8 key Z\n9 key F\n"

    def test_one_seed_and_script_give_one_trace_and_another_seed_another(self):
        a = run(["--seed", "1234", "--ticks", "120", "--trace", "-"], self.SCRIPT)
        b = run(["--seed", "1234", "--ticks", "120", "--trace", "-"], self.SCRIPT)
        c = run(["--seed", "1235", "--ticks", "120", "--trace", "-"], self.SCRIPT)
        self.assertEqual(a.returncode, 0, a.stderr)
        self.assertEqual(a.stdout, b.stdout)
        self.assertNotEqual(a.stdout, c.stdout)

    def test_fast_and_scalar_kernels_trace_one_flight_line_for_line(self):
        script = "40 key C\n80 key F\n120 key S\n160 key F\n200 key C\n240 key S\n260 key T\n"
        fast = run(["--seed", "77", "--ticks", "300", "--kernel", "fast", "--threads", "4", "--trace", "-"],
                   script)
        scalar = run(["--seed", "77", "--ticks", "300", "--kernel", "scalar", "--trace", "-"], script)
        self.assertEqual(fast.returncode, 0, fast.stderr)
        self.assertEqual(scalar.returncode, 0, scalar.stderr)
        fast_lines, scalar_lines = fast.stdout.splitlines(), scalar.stdout.splitlines()
        self.assertEqual(len(fast_lines), len(scalar_lines))
        for n, (x, y) in enumerate(zip(fast_lines, scalar_lines)):
            self.assertEqual(x, y, "line %d" % n)


class Effects(unittest.TestCase):
    """One hand-made script with every kind of input; each shows in the trace."""

    SCRIPT = "\n".join([
        "# every kind of input",
        "1 key Space        # autopilot off",
        "2 key f",
        "2 key F            # Julia on, off again",
        "3 key C",
        "3 key T",
        "3 key S",
        "4 key Left",
        "4 key Right",
        "4 key Up",
        "4 key Down",
        "5 click 0 0        # the top-left corner becomes the centre",
        "5 key D",
        "6 key Esc          # autopilot off: home at once",
        "7 rclick           # autopilot on from the tick's frame",
        "8 key 81           # Q: the run ends here",
        "8 key C",
        "9 key C",
    ]) + "\n"

    @classmethod
    def setUpClass(cls):
        p, frames = trace_of(["--seed", "5", "--ticks", "50"], cls.SCRIPT)
        cls.stderr = p.stderr
        cls.f = as_dicts(frames)

    def test_frames_come_from_the_inputs_that_run_one(self):
        causes = [f["cause"] for f in self.f]
        self.assertEqual(causes, ["create", "create", "key", "tick", "key", "key", "tick", "key", "key", "key",
                                  "tick", "key", "key", "key", "key", "tick", "click", "tick", "key", "tick",
                                  "tick"])

    def test_mode_keys(self):
        f = self.f
        self.assertEqual((f[1]["autopilot_on"], f[2]["autopilot_on"]), (1, 0))
        self.assertEqual((f[4]["julia_mode"], f[5]["julia_mode"]), (1, 0))
        self.assertNotEqual(f[4]["screen"], f[3]["screen"])
        self.assertEqual(f[5]["screen"], f[3]["screen"])
        self.assertEqual((f[6]["colour_scheme"], f[7]["colour_scheme"]), (0, 1))
        self.assertEqual((f[7]["show_target_marker"], f[8]["show_target_marker"]), (0, 1))
        self.assertEqual((f[8]["full_escape_test"], f[9]["full_escape_test"]), (1, 0))
        self.assertNotEqual(f[8]["counts"], f[9]["counts"])

    def test_arrows_pan_by_a_tenth(self):
        before = self.f[10]["current"]
        width, height = before[0] - before[1], before[2] - before[3]
        moves = {11: (-0.1 * width, 0), 12: (0.1 * width, 0), 13: (0, 0.1 * height), 14: (0, -0.1 * height)}
        for seq, (dx, dy) in moves.items():
            old, new = self.f[seq - 1]["current"], self.f[seq]["current"]
            for i, d in enumerate((dx, dx, dy, dy)):
                self.assertTrue(close(new[i], old[i] + d), (seq, i, old, new))

    def test_click_recentres_on_the_clicked_pixel(self):
        old, new = self.f[15]["current"], self.f[16]["current"]
        self.assertTrue(close((new[0] + new[1]) / 2, old[1]))  # the left edge
        self.assertTrue(close((new[2] + new[3]) / 2, old[2]))  # the top edge
        self.assertTrue(close(new[0] - new[1], old[0] - old[1]))

    def test_d_shows_the_coordinates_box_and_runs_no_frame(self):
        v = self.f[16]["current"]
        expected = "[Coordinates] x (%f to %f); y (%f to %f)\n" % (v[1], v[0], v[3], v[2])
        self.assertIn(expected, self.stderr)
        self.assertIn("\n\ntarget x: (", self.stderr)
        self.assertEqual(self.f[17]["cause"], "tick")

    def test_esc_goes_home_and_resets_the_flags(self):
        f = self.f[18]
        self.assertEqual((f["autopilot_on"], f["full_escape_test"], f["show_target_marker"]), (1, 1, 0))
        self.assertEqual(f["colour_scheme"], 1)
        self.assertEqual(f["previous"], [5, -5, 4, -4])

    def test_right_button_toggles_from_the_next_frame_and_q_ends_the_run(self):
        self.assertEqual((self.f[19]["autopilot_on"], self.f[20]["autopilot_on"]), (1, 0))
        self.assertEqual(self.f[-1]["seq"], 20)


class AddedInputs(unittest.TestCase):
    """The wheel, + and -, drags and pinches fly as the keys they stand for:
    every frame the same, only the cause of the input's own frame named after it."""

    ARGS = ["--seed", "5", "--ticks", "5", "--view", "-5,5,-4,4"]  # home, the autopilot off

    def test_each_flies_as_its_key(self):
        cases = [
            ("wheel up", "key Z", "wheel"), ("wheel down", "key X", "wheel"),
            ("key Plus", "key Z", "key"), ("key 187", "key Z", "key"), ("key Add", "key Z", "key"),
            ("key Minus", "key X", "key"), ("key Subtract", "key X", "key"),
            ("spread", "key Z", "spread"), ("pinch", "key X", "pinch"),
            # At home a tenth is 32 columns or 24 rows.
            ("drag -32 0", "key Right", "drag"), ("drag 0 24", "key Up", "drag"),
        ]
        for added, key, cause in cases:
            with self.subTest(added=added):
                _, got = trace_of(self.ARGS, "2 key C\n3 %s\n" % added)
                _, want = trace_of(self.ARGS, "2 key C\n3 %s\n" % key)
                got, want = as_dicts(got), as_dicts(want)
                self.assertEqual(len(got), len(want))
                causes = [f["cause"] for f in got]
                self.assertEqual(causes.count(cause), 2 if cause == "key" else 1, causes)
                for g, w in zip(got, want):
                    g["cause"], w["cause"] = None, None
                    self.assertEqual(g, w)
                self.assertNotEqual(got[-1]["current"], [5, -5, 4, -4])


class Pictures(unittest.TestCase):
    def test_pngs_are_320_by_240_rgb_with_the_screen_bytes(self):
        with tempfile.TemporaryDirectory() as tmp:
            pics = os.path.join(tmp, "pics")
            trace = os.path.join(tmp, "trace.jsonl")
            p = run(["--seed", "9", "--ticks", "7", "--png", pics, "--every", "3", "--trace", trace],
                    "2 key F\n4 key C\n")
            self.assertEqual(p.returncode, 0, p.stderr)
            with open(trace) as f:
                frames = [json.loads(line) for line in f]
            self.assertEqual(len(frames), 11)
            names = sorted(os.listdir(pics))
            self.assertEqual(names, ["frame-%06d.png" % s for s in range(0, 11, 3)])
            for name in names:
                seq = int(name[6:12])
                width, height, depth, colour, rows = decode_png(os.path.join(pics, name))
                self.assertEqual((width, height, depth, colour), (320, 240, 8, 2))
                self.assertEqual("%016x" % fnv1a(screen_bytes_of_png(rows)), frames[seq]["screen"], name)
            self.assertEqual(sorted(os.listdir(tmp)), ["pics", "trace.jsonl"])


    def test_scale_gives_pictures_of_k_samples_a_pixel_and_leaves_the_trace_alone(self):
        """Sample (4i + 3, 4j) of a --scale 4 picture, from the top, is pixel (i, j)
        of the screen, since 4 divides the pixel step exactly."""
        script = "3 key T\n9 key S\n14 key F\n19 key C\n23 key S\n27 key F\n"
        with tempfile.TemporaryDirectory() as tmp:
            pics = os.path.join(tmp, "pics")
            plain = run(["--seed", "31", "--ticks", "30", "--trace", "-"], script)
            scaled = run(["--seed", "31", "--ticks", "30", "--trace", "-", "--scale", "4", "--png", pics,
                          "--every", "10"], script)
            self.assertEqual(plain.returncode, 0, plain.stderr)
            self.assertEqual(scaled.returncode, 0, scaled.stderr)
            self.assertEqual(plain.stdout, scaled.stdout)
            frames = [json.loads(line) for line in scaled.stdout.splitlines()]
            names = sorted(os.listdir(pics))
            self.assertEqual(len(names), (len(frames) + 9) // 10)
            distinct = []
            for name in names:
                width, height, depth, colour, rows = decode_png(os.path.join(pics, name))
                self.assertEqual((width, height, depth, colour), (1280, 960, 8, 2))
                anchors = [bytes(b for x in range(0, 1280, 4) for b in row[3 * x:3 * x + 3])
                           for row in rows[3::4]]
                frame = frames[int(name[6:12])]
                self.assertEqual("%016x" % fnv1a(screen_bytes_of_png(anchors)), frame["screen"], name)
                # Between the anchors lie samples of their own: more distinct
                # rows than the screen has.
                distinct.append(len(set(bytes(row) for row in rows)))
            self.assertGreater(max(distinct), 240, distinct)

    def test_scale_leaves_the_traces_of_the_other_flights_alone(self):
        """The flights of the effects test (every kind of input) at --scale 4 and of
        the kernel test (300 ticks, deep) at --scale 2."""
        flights = [(["--seed", "5", "--ticks", "50"], Effects.SCRIPT, "4"),
                   (["--seed", "77", "--ticks", "300"],
                    "40 key C\n80 key F\n120 key S\n160 key F\n200 key C\n240 key S\n260 key T\n", "2")]
        for args, script, scale in flights:
            plain = run(args + ["--trace", "-"], script)
            self.assertEqual(plain.returncode, 0, plain.stderr)
            with tempfile.TemporaryDirectory() as tmp:
                scaled = run(args + ["--trace", "-", "--scale", scale, "--png", os.path.join(tmp, "pics"),
                                     "--every", "100"], script)
            self.assertEqual(scaled.returncode, 0, scaled.stderr)
            self.assertEqual(plain.stdout, scaled.stdout, "--scale " + scale)


# --- [SECTION] refusals ---------------------------------------------------------

class Refusals(unittest.TestCase):
    """Each fault: one line on standard error, exit 2, no frame, no file."""

    def refused(self, args, script=None, message=None):
        with tempfile.TemporaryDirectory() as tmp:
            trace = os.path.join(tmp, "trace.jsonl")
            pics = os.path.join(tmp, "pics")
            before = ["--trace", trace, "--png", pics]
            if script is not None:
                path = os.path.join(tmp, "script.txt")
                with open(path, "w") as f:
                    f.write(script)
                args = args + ["--script", path]
            p = subprocess.run([RECORDER] + before + args, capture_output=True, text=True, timeout=60, cwd=tmp)
            self.assertEqual(p.returncode, 2, (args, p.stderr))
            self.assertEqual(p.stdout, "")
            self.assertEqual(len(p.stderr.splitlines()), 1, p.stderr)
            self.assertTrue(p.stderr.startswith("quillmere-record: "), p.stderr)
            if message:
                self.assertIn(message, p.stderr)
            left = sorted(set(os.listdir(tmp)) - {"script.txt", "blocker"})
            self.assertEqual(left, [], (args, p.stderr))

    def test_bad_arguments(self):
        cases = [
            (["--bogus"], "--bogus"),
            (["--ticks"], "--ticks"),
            (["--seed"], "--seed"),
            (["--seed", "seven"], "--seed"),
            (["--seed", "4294967296"], "--seed"),
            (["--seed", "-1"], "--seed"),
            (["--ticks", "1.5"], "--ticks"),
            (["--ticks", "+3"], "--ticks"),
            (["--every", "0"], "--every"),
            (["--scale", "0"], "--scale"),
            (["--scale", "17"], "--scale"),
            (["--scale"], "--scale"),
            (["--kernel", "simd"], "--kernel"),
            (["--threads", "many"], "--threads"),
            (["--script"], "--script"),
            (["--ticks", "1099511627777"], "from 0 to 1099511627776"),
            (["--every", "1099511627777"], "from 1 to 1099511627776"),
            (["--view"], "--view: the view X_MIN,X_MAX,Y_MIN,Y_MAX is missing"),
            (["--view", "-2,1,-1.5"], "four numbers with commas between, not '-2,1,-1.5'"),
            (["--view", "-2,1,-1.5,1.5,0"], "four numbers"),
            (["--view", "-2 1 -1.5 1.5"], "four numbers"),
            (["--view", "-2,1,x,1.5"], "'x' is not a decimal number"),
            (["--view", "-2,0x1,-1.5,1.5"], "'0x1' is not a decimal number"),
            (["--view", "-inf,1,-1.5,1.5"], "'-inf' is not finite"),
            (["--view", "-2,1,nan,1.5"], "'nan' is not finite"),
            (["--view", "-2,1e39,-1.5,1.5"], "'1e39' is not finite as a 32-bit float"),
            (["--view", "1,-2,-1.5,1.5"], "X_MIN (1) must lie below X_MAX (-2)"),
            (["--view", "-2,1,1.5,1.5"], "Y_MIN (1.5) must lie below Y_MAX (1.5)"),
            (["--view", "1,1.00000001,-1.5,1.5"], "X_MIN (1) must lie below X_MAX (1.00000001) as 32-bit floats"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.refused(args, message=message)

    def test_bad_scripts_name_the_line(self):
        cases = [
            ("1 key Space\n\n# fine so far\nwobble\n", ":4:"),
            ("1 key Space\n0 key C\n", ":2:"),
            ("5 key C\n3 key C\n", ":2:"),
            ("1 key 256\n", ":1:"),
            ("1 key Enter\n", ":1:"),
            ("1 key\n", ":1:"),
            ("1 key C D\n", ":1:"),
            ("1 click 320 0\n", ":1:"),
            ("1 click 0 240\n", ":1:"),
            ("1 click 5\n", ":1:"),
            ("1 rclick 3\n", ":1:"),
            ("1 jump\n", ":1:"),
            ("1 wheel\n", ":1: 'wheel' takes 1 value"),
            ("1 wheel left\n", ":1: 'wheel' goes up or down"),
            ("1 drag 5\n", ":1: 'drag' takes 2 values"),
            ("1 drag 32768 0\n", ":1: drag columns '32768' is not a whole number from -32767 to 32767"),
            ("1 drag 0 +3\n", ":1: drag rows '+3'"),
            ("1 drag -0x1 3\n", ":1: drag columns"),
            ("1 spread 2\n", ":1: 'spread' takes 0 values"),
            ("1 pinch in\n", ":1: 'pinch' takes 0 values"),
            ("x key C\n", ":1:"),
            ("1099511627777 key C\n", "from 1 to 1099511627776"),
            ("1 key C\n2 key C\x00x\n", ":2: control byte 0x00"),
            ("1 key\x01 C\n", ":1: control byte 0x01"),
            ("1 key C  # \x1b[31m red\n", ":1: control byte 0x1b"),
            ("1 key C\r2 key C\n", ":1: control byte 0x0d"),
            ("1 key C\x7f\n", ":1: control byte 0x7f"),
            ("ticks\n", ":1: 'ticks' takes"),
            ("ticks 12x\n", ":1: 'ticks' takes"),
            ("ticks 1099511627777\n", "to 1099511627776"),
            ("ticks 5\n1 key C\nticks 6\n", ":3: a second 'ticks' line"),
            ("view\n", ":1: 'view' takes one value"),
            ("1 key C\nview -2, 1,-1.5,1.5\n", ":2: 'view' takes one value"),
            ("view -2,1,-1.5\n", ":1: 'view': X_MIN,X_MAX,Y_MIN,Y_MAX is four numbers"),
            ("view -2,1,1.5,-1.5\n", ":1: 'view': Y_MIN (1.5) must lie below Y_MAX (-1.5)"),
            ("view -2,1,-1.5,1.5\nview -1,1,-1,1\n", ":2: a second 'view' line (the first said -2,1,-1.5,1.5)"),
        ]
        for script, line in cases:
            with self.subTest(script=script):
                self.refused([], script, line)

    def test_unreadable_script(self):
        self.refused(["--script", "/nonexistent/flight.txt"], message="/nonexistent/flight.txt")
        self.refused(["--script", "/"], message="cannot read")

    def test_unwritable_outputs(self):
        with tempfile.TemporaryDirectory() as tmp:
            blocker = os.path.join(tmp, "blocker")
            open(blocker, "w").close()
            cases = [
                ["--png", blocker],
                ["--png", os.path.join(blocker, "pics")],
                ["--png", "/nonexistent/a/b"],
                ["--trace", os.path.join(blocker, "trace.jsonl")],
                ["--trace", tmp],
            ]
            for args in cases:
                with self.subTest(args=args):
                    self.refused(args)


LIMIT = 16 << 20  # the most bytes a script may hold
TOO_LONG = "it is larger than 16 MiB (16777216 bytes), the most a script may hold"


def run_bytes(args, cwd=None, timeout=60, stdin=None):
    """The recorder with arguments as bytes (any byte a file name or option may hold)."""
    return subprocess.run([os.fsencode(RECORDER)] + args, capture_output=True, timeout=timeout, cwd=cwd,
                          stdin=stdin)


def proc_status(pid):
    """The process's state letter and its caught signals, from /proc."""
    with open("/proc/%d/status" % pid) as f:
        fields = dict(line.split(":", 1) for line in f if ":" in line)
    return fields["State"].split()[0], int(fields["SigCgt"], 16)


def wait_until_sleeping_with_handlers(p):
    """Until the recorder has caught SIGINT and SIGTERM and sleeps in a read (or an open)."""
    wanted = (1 << (signal.SIGINT - 1)) | (1 << (signal.SIGTERM - 1))
    deadline = time.time() + 30
    while time.time() < deadline:
        state, caught = proc_status(p.pid)
        if state == "S" and caught & wanted == wanted:
            return
        time.sleep(0.01)
    raise AssertionError("the recorder never waited for its script")


class BoundedInput(unittest.TestCase):
    """A script is read within its limit, a waiting one answers signals, and no error line carries a raw byte."""

    def test_a_script_past_the_limit_is_refused_after_one_byte_more(self):
        with tempfile.TemporaryDirectory() as tmp:
            over, exact, fifo = (os.path.join(tmp, n) for n in ("over.txt", "exact.txt", "fifo"))
            with open(over, "wb") as f:
                f.truncate(LIMIT + 1)  # sparse: the size alone refuses it
            with open(exact, "wb") as f:
                f.truncate(LIMIT)
            os.mkfifo(fifo)
            # script | the one line on standard error
            cases = [
                ("/dev/zero", "cannot read the script /dev/zero: " + TOO_LONG),
                (over, "cannot read the script %s: %s" % (over, TOO_LONG)),
                (fifo, "cannot read the script %s: %s" % (fifo, TOO_LONG)),
                (exact, "%s:1: control byte 0x00 at column 1 (a script is plain text)" % exact),
            ]
            for script, said in cases:
                with self.subTest(script=script):
                    # The FIFO is fed for ever: the reader stops one byte past the limit.
                    writer = subprocess.Popen(["sh", "-c", 'exec cat /dev/zero > "$0" 2>/dev/null', fifo]) \
                        if script == fifo else None
                    start = time.time()
                    p = run_bytes([b"--ticks", b"1", b"--trace", b"trace.jsonl", b"--script", os.fsencode(script)],
                                  cwd=tmp)
                    if writer:
                        writer.wait(timeout=30)
                    self.assertEqual((p.returncode, p.stdout), (2, b""), p.stderr)
                    self.assertEqual(p.stderr.decode(), "quillmere-record: %s\n" % said)
                    self.assertLess(time.time() - start, 60)
                    self.assertEqual(sorted(os.listdir(tmp)), ["exact.txt", "fifo", "over.txt"])

    def test_a_pipe_within_the_limit_is_a_script(self):
        p = subprocess.run([RECORDER, "--seed", "2", "--ticks", "3", "--trace", "-", "--script", "/dev/stdin"],
                           input="2 key C\n", capture_output=True, text=True, timeout=60)
        self.assertEqual((p.returncode, p.stderr), (0, ""))
        self.assertEqual([json.loads(line)["cause"] for line in p.stdout.splitlines()].count("key"), 1)

    def test_a_fifo_that_waits_ends_on_sigint_and_sigterm(self):
        # signal | exit code | whether a writer has opened the FIFO (and says nothing)
        cases = [(signal.SIGTERM, 143, False), (signal.SIGINT, 130, False),
                 (signal.SIGTERM, 143, True), (signal.SIGINT, 130, True)]
        for number, code, writer in cases:
            with self.subTest(signal=number, writer=writer), tempfile.TemporaryDirectory() as tmp:
                fifo = os.path.join(tmp, "flight.fifo")
                os.mkfifo(fifo)
                p = subprocess.Popen([RECORDER, "--script", fifo, "--trace", "trace.jsonl", "--png", "pics"],
                                     cwd=tmp, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                end = None
                try:
                    wait_until_sleeping_with_handlers(p)
                    if writer:
                        # Opens only while the recorder waits in its open: then it waits for bytes.
                        end = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
                        time.sleep(0.05)
                        wait_until_sleeping_with_handlers(p)
                    p.send_signal(number)
                    out, err = p.communicate(timeout=30)
                finally:
                    if end is not None:
                        os.close(end)
                    if p.poll() is None:
                        p.kill()
                        p.wait()
                name = "SIGINT" if number == signal.SIGINT else "SIGTERM"
                self.assertEqual((p.returncode, out), (code, ""), err)
                self.assertEqual(err, "quillmere-record: stopped by %s while reading the script %s; nothing is "
                                      "written\n" % (name, fifo))
                self.assertEqual(os.listdir(tmp), ["flight.fifo"])

    def test_bytes_outside_printable_ascii_are_escaped_in_every_error_line(self):
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "raw.txt"), "wb") as f:
                f.write(b"# a key name with an 8-bit control introducer\n1 key Z\x9b31m\n")
            # arguments | the one line on standard error
            cases = [
                ([b"--script", b"raw.txt"],
                 "raw.txt:2: unknown key 'Z\\x9b31m' (a code 0-255, Esc, Space, Left, Up, Right, Down, Plus, "
                 "Minus, Add, Subtract or a letter)"),
                ([b"--seed", b"7\x1b[2J"], "--seed needs a whole number from 0 to 4294967295, not '7\\x1b[2J'"),
                ([b"--bogus\xc3\xa9"], "unknown argument '--bogus\\xc3\\xa9' (try --help)"),
                ([b"--view", b"-2,1,-1.5,1\n5"], "--view: '1\\x0a5' is not a decimal number"),
                ([b"--script", b"/nonexistent/\x9b.txt"],
                 "cannot read the script /nonexistent/\\x9b.txt: No such file or directory"),
                ([b"--trace", b"\x9bout/t.jsonl"], "cannot write the trace \\x9bout/t.jsonl: No such file or directory"),
                ([b"--deep", b"--deep-limit", b"1e-5\x9b"], "--deep-limit needs a width such as 1e-300, not '1e-5\\x9b'"),
            ]
            for args, said in cases:
                with self.subTest(args=args):
                    p = run_bytes([b"--ticks", b"1"] + args, cwd=tmp)
                    self.assertEqual((p.returncode, p.stdout), (2, b""), p.stderr)
                    self.assertEqual(p.stderr, b"quillmere-record: " + said.encode() + b"\n")
                    self.assertEqual(os.listdir(tmp), ["raw.txt"])

    def test_a_repeated_option_is_refused(self):
        # arguments | the one line on standard error
        cases = [
            (["--ticks", "3", "--ticks", "4"], "--ticks is given twice ('3', then '4'); give it once"),
            (["--trace", "-", "--trace", "-"], "--trace is given twice ('-', then '-'); give it once"),
            (["--deep", "--deep-limit", "1e-3", "--deep-limit", "1e-3"],
             "--deep-limit is given twice ('1e-3', then '1e-3'); give it once"),
            (["--png", "pics", "--force", "--force"], "--force is given twice; give it once"),
        ]
        for args, said in cases:
            with self.subTest(args=args):
                p = run(args)
                self.assertEqual((p.returncode, p.stdout), (2, ""), p.stderr)
                self.assertEqual(p.stderr, "quillmere-record: %s\n" % said)


class Warnings(unittest.TestCase):
    """Runs that would do less than they seem to: a warning, or a refusal where an option means nothing."""

    def test_options_for_pictures_without_pictures_are_refused(self):
        for args in (["--every", "4"], ["--force"], ["--trace", "-", "--every", "2"]):
            with self.subTest(args=args):
                p = run(["--ticks", "1"] + args)
                self.assertEqual((p.returncode, p.stdout), (2, ""), p.stderr)
                self.assertEqual(len(p.stderr.splitlines()), 1, p.stderr)
                self.assertIn("goes with --png", p.stderr)

    def test_a_run_that_writes_nothing_says_so(self):
        p = run(["--seed", "1", "--ticks", "2"])
        self.assertEqual(p.returncode, 0)
        self.assertEqual(p.stderr, "quillmere-record: warning: none of --trace, --png, --video, --counts is given: "
                                   "the flight is flown and nothing is written\n")
        self.assertNotIn("warning", run(["--seed", "1", "--ticks", "2", "--trace", "-"]).stderr)

    def test_inputs_after_the_last_tick_are_counted(self):
        p = run(["--seed", "2", "--ticks", "5", "--trace", "-"], "5 key C\n6 key C\n# later\n9 key T\n")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stderr.splitlines(), [
            "quillmere-record: warning: 2 inputs of %s (from line 2, tick 6) come after the last tick, 5, "
            "and are never delivered" % p.args[p.args.index("--script") + 1]])
        q = run(["--seed", "2", "--trace", "-"], "601 key C\n")
        self.assertIn("1 input of ", q.stderr)
        self.assertIn("(--ticks sets the length)", q.stderr)


class FlightLength(unittest.TestCase):
    def test_a_ticks_line_sets_the_length_and_ticks_overrides_it(self):
        script = "# a saved flight ends with its length\n699 key C\n700 key T\nticks 700\n"
        p, frames = trace_of(["--seed", "4"], script)
        self.assertEqual(p.stderr, "")
        causes = [dict(f)["cause"] for f in frames]
        self.assertEqual((causes.count("tick"), causes.count("key")), (700, 2))
        self.assertEqual(dict(frames[-1])["show_target_marker"], 1)
        _, short = trace_of(["--seed", "4", "--ticks", "10"], script)
        self.assertEqual([dict(f)["cause"] for f in short].count("tick"), 10)

    def test_tabs_and_line_ends_of_cr_lf_are_plain_text(self):
        _, frames = trace_of(["--seed", "4", "--ticks", "2"], "1\tkey\tC\t# tab\r\n2 key C\r\n")
        self.assertEqual(dict(frames[-1])["colour_scheme"], 2)


# --- [SECTION] views and outputs ------------------------------------------------

def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def floats(edges):
    """A trace's view edges (%.9g) as the 32-bit floats they stand for."""
    return [f32(x) for x in edges]


class StartView(unittest.TestCase):
    """--view and a script's view line: the start-up at that view, the autopilot off."""

    VIEW = "-0.75,-0.73,0.1,0.115"
    EDGES = [f32(-0.73), f32(-0.75), f32(0.115), f32(0.1)]  # x_max, x_min, y_max, y_min

    def test_both_start_up_frames_show_the_view_and_the_autopilot_leaves_it_there(self):
        p = run(["--seed", "3", "--ticks", "6", "--view", self.VIEW, "--trace", "-"])
        self.assertEqual(p.returncode, 0, p.stderr)
        lines = p.stdout.splitlines()
        self.assertIn('"current":[-0.730000019,-0.75,0.115000002,0.100000001],', lines[0])
        self.assertIn('"previous":[-1.46000004,-1.5,0.230000004,0.200000003],', lines[0])
        frames = [json.loads(line) for line in lines]
        self.assertEqual([f["cause"] for f in frames[:2]], ["create", "create"])
        self.assertEqual(floats(frames[0]["target"]), self.EDGES)
        # The reset's rule: the edges' difference in double, over the image's size.
        self.assertEqual(frames[0]["pixel_dx"], (self.EDGES[0] - self.EDGES[1]) / 320)
        self.assertEqual(frames[0]["pixel_dy"], (self.EDGES[2] - self.EDGES[3]) / 240)
        for f in frames:
            self.assertEqual((floats(f["current"]), f["autopilot_on"], f["screen"]),
                             (self.EDGES, 0, frames[0]["screen"]), f["seq"])
        home = json.loads(run(["--seed", "3", "--ticks", "0", "--trace", "-"]).stdout.splitlines()[0])
        self.assertNotEqual(frames[0]["counts"], home["counts"])

    def test_space_flies_on_from_the_view_and_esc_goes_home(self):
        _, frames = trace_of(["--seed", "3", "--ticks", "8", "--view", self.VIEW], "3 key Space\n")
        space = next(f for f in as_dicts(frames) if f["cause"] == "key")
        self.assertEqual((space["autopilot_on"], floats(space["previous"])), (1, self.EDGES))
        self.assertNotEqual(floats(space["current"]), self.EDGES)
        # Esc in manual mode: the reset, home with the autopilot on, and its frame's first glide step.
        _, frames = trace_of(["--seed", "3", "--ticks", "8", "--view", self.VIEW], "3 key Esc\n")
        esc = next(f for f in as_dicts(frames) if f["cause"] == "key")
        self.assertEqual((esc["autopilot_on"], esc["previous"]), (1, [5, -5, 4, -4]))

    def test_a_scripts_view_line_starts_there_and_view_overrides_it(self):
        inputs = "2 key Z\n3 click 30 200\n"
        by_option = run(["--seed", "4", "--ticks", "5", "--view", self.VIEW, "--trace", "-"], inputs)
        by_line = run(["--seed", "4", "--ticks", "5", "--trace", "-"], "view " + self.VIEW + "\n" + inputs)
        self.assertEqual(by_option.returncode, 0, by_option.stderr)
        self.assertEqual(by_line.stdout, by_option.stdout)
        other = "-1.5,-1,-0.25,0.125"
        overridden = run(["--seed", "4", "--ticks", "5", "--view", other, "--trace", "-"],
                         "view " + self.VIEW + "\n" + inputs)
        self.assertEqual(overridden.stdout, run(["--seed", "4", "--ticks", "5", "--view", other, "--trace", "-"],
                                                inputs).stdout)
        self.assertNotEqual(overridden.stdout, by_option.stdout)


class Outputs(unittest.TestCase):
    STALLS = "1 key Space\n" + "1 key X\n" * 530 + "2 key Space   # back on, with NaN edges\n"

    def test_with_the_trace_on_standard_output_the_explorers_text_goes_to_standard_error(self):
        p = run(["--seed", "1", "--ticks", "215", "--trace", "-"], self.STALLS + "3 key D\n")
        self.assertEqual(p.returncode, 0, p.stderr)
        lines = p.stdout.splitlines()
        self.assertEqual(len(lines), 2 + 1 + 530 + 1 + 215 + 1 - 1)
        for line in lines:
            json.loads(line)
        self.assertGreaterEqual(p.stderr.count("stuck!?\n"), 10)
        self.assertIn("[Coordinates] x (", p.stderr)
        with tempfile.TemporaryDirectory() as tmp:
            trace = os.path.join(tmp, "trace.jsonl")
            q = run(["--seed", "1", "--ticks", "215", "--trace", trace], self.STALLS)
            self.assertEqual(q.returncode, 0, q.stderr)
            self.assertEqual(q.stdout.count("stuck!?\n"), p.stderr.count("stuck!?\n"))
            self.assertNotIn("stuck", q.stderr)

    def test_a_folder_with_frames_is_refused_unless_forced(self):
        with tempfile.TemporaryDirectory() as tmp:
            pics = os.path.join(tmp, "pics")
            first = run(["--seed", "5", "--ticks", "6", "--png", pics])
            self.assertEqual(first.returncode, 0, first.stderr)
            old = sorted(os.listdir(pics))
            self.assertEqual(len(old), 8)
            open(os.path.join(pics, "notes.txt"), "w").close()
            again = run(["--seed", "5", "--ticks", "2", "--png", pics, "--trace", os.path.join(tmp, "t.jsonl")])
            self.assertEqual((again.returncode, again.stdout), (2, ""))
            self.assertEqual(again.stderr, "quillmere-record: the picture folder %s already holds 8 frame files "
                                           "(frame-000000.png to frame-000007.png); --force replaces them, "
                                           "or name another folder\n" % pics)
            self.assertEqual(sorted(os.listdir(pics)), sorted(old + ["notes.txt"]))
            self.assertEqual(sorted(os.listdir(tmp)), ["pics"])
            forced = run(["--seed", "5", "--ticks", "2", "--png", pics, "--force"])
            self.assertEqual(forced.returncode, 0, forced.stderr)
            self.assertEqual(sorted(os.listdir(pics)), ["frame-%06d.png" % s for s in range(4)] + ["notes.txt"])


class Signals(unittest.TestCase):
    """A long flight stopped by a real signal: what is written is whole, nothing temporary is left."""

    def stop(self, number, code, trace_to_stdout):
        with tempfile.TemporaryDirectory() as tmp:
            pics = os.path.join(tmp, "pics")
            trace = os.path.join(tmp, "trace.jsonl")
            out_path = os.path.join(tmp, "stdout")
            args = [RECORDER, "--seed", "6", "--ticks", "10000000", "--png", pics, "--every", "7",
                    "--trace", "-" if trace_to_stdout else trace]
            with open(out_path, "w") as out:
                p = subprocess.Popen(args, stdout=out, stderr=subprocess.PIPE, text=True)
                deadline = time.time() + 60
                while len(glob.glob(os.path.join(pics, "frame-*.png"))) < 5 and time.time() < deadline:
                    time.sleep(0.05)
                p.send_signal(number)
                _, stderr = p.communicate(timeout=60)
            self.assertEqual(p.returncode, code, stderr)
            name = "SIGINT" if number == signal.SIGINT else "SIGTERM"
            self.assertEqual(len(stderr.splitlines()), 1, stderr)
            self.assertRegex(stderr, r"^quillmere-record: stopped by %s at tick \d+ of 10000000, after frame \d+;" % name)
            last = int(stderr.split("after frame ")[1].split(";")[0])
            with open(out_path if trace_to_stdout else trace) as f:
                text = f.read()
            self.assertTrue(text.endswith("}\n"), text[-200:])
            frames = [json.loads(line) for line in text.splitlines()]
            self.assertEqual([f["seq"] for f in frames], list(range(last + 1)))
            self.assertEqual(sorted(os.listdir(pics)), ["frame-%06d.png" % s for s in range(0, last + 1, 7)])
            left = sorted(os.listdir(tmp))
            self.assertEqual(left, ["pics", "stdout"] if trace_to_stdout else ["pics", "stdout", "trace.jsonl"])

    def test_sigint_and_sigterm(self):
        for number, code in ((signal.SIGINT, 130), (signal.SIGTERM, 143)):
            for to_stdout in (False, True):
                with self.subTest(signal=number, trace_to_stdout=to_stdout):
                    self.stop(number, code, to_stdout)


class CommandLine(unittest.TestCase):
    def test_help(self):
        p = run(["--help"])
        self.assertEqual(p.returncode, 0)
        for option in ("--seed", "--ticks", "--script", "--trace", "--png", "--every", "--scale", "--kernel",
                       "--threads", "--view", "--quiet", "nearest 32-bit float"):
            self.assertIn(option, p.stdout)

    def test_ticks_counts_timer_ticks_and_inputs_after_them_never_come(self):
        _, frames = trace_of(["--seed", "2", "--ticks", "5"], "5 key C\n6 key C\n")
        causes = [dict(f)["cause"] for f in frames]
        self.assertEqual(causes, ["create", "create", "tick", "tick", "tick", "tick", "key", "tick"])


if __name__ == "__main__":
    RECORDER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
