#!/usr/bin/env python3
"""quillmere-record's pictures from the outside: PNG files from the writer
threads, videos through ffmpeg (checked with ffprobe), slices of a flight
with --frames, and what a missing or failing ffmpeg leaves behind.

Usage: pictures.py PATH/TO/quillmere-record
"""
# [SECTION] helpers: running the recorder, files, ffprobe, a fake ffmpeg
# [SECTION] pngs: PNG writers, --frames, --every, slices
# [SECTION] counts: the counts files
# [SECTION] videos: containers, rates, quality, a missing or failing ffmpeg, signals
import ast
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

RECORDER = None
HAVE_FFMPEG = shutil.which("ffmpeg") is not None and shutil.which("ffprobe") is not None


# --- [SECTION] helpers ----------------------------------------------------------

def record(args, **kwargs):
    return subprocess.run([RECORDER] + args, capture_output=True, text=True, timeout=240, **kwargs)


def files_of(folder):
    """Name -> bytes of every file in a folder."""
    out = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            out[name] = f.read()
    return out


def probe(path):
    """Codec, pixel format, width, height, frame rate and the frames counted by decoding."""
    p = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                        "stream=codec_name,pix_fmt,width,height,r_frame_rate,nb_read_frames", "-of", "json",
                        path], capture_output=True, text=True, timeout=120)
    assert p.returncode == 0, p.stderr
    s = json.loads(p.stdout)["streams"][0]
    return s["codec_name"], s["pix_fmt"], s["width"], s["height"], s["r_frame_rate"], int(s["nb_read_frames"])


def fake_ffmpeg(folder, body):
    """A folder holding an executable 'ffmpeg' shell script, to put first on the PATH."""
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "ffmpeg")
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body + "\n")
    os.chmod(path, 0o755)
    return folder


# --- [SECTION] pngs -------------------------------------------------------------

class Pngs(unittest.TestCase):
    def test_the_same_bytes_whatever_the_number_of_writer_threads(self):
        with tempfile.TemporaryDirectory() as tmp:
            runs = []
            for threads in ("1", "4", "12"):
                pics = os.path.join(tmp, "pics-" + threads)
                p = record(["--seed", "5", "--ticks", "60", "--threads", threads, "--png", pics])
                self.assertEqual(p.returncode, 0, p.stderr)
                runs.append(files_of(pics))
            self.assertEqual(sorted(runs[0]), ["frame-%06d.png" % s for s in range(62)])
            self.assertEqual(runs[1], runs[0])
            self.assertEqual(runs[2], runs[0])

    def test_frames_chooses_by_seq_with_every_and_the_files_are_those_of_the_whole_run(self):
        with tempfile.TemporaryDirectory() as tmp:
            whole = os.path.join(tmp, "whole")
            p = record(["--seed", "7", "--ticks", "30", "--every", "3", "--png", whole])
            self.assertEqual(p.returncode, 0, p.stderr)
            all_files = files_of(whole)
            cases = [("0-0", [0]), ("4-13", [6, 9, 12]), ("30-99", [30])]
            for n, (frames, seqs) in enumerate(cases):
                with self.subTest(frames=frames):
                    pics = os.path.join(tmp, "slice-%d" % n)
                    trace = os.path.join(tmp, "trace-%d.jsonl" % n)
                    p = record(["--seed", "7", "--ticks", "30", "--every", "3", "--frames", frames,
                                "--png", pics, "--trace", trace])
                    self.assertEqual(p.returncode, 0, p.stderr)
                    got = files_of(pics)
                    self.assertEqual(sorted(got), ["frame-%06d.png" % s for s in seqs])
                    for name, data in got.items():
                        self.assertEqual(data, all_files[name], name)
                    with open(trace) as f:
                        self.assertEqual(len(f.readlines()), 32)  # the trace is the whole flight's

    def test_slices_write_into_one_folder_at_once_and_touch_only_their_own_frames(self):
        with tempfile.TemporaryDirectory() as tmp:
            flight = ["--seed", "8", "--ticks", "40", "--scale", "2"]
            whole = os.path.join(tmp, "whole")
            self.assertEqual(record(flight + ["--png", whole]).returncode, 0)
            shared = os.path.join(tmp, "shared")  # not there yet: the slices make it together
            slices = ["0-9", "10-19", "20-29", "30-41"]
            runs = [subprocess.Popen([RECORDER] + flight + ["--frames", s, "--png", shared],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) for s in slices]
            for run in runs:
                out, err = run.communicate(timeout=240)
                self.assertEqual(run.returncode, 0, err)
            self.assertEqual(files_of(shared), files_of(whole))

            # Again without --force: only the files of its own range are in the way.
            p = record(flight + ["--frames", "10-19", "--png", shared])
            self.assertEqual(p.returncode, 2, p.stderr)
            self.assertEqual(p.stderr, "quillmere-record: the picture folder %s already holds 10 frame files of "
                                       "frames 10-19 (frame-000010.png to frame-000019.png); --force replaces them, "
                                       "or name another folder\n" % shared)
            p = record(flight + ["--frames", "10-19", "--every", "4", "--png", shared])
            self.assertIn("already holds 2 frame files of frames 10-19 (every 4)", p.stderr)

            # With --force, the slice's own files are made anew and every other one stays as it was.
            others = {n: os.stat(os.path.join(shared, n)).st_ino for n in os.listdir(shared)
                      if not 10 <= int(n[6:12]) <= 19}
            p = record(flight + ["--frames", "10-19", "--png", shared, "--force"])
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertEqual(files_of(shared), files_of(whole))
            self.assertEqual({n: os.stat(os.path.join(shared, n)).st_ino for n in others}, others)

            # A part file of the slice's range is another run's frame in the making.
            os.remove(os.path.join(shared, "frame-000012.png"))
            with open(os.path.join(shared, "frame-000012.png.part"), "w") as f:
                f.write("being written")
            p = record(flight + ["--frames", "12-12", "--png", shared])
            self.assertIn("already holds 1 frame file of frames 12-12 (frame-000012.png.part)", p.stderr)

    def test_a_frame_written_meanwhile_by_another_run_is_never_replaced(self):
        with tempfile.TemporaryDirectory() as tmp:
            pics = os.path.join(tmp, "pics")
            # Frame 300 turns up once the run is under way, after its check of
            # the folder: another run's, which this one must leave alone.
            p = subprocess.Popen([RECORDER, "--seed", "4", "--ticks", "400", "--threads", "1", "--png", pics],
                                 stderr=subprocess.PIPE, text=True)
            deadline = time.time() + 60
            while not os.path.exists(os.path.join(pics, "frame-000010.png")) and time.time() < deadline:
                time.sleep(0.01)
            with open(os.path.join(pics, "frame-000300.png"), "w") as f:
                f.write("the other run's")
            _, err = p.communicate(timeout=120)
            self.assertEqual(p.returncode, 3, err)
            self.assertIn("frame-000300.png appeared while this run wrote it", err)
            with open(os.path.join(pics, "frame-000300.png")) as f:
                self.assertEqual(f.read(), "the other run's")
            self.assertFalse(any(n.endswith(".part") for n in os.listdir(pics)))

    def test_ranges_that_no_frame_reaches_are_refused_before_the_run(self):
        # 30 ticks give 32 frames, seq 0 to 31; the script's C key one more,
        # and its Q key ends the flight before tick 6.
        cases = [
            (["--frames", "32-40"], None, "--frames 32-40 lies past the flight's end: 30 ticks give at most 32 "
                                          "frames, seq 0 to 31"),
            (["--frames", "5000-6000", "--video", "OUT/v.mp4"], None, "lies past the flight's end"),
            (["--frames", "31-32", "--every", "3"], None, "--frames 31-32 holds no frame that --every 3 writes"),
            (["--frames", "30-40", "--every", "3"], None, None),  # seq 30 is written
            (["--frames", "8-9"], "5 key C\n6 key Q\n", "--frames 8-9 lies past the flight's end: 5 ticks and "
                                                         "1 input give at most 8 frames, seq 0 to 7"),
            (["--frames", "7-9"], "5 key C\n6 key Q\n", None),
        ]
        for args, script, message in cases:
            with self.subTest(args=args, script=script), tempfile.TemporaryDirectory() as tmp:
                out = os.path.join(tmp, "out")
                args = [a.replace("OUT", tmp) for a in args]
                if "--video" not in args:
                    args += ["--png", out]
                if script:
                    with open(os.path.join(tmp, "script.txt"), "w") as f:
                        f.write(script)
                    args += ["--script", os.path.join(tmp, "script.txt")]
                p = record(["--seed", "3", "--ticks", "30"] + args)
                if message is None:
                    self.assertEqual(p.returncode, 0, p.stderr)
                    self.assertEqual(len(os.listdir(out)), 1)
                    continue
                self.assertEqual(p.returncode, 2, p.stderr)
                self.assertEqual(p.stderr, "quillmere-record: %s\n" % p.stderr.split(": ", 1)[1].rstrip("\n"))
                self.assertIn(message, p.stderr)
                self.assertEqual(sorted(os.listdir(tmp)), ["script.txt"] if script else [])

    def test_a_range_that_the_flight_misses_after_all_leaves_no_empty_video(self):
        # Right clicks make no frame: 10 ticks and 3 of them reach seq 11, not 14.
        with tempfile.TemporaryDirectory() as tmp:
            script = os.path.join(tmp, "script.txt")
            with open(script, "w") as f:
                f.write("1 rclick\n2 rclick\n3 rclick\n")
            p = record(["--seed", "3", "--ticks", "10", "--script", script, "--frames", "13-14",
                        "--png", os.path.join(tmp, "out"), "--video", os.path.join(tmp, "v.mp4")])
            self.assertEqual(p.returncode, 2, p.stderr)
            self.assertEqual(p.stderr, "quillmere-record: no frame of the flight lies in --frames 13-14: it ended "
                                       "after 12 frames; nothing is written\n")
            self.assertEqual(os.listdir(tmp), ["script.txt"])

    def test_frames_that_no_output_wants_cost_only_the_small_flight(self):
        # CPU seconds on one thread: the 200-tick flight alone, a one-frame
        # slice and every 50th frame at scale 4, where every frame's fine
        # picture would cost 16 small frames more.
        def cpu(args):
            before = os.times()
            p = record(["--seed", "5", "--ticks", "200", "--threads", "1"] + args)
            after = os.times()
            self.assertEqual(p.returncode, 0, p.stderr)
            return after.children_user + after.children_system - before.children_user - before.children_system
        with tempfile.TemporaryDirectory() as tmp:
            flight = cpu(["--trace", os.devnull])
            one = cpu(["--scale", "4", "--frames", "150-150", "--png", os.path.join(tmp, "one")])
            every = cpu(["--scale", "4", "--every", "50", "--png", os.path.join(tmp, "every")])
            self.assertLess(one, 1.5 * flight + 0.3, (one, flight))
            self.assertLess(every, 2.5 * flight + 0.3, (every, flight))

    def test_bad_frame_ranges_and_rates_are_refused(self):
        for args in (["--frames", "5"], ["--frames", "9-3"], ["--frames", "a-b"], ["--frames", "-3"],
                     ["--frames", "3-"], ["--fps", "0"], ["--fps", "x"], ["--video"], ["--video", "--png"],
                     ["--crf", "52"], ["--crf", "-1"], ["--crf", "18"],  # the last without a video
                     ["--fps", "30"], ["--frames", "1-2"]):  # the last two without pictures
            with self.subTest(args=args):
                p = record(["--ticks", "3"] + args)
                self.assertEqual(p.returncode, 2, p.stderr)
                self.assertEqual(len(p.stderr.splitlines()), 1, p.stderr)
                self.assertIn(args[0], p.stderr)


@unittest.skipUnless(HAVE_FFMPEG, "ffmpeg and ffprobe are not installed")

# --- [SECTION] counts -----------------------------------------------------------

def read_npy(path):
    """The shape and the values (row after row) of an int32 .npy file of format 1.0, checked as NumPy reads it."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x93NUMPY\x01\x00", data[:8]
    length = struct.unpack("<H", data[8:10])[0]
    assert (10 + length) % 64 == 0 and data[10 + length - 1:10 + length] == b"\n"
    header = ast.literal_eval(data[10:10 + length].decode("latin-1"))
    assert header["descr"] == "<i4" and header["fortran_order"] is False, header
    rows, columns = header["shape"]
    body = data[10 + length:]
    assert len(body) == 4 * rows * columns
    return (rows, columns), struct.unpack("<%di" % (rows * columns), body)


def counts_hash(values):
    """The trace's "counts": FNV-1a over the counts as 16-bit little-endian values."""
    h = 14695981039346656037
    for v in values:
        for b in (v & 0xff, (v >> 8) & 0xff):
            h = ((h ^ b) * 1099511628211) % (1 << 64)
    return "%016x" % h


class Counts(unittest.TestCase):
    def test_each_file_holds_the_counts_that_the_trace_line_of_its_frame_hashes(self):
        with tempfile.TemporaryDirectory() as tmp:
            counts, trace = os.path.join(tmp, "counts"), os.path.join(tmp, "trace.jsonl")
            script = os.path.join(tmp, "julia.txt")
            with open(script, "w") as f:
                f.write("12 key F\n")
            p = record(["--seed", "5", "--ticks", "16", "--every", "2", "--script", script,
                        "--counts", counts, "--trace", trace])
            self.assertEqual(p.returncode, 0, p.stderr)
            with open(trace) as f:
                lines = [json.loads(line) for line in f]
            self.assertEqual(sorted(os.listdir(counts)), ["frame-%06d.npy" % s for s in range(0, len(lines), 2)])
            for line in lines[::2]:
                shape, values = read_npy(os.path.join(counts, "frame-%06d.npy" % line["seq"]))
                self.assertEqual(shape, (240, 320))
                if line["julia_mode"]:
                    # The Julia image's counts: 8 times its passes.
                    self.assertTrue(all(v % 8 == 0 and 8 <= v <= 2048 for v in values), line["seq"])
                else:
                    self.assertEqual(counts_hash(values), line["counts"], line["seq"])
                    self.assertTrue(all(1 <= v <= 256 for v in values))
            self.assertTrue(lines[-1]["julia_mode"])

    def test_with_scale_the_detail_counts_hold_the_small_ones_at_every_k_th_sample(self):
        with tempfile.TemporaryDirectory() as tmp:
            small, fine = os.path.join(tmp, "small"), os.path.join(tmp, "fine")
            self.assertEqual(record(["--seed", "6", "--ticks", "12", "--frames", "11-12", "--counts", small]).returncode, 0)
            p = record(["--seed", "6", "--ticks", "12", "--frames", "11-12", "--scale", "2", "--counts", fine])
            self.assertEqual(p.returncode, 0, p.stderr)
            for seq in (11, 12):
                _, a = read_npy(os.path.join(small, "frame-%06d.npy" % seq))
                shape, b = read_npy(os.path.join(fine, "frame-%06d.npy" % seq))
                self.assertEqual(shape, (480, 640))
                # Row 0 is the picture's top: small row r is plane row 239 - r, fine row 2 r + 1 plane row 478 - 2 r.
                self.assertTrue([b[(2 * r + 1) * 640 + 2 * i] for r in range(240) for i in range(320)] == list(a))
                self.assertGreater(len(set(b)), len(set(a)))

    def test_a_folder_with_an_earlier_runs_counts_is_refused_and_force_clears_it(self):
        with tempfile.TemporaryDirectory() as tmp:
            counts = os.path.join(tmp, "counts")
            self.assertEqual(record(["--seed", "3", "--ticks", "2", "--counts", counts]).returncode, 0)
            p = record(["--seed", "3", "--ticks", "2", "--counts", counts])
            self.assertEqual(p.returncode, 2)
            self.assertIn("the counts folder %s already holds 4 frame files" % counts, p.stderr)
            p = record(["--seed", "3", "--ticks", "1", "--counts", counts, "--force"])
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertEqual(sorted(os.listdir(counts)), ["frame-%06d.npy" % s for s in range(3)])


# --- [SECTION] videos -----------------------------------------------------------

class Videos(unittest.TestCase):
    def test_containers_sizes_rates_and_frame_counts(self):
        # 20 ticks give 22 presented frames, seq 0 to 21.
        cases = [
            ("flight.mp4", [], ("h264", "yuv420p", 320, 240, "25/1", 22)),
            ("flight.mkv", ["--fps", "30", "--every", "2"], ("h264", "yuv420p", 320, 240, "30/1", 11)),
            ("flight.mp4", ["--frames", "5-14", "--fps", "12"], ("h264", "yuv420p", 320, 240, "12/1", 10)),
        ]
        for name, args, expected in cases:
            with self.subTest(name=name, args=args), tempfile.TemporaryDirectory() as tmp:
                video = os.path.join(tmp, name)
                p = record(["--seed", "4", "--ticks", "20", "--video", video, "--trace", "-"] + args)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual(p.stderr, "")
                self.assertTrue(all(line.startswith("{") for line in p.stdout.splitlines()))  # ffmpeg is silent
                self.assertEqual(os.listdir(tmp), [name])
                self.assertEqual(probe(video), expected)

    def test_video_and_pngs_together(self):
        with tempfile.TemporaryDirectory() as tmp:
            video, pics = os.path.join(tmp, "flight.mp4"), os.path.join(tmp, "pics")
            p = record(["--seed", "4", "--ticks", "20", "--video", video, "--png", pics, "--every", "4"])
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertEqual(sorted(os.listdir(pics)), ["frame-%06d.png" % s for s in range(0, 22, 4)])
            self.assertEqual(probe(video)[5], 6)

    def refused(self, args, env=None, message=None):
        """Exit 2, one line, and nothing left in the folder."""
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "out")
            os.mkdir(out)
            args = [a.replace("OUT", out) for a in args]
            p = record(["--seed", "4", "--ticks", "20"] + args, env=env, cwd=tmp)
            self.assertEqual(p.returncode, 2, p.stderr)
            self.assertEqual(len(p.stderr.splitlines()), 1, p.stderr)
            self.assertTrue(p.stderr.startswith("quillmere-record: "), p.stderr)
            if message:
                self.assertIn(message, p.stderr)
            self.assertEqual(os.listdir(out), [])
            return p

    def failed(self, args, env=None, message=None):
        """Exit 3 once frames are flown, one line, no video, and the trace of the frames flown kept whole."""
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "out")
            os.mkdir(out)
            p = record(["--seed", "4", "--ticks", "20", "--trace", os.path.join(out, "t.jsonl")] +
                       [a.replace("OUT", out) for a in args], env=env, cwd=tmp)
            self.assertEqual(p.returncode, 3, p.stderr)
            self.assertEqual(len(p.stderr.splitlines()), 1, p.stderr)
            self.assertTrue(p.stderr.startswith("quillmere-record: "), p.stderr)
            if message:
                self.assertIn(message, p.stderr)
            self.assertEqual(os.listdir(out), ["t.jsonl"])
            with open(os.path.join(out, "t.jsonl")) as f:
                seqs = [json.loads(line)["seq"] for line in f]
            self.assertEqual(seqs, list(range(len(seqs))))
            self.assertGreater(len(seqs), 0)

    def test_without_ffmpeg_on_the_path_nothing_is_made(self):
        with tempfile.TemporaryDirectory() as empty:
            env = dict(os.environ, PATH=empty)
            self.refused(["--video", "OUT/flight.mp4", "--png", "OUT/pics", "--trace", "OUT/t.jsonl"], env,
                         "ffmpeg is not on the PATH")

    def test_a_failing_ffmpeg_leaves_no_video(self):
        with tempfile.TemporaryDirectory() as fakes:
            # One that fails at once, and one that writes a file, takes a
            # little of its input and then dies.
            quits = fake_ffmpeg(os.path.join(fakes, "quits"), "echo 'no encoder here' >&2; exit 1")
            dies = fake_ffmpeg(os.path.join(fakes, "dies"),
                               'for a; do out=$a; done; echo partial > "$out"; '
                               'head -c 400000 >/dev/null; echo "broken" >&2; kill -9 $$')
            for folder, message in ((quits, "no encoder here"), (dies, "signal 9")):
                with self.subTest(fake=os.path.basename(folder)):
                    env = dict(os.environ, PATH=folder + os.pathsep + os.environ["PATH"])
                    self.failed(["--video", "OUT/flight.mp4"], env, message)

    def test_crf_sets_the_quality_of_h264(self):
        with tempfile.TemporaryDirectory() as tmp:
            log = os.path.join(tmp, "args.txt")
            fakes = fake_ffmpeg(os.path.join(tmp, "fakes"),
                                'echo "$@" > %s; cat >/dev/null; for a; do out=$a; done; : > "$out"' % log)
            env = dict(os.environ, PATH=fakes + os.pathsep + os.environ["PATH"])
            for name, args, expected in (("v.mp4", [], "-crf 18"), ("v.mkv", ["--crf", "30"], "-crf 30"),
                                         ("v.webm", [], None)):
                with self.subTest(name=name, args=args):
                    p = record(["--ticks", "2", "--video", os.path.join(tmp, name)] + args, env=env)
                    self.assertEqual(p.returncode, 0, p.stderr)
                    with open(log) as f:
                        words = f.read()
                    if expected:
                        self.assertIn("-c:v libx264 " + expected + " ", words)
                    else:
                        self.assertNotIn("-crf", words)
            self.refused(["--crf", "20", "--video", "OUT/v.webm"], message="not written as H.264")
            # And the real encoder takes it: the lossless end is the larger file.
            sizes = []
            for crf in ("0", "40"):
                video = os.path.join(tmp, "crf-%s.mp4" % crf)
                self.assertEqual(record(["--seed", "4", "--ticks", "20", "--video", video, "--crf", crf]).returncode, 0)
                sizes.append(os.path.getsize(video))
            self.assertGreater(sizes[0], 3 * sizes[1])

    def test_refused_video_names(self):
        for name, message in (("OUT/flight", "ending"), ("OUT", "folder"), ("OUT/missing/flight.mp4", "flight.mp4")):
            with self.subTest(name=name):
                self.refused(["--video", name], message=message)
        # A format that only ffmpeg knows it lacks: found once the frames come.
        self.failed(["--video", "OUT/flight.nosuchformat"], message="ffmpeg failed: Unable to find a suitable output")

    def test_sigint_ends_the_video_with_the_frames_so_far(self):
        with tempfile.TemporaryDirectory() as tmp:
            video = os.path.join(tmp, "flight.mp4")
            trace = os.path.join(tmp, "trace.jsonl")
            p = subprocess.Popen([RECORDER, "--seed", "4", "--ticks", "1000000", "--video", video,
                                  "--trace", trace], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            deadline = time.time() + 60
            while not any(n.endswith(".part.mp4") for n in os.listdir(tmp)) and time.time() < deadline:
                time.sleep(0.05)
            time.sleep(1.0)
            p.send_signal(signal.SIGINT)
            _, err = p.communicate(timeout=120)
            self.assertEqual(p.returncode, 130, err)
            self.assertEqual(sorted(os.listdir(tmp)), ["flight.mp4", "trace.jsonl"])
            with open(trace) as f:
                frames = len(f.readlines())
            self.assertGreater(frames, 10)
            self.assertEqual(probe(video)[5], frames)


if __name__ == "__main__":
    RECORDER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
