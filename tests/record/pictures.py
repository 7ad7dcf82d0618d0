#!/usr/bin/env python3
"""quillmere-record's pictures from the outside: PNG files from the writer
threads, videos through ffmpeg (checked with ffprobe), slices of a flight
with --frames, and what a missing or failing ffmpeg leaves behind.

Usage: pictures.py PATH/TO/quillmere-record
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

RECORDER = None
HAVE_FFMPEG = shutil.which("ffmpeg") is not None and shutil.which("ffprobe") is not None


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
            cases = [("0-0", [0]), ("4-13", [6, 9, 12]), ("30-99", [30]), ("31-31", [])]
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

    def test_bad_frame_ranges_and_rates_are_refused(self):
        for args in (["--frames", "5"], ["--frames", "9-3"], ["--frames", "a-b"], ["--frames", "-3"],
                     ["--frames", "3-"], ["--fps", "0"], ["--fps", "x"], ["--video"], ["--video", "--png"],
                     ["--fps", "30"], ["--frames", "1-2"]):  # the last two without pictures
            with self.subTest(args=args):
                p = record(["--ticks", "3"] + args)
                self.assertEqual(p.returncode, 2, p.stderr)
                self.assertEqual(len(p.stderr.splitlines()), 1, p.stderr)
                self.assertIn(args[0], p.stderr)


@unittest.skipUnless(HAVE_FFMPEG, "ffmpeg and ffprobe are not installed")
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
                    self.refused(["--video", "OUT/flight.mp4", "--trace", "OUT/t.jsonl"], env, message)

    def test_refused_video_names(self):
        for name, message in (("OUT/flight", "ending"), ("OUT/flight.nosuchformat", "ffmpeg failed"),
                              ("OUT", "folder"), ("OUT/missing/flight.mp4", "flight.mp4")):
            with self.subTest(name=name):
                self.refused(["--video", name], message=message)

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
