#!/usr/bin/env python3
"""quillmere-record with its options together, as a user reaches them: a
start at a place (--at) at scales 2 to 4, in Julia mode, with both escape
tests, with keys at depth, flying out from it (--to home), a --size window
of its detail picture, with every output (trace, PNG frames, counts, video,
--save-location), in float and in deep mode.  Each run exits 0 with a
well-formed trace and pictures of their size; its saved flight (the
explorer's --save-flight form: an 'at' line, the inputs, the length)
replays it byte for byte; its saved location reopens its last frame.  And
the failures a user meets there: SIGINT and SIGKILL in the middle of a deep
--at --size run, and a full disk under the frames and the location file,
leave nothing half-written under a whole file's name.

Usage: combos.py PATH/TO/quillmere-record [CLASS]
"""
import concurrent.futures
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from deep_flights import DEEP_KEYS, TRACE_KEYS, png_rows, read_counts  # noqa: E402
from failures import trace_lines, wait_for  # noqa: E402
from locations import DEEP300  # noqa: E402

RECORDER = None
HAVE_FFMPEG = shutil.which("ffmpeg") is not None and shutil.which("ffprobe") is not None

# A float place in the seahorse valley, and one 1e-20 wide near the tip of
# the period-3 bulb's antenna, which opens in deep mode by itself (its
# frames cost a few ms: most points escape in few passes).
PLACES = {
    "float": "-0.7453,0.1127,1e-3",
    "deep": "-0.101096363845622161026715445738622565457144129,0.956286510809141500772606057729977435763204155,1e-20",
}

# Keys at the place: pans, zooms, the wheel, a drag, a click, the report,
# the autopilot on and off, Esc (home, the autopilot on), the report again.
KEYS = ("2 key Left\n2 key H\n3 key Z\n3 key Up\n4 key X\n4 wheel up\n5 drag 7 -5\n5 click 200 60\n6 key D\n"
        "7 key Space\n10 key Space\n11 key J\n12 key Esc\n13 key D\n")
JULIA = "2 key F\n5 key C\n6 key F\n"
ESCAPE_TESTS = "2 key S\n3 key T\n5 key S\n"

# name, arguments beyond the place's, script, ticks, what the pictures are
# (None, or columns x rows); the runs of one mode go side by side.
CASES = [
    ("scale-2", ["--scale", "2"], KEYS, 14, (640, 480)),
    ("scale-3", ["--scale", "3", "--every", "2"], ESCAPE_TESTS, 6, (960, 720)),
    ("scale-4", ["--scale", "4", "--every", "3"], "", 4, (1280, 960)),
    ("julia", ["--scale", "2"], JULIA, 7, (640, 480)),
    ("escape-tests", [], ESCAPE_TESTS, 6, (320, 240)),
    ("keys", [], KEYS, 14, (320, 240)),
    ("size", ["--size", "600x400"], KEYS, 14, (600, 400)),
    ("size-scale", ["--size", "1000x700", "--scale", "4", "--every", "2"], JULIA, 7, (1000, 700)),
    ("size-frame", ["--size", "200x150"], ESCAPE_TESTS, 6, (200, 150)),
]


def record(args, cwd, timeout=600):
    return subprocess.run([RECORDER] + args, capture_output=True, text=True, timeout=timeout, cwd=cwd)


def saved_flight(seed, place, script, ticks, deep_line=None):
    """The flight as the explorer's --save-flight writes it."""
    lines = ["# quillmere flight, seed %d; replay: quillmere-record --seed %d --script flight.txt --png frames"
             % (seed, seed), "at " + place]
    if deep_line:
        lines.append("deep " + deep_line)
    lines += script.splitlines()
    return "\n".join(lines + ["# ran %d ticks" % ticks, "ticks %d" % ticks]) + "\n"


def files(folder):
    """Name -> bytes of every file in a folder (none: an empty dict)."""
    if not os.path.isdir(folder):
        return {}
    out = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            out[name] = f.read()
    return out


def check_trace(test, lines, deep, where):
    """Every line a JSON object with the trace's keys in order (and the deep
    object's in deep mode), seq from 0, both start-up frames first, the
    autopilot off at the place."""
    test.assertTrue(lines, where)
    for n, line in enumerate(lines):
        keys = list(line)
        test.assertEqual(keys, TRACE_KEYS + (["deep"] if deep else []), "%s, line %d" % (where, n))
        test.assertEqual(line["seq"], n, where)
        if deep:
            test.assertEqual(list(line["deep"]), DEEP_KEYS, "%s, line %d" % (where, n))
    test.assertEqual([l["cause"] for l in lines[:2]], ["create", "create"], where)
    test.assertEqual(lines[0]["autopilot_on"], 0, where)


def fly(mode, case, tmp):
    """One case flown from its place (--at), and again from its saved
    flight; the outputs of each in their own folder."""
    name, extra, script, ticks, _ = case
    seed = 5
    place = PLACES[mode]
    out = {}
    for how in ("run", "replay"):
        folder = os.path.join(tmp, "%s-%s-%s" % (mode, name, how))
        os.mkdir(folder)
        args = ["--seed", str(seed), "--threads", "2", "--quiet", "--trace", "t.jsonl", "--png", "png",
                "--counts", "counts"] + extra
        if how == "run":
            with open(os.path.join(folder, "keys.txt"), "w") as f:
                f.write(script)
            args += ["--at", place, "--ticks", str(ticks), "--script", "keys.txt", "--save-location", "here.txt"]
        else:
            with open(os.path.join(folder, "flight.txt"), "w") as f:
                # The explorer writes the deep line of every deep flight.
                f.write(saved_flight(seed, place, script, ticks, "1e-10000" if mode == "deep" else None))
            args += ["--script", "flight.txt"]
        out[how] = (folder, record(args, folder))
    return out


def check_mode(test, mode):
    deep = mode == "deep"
    with tempfile.TemporaryDirectory() as tmp:
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            flown = list(pool.map(lambda case: fly(mode, case, tmp), CASES))
        for case, runs in zip(CASES, flown):
            name, _, script, ticks, (columns, rows) = case
            where = "%s %s" % (mode, name)
            for how, (folder, p) in runs.items():
                test.assertEqual((p.returncode, [l for l in p.stderr.splitlines() if not l.startswith("deep searches")]
                                  if p.returncode else 0), (0, 0), "%s %s: %s" % (where, how, p.stderr))
            (folder, p), (again, _) = runs["run"], runs["replay"]
            lines = trace_lines(os.path.join(folder, "t.jsonl"))
            check_trace(test, lines, deep, where)
            test.assertEqual(sum(l["cause"] == "tick" for l in lines), ticks, where)
            # The saved flight replays the run: its trace, pictures and counts.
            for output in ("t.jsonl", "png", "counts"):
                path_a, path_b = os.path.join(folder, output), os.path.join(again, output)
                if output == "t.jsonl":
                    with open(path_a, "rb") as a, open(path_b, "rb") as b:
                        test.assertTrue(a.read() == b.read(), where + ": the replay's trace differs")
                else:
                    test.assertTrue(files(path_a) == files(path_b), where + ": the replay's %s differ" % output)
            # The pictures: one for each presented frame --every keeps, each of its size.
            pngs, counts = files(os.path.join(folder, "png")), sorted(os.listdir(os.path.join(folder, "counts")))
            every = int(case[1][case[1].index("--every") + 1]) if "--every" in case[1] else 1
            wanted = ["frame-%06d.png" % l["seq"] for l in lines if l["seq"] % every == 0]
            test.assertEqual(sorted(pngs), wanted, where)
            test.assertEqual(counts, [n[:-4] + ".npy" for n in wanted], where)
            for png in wanted[::3]:
                width, height, picture = png_rows(os.path.join(folder, "png", png))
                test.assertEqual((width, height, len(picture)), (columns, rows, rows), where + " " + png)
                shape, _ = read_counts(os.path.join(folder, "counts", png[:-4] + ".npy"))
                test.assertEqual(shape, (rows, columns), where + " " + png)
            # The modes the script asks for are in the frames pictured.
            if script == JULIA:
                test.assertTrue(any(l["julia_mode"] for l in lines if l["seq"] % every == 0), where)
            if script == ESCAPE_TESTS:
                test.assertEqual({l["full_escape_test"] for l in lines}, {0, 1}, where)
            # The deep place is deep from its first frame to its last, Esc or not.
            test.assertTrue(all(("deep" in l) == deep for l in lines), where)
            # The saved location (at each D and at the end) reopens the last frame.
            saved = [l for l in p.stdout.splitlines() if l.startswith("saved location: ")]
            test.assertEqual(len(saved), 1 + script.count(" key D"), where + ": " + p.stdout)
            reopened = record(["--at", "here.txt", "--ticks", "0", "--trace", "-"], folder)
            test.assertEqual(reopened.returncode, 0, where + ": " + reopened.stderr)
            first, last = json.loads(reopened.stdout.splitlines()[0]), lines[-1]
            # A float frame in the middle of a glide is computed on the pixel
            # steps of the view before it; its location holds the view's edges,
            # which reopen on steps of their own spans.
            # The colours follow the scheme and the marker, which a location
            # does not keep.
            keys = ["current"]
            if deep or not last["autopilot_on"]:
                keys += ["pixel_dx", "pixel_dy", "counts"]
                if last["colour_scheme"] == 0 and not last["show_target_marker"]:
                    keys.append("screen")
            for key in keys:
                test.assertEqual(first[key], last[key], "%s: the saved location's %s" % (where, key))
            if deep:
                for key in ("x_min", "y_min", "pixel_dx", "pixel_dy", "pass_limit"):
                    test.assertEqual(first["deep"][key], last["deep"][key], "%s: the saved location's %s"
                                     % (where, key))


class FloatPlaces(unittest.TestCase):
    def test_each_combination_at_a_float_place(self):
        check_mode(self, "float")


class DeepPlaces(unittest.TestCase):
    def test_each_combination_at_a_deep_place(self):
        check_mode(self, "deep")


class FlightsOut(unittest.TestCase):
    def test_out_from_a_place_to_home_with_pictures_and_its_location(self):
        # --to home after --at, and a script's 'at' line with --to home; a
        # deep place 1e-6 wide (held deep with --deep) and a float one, the
        # pictures at scale 2 every 40th frame and a video of them.
        cases = [("deep", ["--deep"], "-0.7453,0.1127,1e-6", True), ("float", [], PLACES["float"], False)]
        for name, extra, place, deep in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                video = ["--video", "v.mp4"] if HAVE_FFMPEG else []
                common = extra + ["--seed", "2", "--quiet", "--threads", "2", "--scale", "2", "--every", "40"]
                p = record(common + ["--at", place, "--to", "home", "--trace", "t.jsonl", "--png", "png",
                                     "--save-location", "here.txt"] + video, tmp)
                self.assertEqual(p.returncode, 0, p.stderr)
                with open(os.path.join(tmp, "flight.txt"), "w") as f:
                    f.write(saved_flight(2, place, "", 1, "1e-10000" if deep else None)[:-len("ticks 1\n")]
                            + "to home\n")
                q = record(common + ["--script", "flight.txt", "--trace", "again.jsonl", "--png", "again"], tmp)
                self.assertEqual(q.returncode, 0, q.stderr)
                lines = trace_lines(os.path.join(tmp, "t.jsonl"))
                check_trace(self, lines, deep, name)
                with open(os.path.join(tmp, "t.jsonl"), "rb") as a, open(os.path.join(tmp, "again.jsonl"), "rb") as b:
                    self.assertTrue(a.read() == b.read(), "the script's 'at' and 'to home' lines fly as the options")
                self.assertTrue(files(os.path.join(tmp, "png")) == files(os.path.join(tmp, "again")))
                self.assertEqual(lines[-1]["current"], [5, -5, 4, -4], "it ends at home")
                pngs = sorted(os.listdir(os.path.join(tmp, "png")))
                self.assertEqual(pngs, ["frame-%06d.png" % s for s in range(0, len(lines), 40)])
                self.assertEqual(png_rows(os.path.join(tmp, "png", pngs[-1]))[:2], (640, 480))
                if HAVE_FFMPEG:
                    probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                            "-show_entries", "stream=width,height,nb_read_frames", "-of", "csv=p=0",
                                            os.path.join(tmp, "v.mp4")], capture_output=True, text=True, timeout=120)
                    self.assertEqual(probe.stdout.strip(), "640,480,%d" % len(pngs), probe.stderr)
                # Home as a location reopens home's frame.
                reopened = record(["--at", "here.txt", "--ticks", "0", "--trace", "-"], tmp)
                self.assertEqual(reopened.returncode, 0, reopened.stderr)
                first = json.loads(reopened.stdout.splitlines()[0])
                self.assertEqual((first["current"], first["counts"]), (lines[-1]["current"], lines[-1]["counts"]))


# --- failures ---------------------------------------------------------------

DEEP_SIZED = ["--at", PLACES["deep"], "--deep", "--size", "1000x700", "--threads", "2", "--seed", "5"]


def check_whole_pictures(test, folder, size):
    """Every picture under its own name is whole, of its size; only a
    '.part' file may be half-written."""
    names = os.listdir(folder)
    for n in names:
        if n.endswith(".png"):
            test.assertEqual(png_rows(os.path.join(folder, n))[:2], size, n)
        else:
            test.assertTrue(n.endswith(".png.part"), n)
    return [n for n in names if n.endswith(".png")]


class Stopped(unittest.TestCase):
    def test_sigint_and_sigkill_in_the_middle_of_a_deep_sized_run(self):
        # D at tick 3 saves the location; the signal comes some frames later.
        for sig in (signal.SIGINT, signal.SIGKILL):
            with self.subTest(signal=sig.name), tempfile.TemporaryDirectory() as tmp:
                pics, trace = os.path.join(tmp, "png"), os.path.join(tmp, "t.jsonl")
                saved, keys = os.path.join(tmp, "here.txt"), os.path.join(tmp, "keys.txt")
                with open(keys, "w") as f:
                    f.write("3 key D\n")
                p = subprocess.Popen([RECORDER, "--ticks", "100000", "--quiet", "--png", pics, "--trace", trace,
                                      "--save-location", saved, "--script", keys] + DEEP_SIZED,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                try:
                    wait_for(lambda: os.path.isdir(pics) and sum(n.endswith(".png") for n in os.listdir(pics)) >= 8,
                             seconds=240)
                finally:
                    p.send_signal(sig)
                    _, err = p.communicate(timeout=120)
                if sig == signal.SIGINT:
                    self.assertEqual(p.returncode, 130, err)
                    self.assertRegex(err.splitlines()[-1], r"^quillmere-record: stopped by SIGINT at tick \d+ of "
                                                          r"100000, after frame \d+; everything up to it is written$")
                    self.assertFalse(os.path.exists(trace + ".part"))
                    lines = trace_lines(trace)
                    # Saved at the end too: it reopens the last frame.
                    at = lines[-1]
                else:
                    self.assertEqual(p.returncode, -signal.SIGKILL)
                    self.assertFalse(os.path.exists(trace))
                    lines = trace_lines(trace + ".part")
                    # Saved at D alone: it reopens the frame before the D key, tick 2's.
                    at = [l for l in lines if l["cause"] == "tick"][1]
                check_trace(self, lines, True, sig.name)
                q = record(["--at", saved, "--ticks", "0", "--trace", "-"], tmp)
                self.assertEqual(q.returncode, 0, q.stderr)
                first = json.loads(q.stdout.splitlines()[0])
                self.assertEqual((first["counts"], first["deep"]["x_min"]), (at["counts"], at["deep"]["x_min"]))
                pictured = check_whole_pictures(self, pics, (1000, 700))
                self.assertGreaterEqual(len(pictured), 8)
                self.assertGreaterEqual(len(lines), max(int(n[6:12]) for n in pictured) + 1)
                self.assertEqual(sorted(set(os.listdir(tmp)) - {"png", "keys.txt"}),
                                 ["here.txt", "t.jsonl" if sig == signal.SIGINT else "t.jsonl.part"])


def on_full_tmpfs(kib, fill, command, cwd):
    """Runs the command in CWD/disk, a tmpfs of KIB KiB mounted there in a
    mount namespace of its own (filled up first when FILL), and copies what
    it leaves there to CWD/left; None when the system allows no such mount."""
    script = ('mount -t tmpfs -o size=%dk tmpfs disk || exit 97; cd disk; %s"$@"; code=$?; '
              'cp -a . ../left; exit $code' % (kib, "cat /dev/zero > filler 2>/dev/null; " if fill else ""))
    os.mkdir(os.path.join(cwd, "disk"))
    p = subprocess.run(["unshare", "--user", "--map-root-user", "--mount", "sh", "-c", script, "sh"] + command,
                       capture_output=True, text=True, timeout=300, cwd=cwd)
    return None if p.returncode == 97 or p.stderr.startswith("unshare:") else p


class FullDisk(unittest.TestCase):
    """A disk that fills while a deep sized run writes its frames, and one
    full when the location file is written at D: one line, exit 3, the run
    stopped at once, nothing corrupt under a whole file's name."""

    def test_frames_and_the_location_file_on_a_full_disk(self):
        if shutil.which("unshare") is None:
            self.skipTest("no unshare(1)")
        cases = [
            # KiB of disk, filled first, the run's arguments, the line on stderr (a pattern)
            (1024, False, ["--png", "png", "--trace", "t.jsonl", "--save-location", "here.txt"] + DEEP_SIZED,
             r"cannot write png/frame-\d{6}\.png\.part: No space left on device"),
            (64, True, ["--trace", "/dev/null", "--save-location", "here.txt", "--script", "../keys.txt", "--at",
                        DEEP300, "--seed", "5"],
             r"cannot write the location to here\.txt: No space left on device"),
        ]
        for kib, fill, args, message in cases:
            with self.subTest(kib=kib), tempfile.TemporaryDirectory() as tmp:
                with open(os.path.join(tmp, "keys.txt"), "w") as f:
                    f.write("2 key D\n")
                p = on_full_tmpfs(kib, fill, [RECORDER, "--ticks", "100000", "--quiet"] + args, tmp)
                if p is None:
                    self.skipTest("no tmpfs in a mount namespace here")
                self.assertEqual(p.returncode, 3, p.stderr)
                # One line of the recorder's own, the last (the D key's report and
                # deep mode's summary of its searches come before it).
                self.assertEqual([l for l in p.stderr.splitlines() if l.startswith("quillmere-record:")],
                                 p.stderr.splitlines()[-1:], p.stderr)
                self.assertRegex(p.stderr.splitlines()[-1], "^quillmere-record: %s$" % message)
                left = sorted(os.listdir(os.path.join(tmp, "left")))
                self.assertFalse([n for n in left if ".part" in n or n.startswith(".")], left)
                self.assertNotIn("here.txt", left)
                if "png" in left:
                    self.assertGreater(len(check_whole_pictures(self, os.path.join(tmp, "left", "png"),
                                                                (1000, 700))), 0)
                    check_trace(self, trace_lines(os.path.join(tmp, "left", "t.jsonl")), True, "full disk")


if __name__ == "__main__":
    RECORDER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
