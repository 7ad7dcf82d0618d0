#!/usr/bin/env python3
"""quillmere-record --size from the outside: in float and deep mode, with the
marker, both escape tests and the Julia image, the pictures and counts of
a --size flight are the centred window of the --scale K flight's, at the
frame's pixels they are the 320 x 240 frame's, the trace is unchanged, a
1920x1080 video is 1920x1080; and every bad --size is refused.

Usage: sizes.py PATH/TO/quillmere-record [CLASS]
"""
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from deep_flights import png_rows, read_counts  # noqa: E402

RECORDER = None
HAVE_FFMPEG = shutil.which("ffmpeg") is not None and shutil.which("ffprobe") is not None

# The marker from tick 2, the real-part test from tick 5, the Julia image at
# ticks 8 to 10, the modulus test again from tick 12: the pictured frames
# (every third) hold each of them.
SCRIPT = "2 key T\n5 key S\n8 key F\n10 key F\n12 key S\n"
TICKS = "14"
EVERY = "3"

# W x H, its K; 1280 x 720 lies on a power of two, so its samples at the
# frame's pixels are those pixels exactly, and 200 x 100 is a window of the
# 320 x 240 frame itself.
SIZES = [(1920, 1080, 6), (1366, 768, 5), (1280, 720, 4), (200, 100, 1)]


def record(args, cwd):
    return subprocess.run([RECORDER] + args, capture_output=True, text=True, timeout=600, cwd=cwd)


def fly(mode, tmp, name, extra):
    """One flight of the table's script, pictured every third frame into
    NAME-png and NAME-counts, its trace in NAME.jsonl."""
    out = os.path.join(tmp, mode + "-" + name)
    args = (["--deep"] if mode == "deep" else []) + [
        "--seed", "3", "--ticks", TICKS, "--script", os.path.join(tmp, "script.txt"), "--threads", "2",
        "--every", EVERY, "--trace", out + ".jsonl", "--png", out + "-png", "--counts", out + "-counts", "--quiet"]
    return out, record(args + extra, tmp)


def window(values, columns, left, top, width, height):
    """The width x height window at (left, top) of a picture `columns` wide:
    counts as one list, or PNG rows as a list of rows."""
    if isinstance(values, list):
        return [row[3 * left:3 * (left + width)] for row in values[top:top + height]]
    return [v for r in range(top, top + height) for v in values[r * columns + left:r * columns + left + width]]


def frame_samples(values, columns, k, left, top, height):
    """Of a window of a picture at K samples a pixel step, the samples at the
    320 x 240 frame's pixels, with the buffer rows of the frame they are in:
    frame pixel (i, r), r from the top, is the whole picture's column iK and
    buffer row rK + K - 1."""
    rows = [r for r in range(240) if top <= r * k + k - 1 < top + height]
    columns_in = [i for i in range(320) if 0 <= i * k - left < columns]
    if isinstance(values, list):
        return rows, columns_in, [b"".join(values[r * k + k - 1 - top][3 * (i * k - left):3 * (i * k - left) + 3]
                                           for i in columns_in) for r in rows]
    return rows, columns_in, [values[(r * k + k - 1 - top) * columns + i * k - left] for r in rows for i in columns_in]


def check_mode(test, mode):
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "script.txt"), "w") as f:
            f.write(SCRIPT)
        runs = [("plain", [])] + [("scale-%d" % k, ["--scale", str(k)]) for k in sorted({k for _, _, k in SIZES if k > 1})]
        for width, height, _ in SIZES:
            extra = ["--size", "%dx%d" % (width, height)]
            if (width, height) == (1920, 1080) and HAVE_FFMPEG:
                extra += ["--video", os.path.join(tmp, mode + "-video.mp4")]
            runs.append(("size-%dx%d" % (width, height), extra))
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            flown = dict(zip([name for name, _ in runs], pool.map(lambda run: fly(mode, tmp, *run), runs)))
        test.assertEqual(["%s: exit %d %s" % (name, p.returncode, p.stderr) for name, (_, p) in flown.items()
                          if p.returncode != 0], [])

        def trace(name):
            with open(flown[name][0] + ".jsonl") as f:
                return f.read()

        frames = [json.loads(line) for line in trace("plain").splitlines()]
        pictured = [f for f in frames if f["seq"] % int(EVERY) == 0]
        # Every part of the frame the table means to show is shown.
        test.assertTrue(any(f["show_target_marker"] and not f["julia_mode"] for f in pictured))
        test.assertTrue(any(f["julia_mode"] for f in pictured))
        test.assertEqual({f["full_escape_test"] for f in pictured if not f["julia_mode"]}, {0, 1})

        def picture(name, seq):
            out = flown[name][0]
            shape, counts = read_counts(os.path.join(out + "-counts", "frame-%06d.npy" % seq))
            width, height, rows = png_rows(os.path.join(out + "-png", "frame-%06d.png" % seq))
            return shape, counts, (width, height), rows

        for width, height, k in SIZES:
            name = "size-%dx%d" % (width, height)
            test.assertTrue(trace(name) == trace("plain"), "%s %s: the trace is not that of the flight without it"
                            % (mode, name))
            left, top = (320 * k - width) // 2, (240 * k - height) // 2
            whole = "scale-%d" % k if k > 1 else "plain"
            for f in pictured:
                seq = f["seq"]
                where = "%s %s, frame %d" % (mode, name, seq)
                shape, counts, size, rows = picture(name, seq)
                test.assertEqual((shape, size), ((height, width), (width, height)), where)
                _, whole_counts, _, whole_rows = picture(whole, seq)
                test.assertTrue(counts.tolist() == window(whole_counts, 320 * k, left, top, width, height),
                                where + ": the counts are not the window of --scale %d's" % k)
                test.assertTrue(rows == window(whole_rows, 320 * k, left, top, width, height),
                                where + ": the colours are not the window of --scale %d's" % k)
                if k == 1:
                    continue
                _, frame_counts, _, frame_rows = picture("plain", seq)
                in_rows, in_columns, samples = frame_samples(counts, width, k, left, top, height)
                _, _, colours = frame_samples(rows, width, k, left, top, height)
                small_counts = [frame_counts[r * 320 + i] for r in in_rows for i in in_columns]
                small_rows = [b"".join(frame_rows[r][3 * i:3 * i + 3] for i in in_columns) for r in in_rows]
                if k & (k - 1) == 0:
                    test.assertTrue(samples == small_counts, where + ": the counts at the frame's pixels differ")
                    test.assertTrue(colours == small_rows, where + ": the colours at the frame's pixels differ")
                else:
                    # K is no power of two: the fine step times K is not the
                    # frame's step, and a few samples lie a rounding off the
                    # frame's pixels (as with --scale K).
                    differ = sum(a != b for a, b in zip(samples, small_counts))
                    test.assertLess(differ, len(samples) // 20, where)
        if HAVE_FFMPEG:
            video = os.path.join(tmp, mode + "-video.mp4")
            q = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                "stream=width,height,pix_fmt,nb_read_frames", "-of", "csv=p=0", video],
                               capture_output=True, text=True, timeout=120)
            test.assertEqual(q.stdout.strip(), "1920,1080,yuv420p,%d" % len(pictured), q.stderr)


class FloatSizes(unittest.TestCase):
    def test_windows_of_the_scaled_picture_in_float_mode(self):
        check_mode(self, "float")


class DeepSizes(unittest.TestCase):
    def test_windows_of_the_scaled_picture_in_deep_mode(self):
        check_mode(self, "deep")


class SizeRefusals(unittest.TestCase):
    CASES = [
        (["--size"], "--size needs WIDTHxHEIGHT, two whole numbers such as 1920x1080"),
        (["--size", "1920"], "--size needs WIDTHxHEIGHT, two whole numbers such as 1920x1080, not '1920'"),
        (["--size", "1920x"], "not '1920x'"),
        (["--size", "x1080"], "not 'x1080'"),
        (["--size", "1920X1080"], "not '1920X1080'"),
        (["--size", "1920x1080x3"], "not '1920x1080x3'"),
        (["--size", "+1920x1080"], "not '+1920x1080'"),
        (["--size", "1920x-1080"], "not '1920x-1080'"),
        (["--size", "1920 x 1080"], "not '1920 x 1080'"),
        (["--size", "1920.0x1080"], "not '1920.0x1080'"),
        (["--size", "15x240"], "--size needs a width and a height from 16 to 7680 each, not '15x240'"),
        (["--size", "320x15"], "from 16 to 7680 each, not '320x15'"),
        (["--size", "7681x240"], "from 16 to 7680 each, not '7681x240'"),
        (["--size", "320x99999999999999999999"], "not '320x99999999999999999999'"),
        (["--size", "1920x1080", "--scale", "4"],
         "--size 1920x1080 does not fit in the 1280 x 960 picture of --scale 4: give --scale 6 or more, "
         "or leave --scale out"),
        (["--size", "7680x7680", "--scale", "16"],
         "--size 7680x7680 does not fit in the 5120 x 3840 picture of --scale 16: leave --scale out "
         "(the picture is then taken at K = 32)"),
        (["--size", "1365x768", "--video", "v.mp4"],
         "--size 1365x768: an H.264 video (v.mp4) needs an even width and height, as yuv420p does"),
        (["--size", "1366x767", "--video", "v.mkv"], "needs an even width and height"),
        (["--size", "1920x1080", "--size", "1280x720"],
         "--size is given twice ('1920x1080', then '1280x720'); give it once"),
    ]

    def test_each_bad_size_is_one_line_and_exit_2(self):
        for args, message in self.CASES:
            with self.subTest(args=args), tempfile.TemporaryDirectory() as tmp:
                p = record(["--trace", "t.jsonl", "--png", "pics"] + args, tmp)
                self.assertEqual(p.returncode, 2, p.stderr)
                self.assertEqual(p.stderr, "quillmere-record: " + p.stderr.split(": ", 1)[1])
                self.assertEqual(len(p.stderr.splitlines()), 1, p.stderr)
                self.assertIn(message, p.stderr)
                self.assertEqual(os.listdir(tmp), [])

    @unittest.skipUnless(os.environ.get("QUILLMERE_SIZE_MEMORY_LIMITS") == "on",
                         "the sanitizers' shadow memory needs more address space than the limits leave")
    def test_a_picture_without_the_memory_for_it_is_refused_before_the_first_frame(self):
        cases = [
            # address space in KiB: room for the program, not for the 7680 x 7680 samples (337 MiB); then
            # for them, not for the two pictures on their way to the writers as well (450 MiB)
            (250000, "--size 7680x7680: not enough memory for the picture's samples (337 MiB)"),
            (600000, "not enough memory for 2 pictures of 7680 x 7680 on their way to the writers (450 MiB)"),
        ]
        for kib, message in cases:
            with self.subTest(kib=kib), tempfile.TemporaryDirectory() as tmp:
                p = subprocess.run(["bash", "-c", 'ulimit -v %d; exec "$@"' % kib, "bash", RECORDER, "--seed", "1",
                                    "--ticks", "2", "--size", "7680x7680", "--png", "pics", "--video", "v.mp4"],
                                   capture_output=True, text=True, timeout=120, cwd=tmp)
                self.assertEqual((p.returncode, p.stderr), (2, "quillmere-record: " + message + "\n"))
                self.assertEqual(os.listdir(tmp), [])

    def test_a_size_without_pictures_is_refused(self):
        with tempfile.TemporaryDirectory() as tmp:
            p = record(["--size", "1920x1080", "--trace", "t.jsonl"], tmp)
            self.assertEqual((p.returncode, p.stderr),
                             (2, "quillmere-record: --size goes with --png DIR, --video FILE or --counts DIR "
                                 "(it applies to the pictures, and none are written)\n"))


if __name__ == "__main__":
    RECORDER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
