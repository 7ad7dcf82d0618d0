#!/usr/bin/env python3
"""quillmere-record when a run fails: a killed run keeps the trace line of
every frame it finished, the trace's part file grows a line a frame and
SIGINT gives it its name with every line, an output that cannot be written (a full device, a
file past its size limit) stops the run at once with one line and exit code
3, and a --force slice that stops leaves every frame it did not replace.

Usage: failures.py PATH/TO/quillmere-record [CLASS]
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

RECORDER = None
HAVE_FFMPEG = shutil.which("ffmpeg") is not None


def wait_for(condition, seconds=60):
    deadline = time.time() + seconds
    while not condition():
        if time.time() > deadline:
            raise AssertionError("waited %d s in vain" % seconds)
        time.sleep(0.01)


def trace_lines(path):
    """The trace's lines as JSON, each checked whole and in seq order from 0."""
    with open(path) as f:
        text = f.read()
    assert text == "" or text.endswith("}\n"), text[-200:]
    lines = [json.loads(line) for line in text.splitlines()]
    assert [line["seq"] for line in lines] == list(range(len(lines))), [line["seq"] for line in lines]
    return lines


class KilledRun(unittest.TestCase):
    def test_a_sigkill_keeps_the_trace_line_of_every_finished_frame(self):
        # Deep frames at scale 2 on two threads: slow enough that a trace
        # held back would still be empty.
        with tempfile.TemporaryDirectory() as tmp:
            pics, trace = os.path.join(tmp, "pics"), os.path.join(tmp, "t.jsonl")
            p = subprocess.Popen([RECORDER, "--deep", "--seed", "4", "--ticks", "100000", "--scale", "2",
                                  "--threads", "2", "--png", pics, "--trace", trace],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                # 7 s on a quiet machine; a sanitized build beside a load of
                # 150 took over a minute.
                wait_for(lambda: os.path.isdir(pics) and
                         sum(n.endswith(".png") for n in os.listdir(pics)) >= 30, seconds=240)
            finally:
                p.kill()
                p.wait(timeout=60)
            self.assertEqual(p.returncode, -signal.SIGKILL)
            self.assertFalse(os.path.exists(trace))
            lines = trace_lines(trace + ".part")
            self.assertTrue(all("deep" in line for line in lines))
            # A picture is written after its frame's trace line.
            pictures = [int(n[6:12]) for n in os.listdir(pics) if n.endswith(".png")]
            self.assertGreaterEqual(len(lines), max(pictures) + 1)
            self.assertGreaterEqual(len(lines), 30)


class InterruptedRun(unittest.TestCase):
    def test_the_part_file_grows_frame_by_frame_and_sigint_keeps_every_line_under_the_name(self):
        # Deep frames (a few hundred a second near home): the run is still
        # going when the part file is read, twice.
        with tempfile.TemporaryDirectory() as tmp:
            trace = os.path.join(tmp, "t.jsonl")
            part = trace + ".part"

            def whole_lines():
                with open(part) as f:
                    text = f.read()
                return text[:text.rfind("\n") + 1]

            p = subprocess.Popen([RECORDER, "--deep", "--seed", "4", "--ticks", "100000000", "--threads", "2",
                                  "--trace", trace, "--quiet"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                 text=True)
            try:
                wait_for(lambda: os.path.exists(part) and whole_lines().count("\n") >= 20, seconds=240)
                first = whole_lines()
                wait_for(lambda: whole_lines().count("\n") > first.count("\n") + 20, seconds=240)
                second = whole_lines()
                self.assertIsNone(p.poll())
            finally:
                p.send_signal(signal.SIGINT)
                _, err = p.communicate(timeout=120)
            self.assertEqual(p.returncode, 130, err)
            self.assertRegex(err, r"quillmere-record: stopped by SIGINT at tick \d+ of 100000000, after frame \d+; "
                                  r"everything up to it is written\n")
            self.assertFalse(os.path.exists(part))
            lines = trace_lines(trace)  # each a whole JSON line, seq 0 onwards
            self.assertEqual(len(lines), int(err.split("after frame ")[1].split(";")[0]) + 1)
            with open(trace) as f:
                text = f.read()
            self.assertTrue(second.startswith(first) and text.startswith(second))


class FullDisk(unittest.TestCase):
    """Each output on a device that is full or past the size a file may have."""

    def run_limited(self, args, blocks, stdout=subprocess.DEVNULL):
        # With SIGXFSZ ignored, a write past the limit fails with EFBIG, as
        # on a full disk; ffmpeg inherits both.
        command = "trap '' XFSZ; %sexec \"$@\"" % ("ulimit -f %d; " % blocks if blocks else "")
        start = time.time()
        p = subprocess.run(["bash", "-c", command, "bash", RECORDER, "--seed", "3", "--ticks", "1000000"] + args,
                           stdout=stdout, stderr=subprocess.PIPE, text=True, timeout=120)
        return p, time.time() - start

    def test_each_output_stops_the_run_at_once_with_one_line_and_exit_3(self):
        cases = [
            # args, file-size limit in KiB, the line on stderr (a pattern)
            (["--trace", "/dev/full"], None, "cannot write the trace /dev/full: No space left on device"),
            (["--trace", "-"], None, "cannot write the trace to standard output: No space left on device"),
            (["--trace", "OUT/t.jsonl"], 4, "cannot write the trace OUT/t.jsonl: File too large"),
            (["--png", "OUT/pics"], 10, r"cannot write OUT/pics/frame-\d{6}\.png\.part: File too large"),
            (["--counts", "OUT/counts"], 100, r"cannot write OUT/counts/frame-000000\.npy\.part: File too large"),
            (["--video", "OUT/v.mp4"], 100, r"ffmpeg failed: .*File too large"),
        ]
        for args, blocks, message in cases:
            if "--video" in args and not HAVE_FFMPEG:
                continue
            with self.subTest(args=args), tempfile.TemporaryDirectory() as tmp:
                args = [a.replace("OUT", tmp) for a in args]
                with open("/dev/full", "w") as full:
                    p, seconds = self.run_limited(args, blocks, stdout=full if "-" in args else subprocess.DEVNULL)
                self.assertEqual(p.returncode, 3, p.stderr)
                self.assertRegex(p.stderr, "^quillmere-record: %s\n$" % message.replace("OUT", re.escape(tmp)))
                self.assertLess(seconds, 100)  # the million ticks are not flown (they take far longer)
                names = [n for _, _, files in os.walk(tmp) for n in files]
                self.assertFalse([n for n in names if ".part" in n], names)
                if args[1].startswith(tmp) and args[0] == "--trace":
                    self.assertGreater(len(trace_lines(args[1])), 0)  # cut back to its whole lines, under its name
                if "--png" in args:
                    self.assertGreater(len(os.listdir(args[1])), 0)  # the finished pictures stay

    def test_a_failed_trace_keeps_its_name_and_the_frames_before_the_failure(self):
        with tempfile.TemporaryDirectory() as tmp:
            trace = os.path.join(tmp, "t.jsonl")
            p, _ = self.run_limited(["--trace", trace], 4)
            self.assertEqual(p.returncode, 3, p.stderr)
            lines = trace_lines(trace)
            size = os.path.getsize(trace)
            self.assertLessEqual(size, 4096)
            self.assertGreater(size + len(json.dumps(lines[-1])), 4096)  # the next line did not fit


    def test_a_pipe_whose_reader_goes_away_is_a_failed_output(self):
        with tempfile.TemporaryDirectory() as tmp:
            pics = os.path.join(tmp, "pics")
            p = subprocess.Popen([RECORDER, "--seed", "3", "--ticks", "1000000", "--trace", "-", "--png", pics],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            json.loads(p.stdout.readline())
            p.stdout.close()
            err = p.stderr.read().decode()
            p.wait(timeout=60)
            self.assertEqual(p.returncode, 3, err)
            self.assertEqual(err, "quillmere-record: cannot write the trace to standard output: Broken pipe\n")
            names = os.listdir(pics)
            self.assertFalse([n for n in names if n.endswith(".part")], names)
            self.assertGreater(len(names), 0)

    def test_a_signal_after_the_failure_leaves_its_exit_code(self):
        # The trace fails at the first frame; while the run waits for its
        # (slow) ffmpeg to end, SIGINT comes.
        with tempfile.TemporaryDirectory() as tmp:
            fakes, ended = os.path.join(tmp, "fakes"), os.path.join(tmp, "input-ended")
            os.mkdir(fakes)
            with open(os.path.join(fakes, "ffmpeg"), "w") as f:
                f.write('#!/bin/sh\ncat >/dev/null; : > %s; sleep 1; for a; do out=$a; done; : > "$out"\n' % ended)
            os.chmod(os.path.join(fakes, "ffmpeg"), 0o755)
            env = dict(os.environ, PATH=fakes + os.pathsep + os.environ["PATH"])
            p = subprocess.Popen([RECORDER, "--seed", "3", "--ticks", "1000000", "--trace", "/dev/full",
                                  "--video", os.path.join(tmp, "v.mp4")], env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            wait_for(lambda: os.path.exists(ended))
            p.send_signal(signal.SIGINT)
            _, err = p.communicate(timeout=60)
            self.assertEqual(p.returncode, 3, err)
            self.assertEqual(err, "quillmere-record: cannot write the trace /dev/full: No space left on device\n")


class OverlappingSlices(unittest.TestCase):
    """A --force run that stops when another run writes one of its frames."""

    OLD = None  # frames 0 to 331 of another flight (seed 5)

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        cls.OLD = os.path.join(cls.tmp, "old")
        p = subprocess.run([RECORDER, "--seed", "5", "--ticks", "330", "--png", cls.OLD], capture_output=True,
                           text=True, timeout=240)
        assert p.returncode == 0, p.stderr

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def test_only_the_frames_it_wrote_are_replaced_and_every_other_one_stays(self):
        # The other run's frame 305 turns up after this run has started (its
        # first trace line is out): as a whole file, or as one in the making.
        cases = [
            (["--frames", "300-310"], "frame-000305.png", "DIR/frame-000305.png appeared while this run wrote it: "
                                                          "another run writes the same frames into that folder"),
            (["--frames", "300-310"], "frame-000305.png.part", "DIR/frame-000305.png.part is there already: "
                                                               "another run writes the same frames into that folder"),
            ([], "frame-000305.png", "DIR/frame-000305.png appeared while this run wrote it: "
                                     "another run writes the same frames into that folder"),
        ]
        for args, other, message in cases:
            with self.subTest(args=args, other=other):
                pics = os.path.join(self.tmp, "pics")
                shutil.rmtree(pics, ignore_errors=True)
                shutil.copytree(self.OLD, pics)
                before = {n: (os.stat(os.path.join(pics, n)).st_ino, open(os.path.join(pics, n), "rb").read())
                          for n in os.listdir(pics)}
                trace = os.path.join(self.tmp, "t.jsonl")
                p = subprocess.Popen([RECORDER, "--seed", "4", "--ticks", "330", "--threads", "1", "--force",
                                      "--png", pics, "--trace", trace] + args,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                wait_for(lambda: os.path.exists(trace + ".part") and os.path.getsize(trace + ".part") > 0)
                made = os.path.join(pics, other + ".new")
                with open(made, "w") as f:
                    f.write("the other run's")
                if other.endswith(".png"):
                    os.remove(os.path.join(pics, other))
                os.rename(made, os.path.join(pics, other))
                _, err = p.communicate(timeout=120)
                self.assertEqual(p.returncode, 3, err)
                self.assertEqual(err, "quillmere-record: %s\n" % message.replace("DIR", pics))

                names = sorted(os.listdir(pics))
                expected = sorted(set(before) | {other})
                self.assertEqual(names, expected)
                with open(os.path.join(pics, other)) as f:
                    self.assertEqual(f.read(), "the other run's")
                lo, hi = (300, 310) if args else (0, 331)
                replaced = 0
                for name, (inode, data) in before.items():
                    if name == other:
                        continue
                    seq = int(name[6:12])
                    path = os.path.join(pics, name)
                    if lo <= seq <= hi and os.stat(path).st_ino != inode:
                        replaced += 1  # this flight's picture, written over the old one
                    else:
                        self.assertEqual((os.stat(path).st_ino, open(path, "rb").read()), (inode, data), name)
                self.assertGreaterEqual(replaced, 3 if args else 250)  # the frames before 305, less those in flight


if __name__ == "__main__":
    RECORDER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
