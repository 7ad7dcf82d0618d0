#!/usr/bin/env python3
"""quillmere-record --deep from the outside: whole deep flights with every
key give the same trace on every pixel kernel and thread count, a script's
'deep' line flies as --deep does, the deep limit sends the autopilot home,
the trace's deep object, whole flights at scales 2 to 4 whose detail
pictures count below their frame's least count, and every refused deep
input.

Usage: deep_flights.py PATH/TO/quillmere-record [CLASS]
"""
import array
import concurrent.futures
import filecmp
import json
import math
import re
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib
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

# Keys at depth around a frame whose detail picture wraps its folds (seq
# 269 of seed 16): another scheme, the autopilot off, a pan, zooms in and out,
# a click, the autopilot on again.
KEYS_AT_DEPTH = """
267 key C
268 key Space
268 key Left
268 key Z
268 click 200 60
268 key X
268 key Space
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
        # The key moves leave the target, and Space dives on from the moved
        # view with a new target; Esc sends the target home without a decision.
        self.assertTrue({"new_target", "keep"} <= decisions, decisions)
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

    def test_esc_with_the_autopilot_on_keeps_the_glide_count_in_both_modes(self):
        # Esc sends the target home and the glide toward it counts on from
        # where it was, in float and in deep mode alike.
        for mode in ([], ["--deep"]):
            with self.subTest(mode=mode):
                _, lines = trace_of(mode + ["--seed", "1", "--ticks", "44"], "40 key Esc\n")
                frames = [json.loads(line) for line in lines]
                key = next(i for i, f in enumerate(frames) if f["cause"] == "key")
                before = frames[key - 1]["glide_ticks"]
                self.assertGreater(before, 1)
                self.assertEqual([f["glide_ticks"] for f in frames[key:]], list(range(before + 1, before + 1 + len(frames) - key)))
                self.assertEqual(frames[key]["target"], [5, -5, 4, -4])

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

    @unittest.skipUnless(shutil.which("ffmpeg") and shutil.which("ffprobe"), "ffmpeg and ffprobe are not installed")
    def test_a_deep_video_at_k_2_takes_the_detail_pictures(self):
        # Seed 6's frame 63 has detail samples below its frame's least count.
        with tempfile.TemporaryDirectory() as tmp:
            video = os.path.join(tmp, "deep.mp4")
            p = run(["--deep", "--seed", "6", "--ticks", "64", "--scale", "2", "--frames", "60-64", "--video", video])
            self.assertEqual(p.returncode, 0, p.stderr)
            q = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                "stream=width,height,nb_read_frames", "-of", "json", video],
                               capture_output=True, text=True, timeout=120)
            self.assertEqual(q.returncode, 0, q.stderr)
            stream = json.loads(q.stdout)["streams"][0]
            self.assertEqual((stream["width"], stream["height"], int(stream["nb_read_frames"])), (640, 480, 5))


def read_counts(path):
    """The shape and the values, row after row, of a counts file (int32 .npy)."""
    with open(path, "rb") as f:
        data = f.read()
    length = struct.unpack("<H", data[8:10])[0]
    shape = re.search(r"'shape': \((\d+), (\d+)\)", data[10:10 + length].decode("latin-1"))
    values = array.array("i")
    values.frombytes(data[10 + length:])
    return (int(shape.group(1)), int(shape.group(2))), values


def png_rows(path):
    """The width, height and RGB rows of one of the recorder's PNG files (every row unfiltered)."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"IHDR":
            width, height = struct.unpack(">II", data[pos + 8:pos + 16])
        elif kind == b"IDAT":
            idat += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = 3 * width + 1
    assert all(raw[y * stride] == 0 for y in range(height)), path
    return width, height, [raw[y * stride + 1:(y + 1) * stride] for y in range(height)]


def common_samples(values, k):
    """Of a picture at K samples a pixel step (a counts array or PNG rows),
    the samples at the 320 x 240 frame's pixels: plane row j, column i of the
    frame is plane row jK, column iK of the picture, so buffer row r (from the
    top) is buffer row rK + K - 1 of the picture."""
    if isinstance(values, list):
        return [b"".join(values[r * k + k - 1][3 * k * i:3 * k * i + 3] for i in range(320)) for r in range(240)]
    width = 320 * k
    return [values[(r * k + k - 1) * width + k * i] for r in range(240) for i in range(320)]


def fly_at_scales(test, seed, frames, script=None):
    """One deep flight at scales 1 to 4 on both pixel kernels, pictured on
    the seq range `frames`, where the detail picture holds samples that count
    below the frame's least count (so that their folds wrap around).  The
    trace is that of scale 1 at every scale and kernel; each picture holds
    the frame's counts and colours at the frame's pixels; the kernels write
    the same files.  QUILLMERE_DEEP_SCALE=short (the sanitized and the scalar
    builds) flies up to the range's end, on the fast kernel at scales 1 and
    2; QUILLMERE_DEEP_SCALE=pictured (the release build on a small machine)
    flies up to the range's end at every scale on both kernels, leaving out
    only the ticks after the pictured frames, whose traces alone are
    compared."""
    length = os.environ.get("QUILLMERE_DEEP_SCALE", "full")
    short = length == "short"
    ticks = frames[1] if length in ("short", "pictured") else 400
    runs = [(1, "fast")] + [(k, kernel) for k in ((2,) if short else (2, 3, 4))
                            for kernel in (("fast",) if short else ("fast", "scalar"))]
    with tempfile.TemporaryDirectory() as tmp:
        args = ["--deep", "--seed", str(seed), "--ticks", str(ticks), "--frames", "%d-%d" % frames]
        if script is not None:
            with open(os.path.join(tmp, "script.txt"), "w") as f:
                f.write(script)
            args += ["--script", os.path.join(tmp, "script.txt")]

        def fly(run_key):
            k, kernel = run_key
            out = os.path.join(tmp, "%d-%s" % run_key)
            # The scalar kernel counts a deep frame on one thread; the fast
            # ones share the machine with the flights beside them.
            p = run(args + ["--scale", str(k), "--kernel", kernel, "--threads", "2", "--trace", out + ".jsonl",
                            "--png", out + "-png", "--counts", out + "-counts"])
            return run_key, out, p

        with concurrent.futures.ThreadPoolExecutor(max_workers=len(runs)) as pool:
            flown = list(pool.map(fly, runs))
        failed = ["scale %d, %s kernel: exit %d %s" % (k, kernel, p.returncode, p.stderr.strip())
                  for (k, kernel), _, p in flown if p.returncode != 0]
        test.assertEqual(failed, [])
        traces = {}
        for key, out, _ in flown:
            with open(out + ".jsonl", "rb") as f:
                traces[key] = f.read()
        outs = {key: out for key, out, _ in flown}
        trace = traces[(1, "fast")]
        lines = [json.loads(line) for line in trace.splitlines()]
        test.assertGreaterEqual(len(lines), ticks + 2)
        for key, text in traces.items():
            test.assertTrue(text == trace, "the trace at scale %d, %s kernel, is not that of scale 1" % key)
        pictured = [f for f in lines if frames[0] <= f["seq"] <= frames[1]]
        test.assertEqual(len(pictured), frames[1] - frames[0] + 1)
        small = {}
        for f in pictured:
            name = "frame-%06d" % f["seq"]
            small[f["seq"]] = (read_counts(os.path.join(outs[(1, "fast")] + "-counts", name + ".npy")),
                               png_rows(os.path.join(outs[(1, "fast")] + "-png", name + ".png")))
        for k in sorted({k for k, _ in runs if k > 1}):
            if (k, "scalar") in outs:
                for kind in ("-png", "-counts"):
                    a, b = outs[(k, "fast")] + kind, outs[(k, "scalar")] + kind
                    test.assertEqual(sorted(os.listdir(a)), sorted(os.listdir(b)))
                    for name in os.listdir(a):
                        test.assertTrue(filecmp.cmp(os.path.join(a, name), os.path.join(b, name), shallow=False),
                                        "scale %d: the kernels wrote different %s" % (k, name))
            below = []
            for f in pictured:
                name = "frame-%06d" % f["seq"]
                (shape, counts), (width, height, rows) = small[f["seq"]]
                fine_shape, fine = read_counts(os.path.join(outs[(k, "fast")] + "-counts", name + ".npy"))
                fine_width, fine_height, fine_rows = png_rows(os.path.join(outs[(k, "fast")] + "-png", name + ".png"))
                test.assertEqual((fine_shape, fine_width, fine_height), ((240 * k, 320 * k), 320 * k, 240 * k))
                samples, colours = common_samples(fine, k), common_samples(fine_rows, k)
                if k & (k - 1) == 0:
                    test.assertTrue(samples == list(counts),
                                    "scale %d, %s: the counts at the frame's pixels are not the frame's" % (k, name))
                    test.assertTrue(colours == rows,
                                    "scale %d, %s: the colours at the frame's pixels are not the frame's" % (k, name))
                else:
                    # The fine step is the width over 320K rounded to 32 bits,
                    # and K of them are not the frame's step when K is no power
                    # of two: the samples lie off the frame's pixels by up to
                    # some 2^-24 of a step at the right edge, and where the
                    # counts change fastest a few count otherwise (up to 3 %).
                    differ = sum(a != b for a, b in zip(samples, counts))
                    test.assertLess(differ, len(counts) // 20, "scale %d, %s" % (k, name))
                    differ = sum(a[3 * i:3 * i + 3] != b[3 * i:3 * i + 3] for a, b in zip(colours, rows)
                                 for i in range(320))
                    test.assertLess(differ, len(counts) // 20, "scale %d, %s" % (k, name))
                if not f["julia_mode"] and min(fine) < f["deep"]["least_count"]:
                    below.append(f["seq"])
            test.assertTrue(below, "scale %d: no sample of frames %d-%d counts below its frame's least count, so "
                            "none folds around: pick frames again where one does" % ((k,) + frames))


# One class a seed, so that they run side by side; the frames are those
# where a sample of the detail picture counts below the frame's least count.
class DeepScaleMarker(unittest.TestCase):
    def test_seed_3_with_the_marker_at_scales_2_to_4(self):
        fly_at_scales(self, 3, (87, 89), "1 key T\n")


class DeepScale(unittest.TestCase):
    def test_seed_6_at_scales_2_to_4(self):
        fly_at_scales(self, 6, (173, 177))


class DeepScaleJulia(unittest.TestCase):
    def test_seed_11_into_the_julia_image_and_out_at_scales_2_to_4(self):
        # Seq 121 to 123 show the Julia image at depth, 124 the Mandelbrot frame again.
        fly_at_scales(self, 11, (121, 124), "120 key F\n122 key F\n")


class DeepScaleRealPart(unittest.TestCase):
    def test_seed_13_with_the_real_part_escape_test_at_scales_2_to_4(self):
        fly_at_scales(self, 13, (242, 242), "1 key S\n")


class DeepScaleKeys(unittest.TestCase):
    def test_seed_16_and_keys_at_depth_at_scales_2_to_4(self):
        fly_at_scales(self, 16, (268, 276), KEYS_AT_DEPTH)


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
