#!/usr/bin/env python3
"""The README's commands, run as a user types them.

  readme_commands.py clone SOURCE_DIR
      copies the tracked files of SOURCE_DIR into a temporary folder (a fresh
      clone) and runs every command of the code blocks of the README and of
      the notes in docs/ it links to there, and the commands they name in
      running text; the explorer's under Xvfb, ended by
      the Q key.  A command this script does not know is a failure: a new
      README command must be given its check here.

  readme_commands.py every RECORDER SOURCE_DIR
      the README's recording recipe with "--ticks 120 --every 4" in place of its own
      recorder's lines (a short flight with gaps in the pictures' numbers): the
      video must have as many frames as pictures were written.
"""
# [SECTION] blocks: the README's code blocks and inline commands, running one
# [SECTION] recipes: the recording recipe and its --every check
# [SECTION] display: the explorer's runs under Xvfb, ended by Q
# [SECTION] clone: the fresh clone, the README and its notes, every command checked
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

RECORDER_TOKEN = re.compile(r"^(\S*quillmere-record)\b")
# The explorer's window title, as the program defines it.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "host", "frame_cycle.h")) as _f:
    WINDOW_TITLE = re.search(r'window_title = "([^"]+)";', _f.read()).group(1)
SLICES_RECIPE = "# the slices recipe, run by tests/record/slices_with_parallel.sh"


# --- [SECTION] blocks -----------------------------------------------------------

def fail(message):
    print("readme_commands: FAIL: " + message, flush=True)
    sys.exit(1)


def note(message):
    print("readme_commands: " + message, flush=True)


def code_blocks(readme):
    """The fenced blocks, each as a list of commands (continuations joined, here-documents kept whole)."""
    blocks, current, inside = [], [], False
    for line in readme.splitlines():
        if line.startswith("```"):
            if inside:
                blocks.append(current)
            current, inside = [], not inside
        elif inside:
            current.append(line)
    result = []
    for lines in blocks:
        if lines and re.match(r"^\w+/\s{2,}", lines[0]):
            continue  # a listing of folders, not commands
        commands, i = [], 0
        while i < len(lines):
            command = lines[i]
            i += 1
            if not command.strip():
                continue
            heredoc = re.search(r"<<'?(\w+)'?", command)
            if heredoc:
                while i < len(lines) and lines[i] != heredoc.group(1):
                    command += "\n" + lines[i]
                    i += 1
                command += "\n" + heredoc.group(1)
                i += 1
            while command.endswith("\\") and i < len(lines):
                command = command[:-1] + " " + lines[i].strip()
                i += 1
            commands.append(command)
        result.append(commands)
    return result


def inline_commands(readme):
    """Commands named in running text: code spans that start like one."""
    text = re.sub(r"```.*?```", "", readme, flags=re.S)
    spans = re.findall(r"`([^`\n]+)`", text)
    starts = ("tools/", "build/", "docs/", "cmake ", "ctest", "host_fuzz ", "ffmpeg ", ".ci/")
    return [s for s in spans if s.startswith(starts) and " " in s or s in ("tools/run.sh", "tools/test.sh")]


def run(command, cwd, timeout, env=None, check=True):
    p = subprocess.run(["bash", "-c", "set -eo pipefail\n" + command], cwd=cwd, capture_output=True, text=True,
                       timeout=timeout, env=env)
    if check and p.returncode != 0:
        fail("`%s` exited with %d:\n%s%s" % (command, p.returncode, p.stdout[-3000:], p.stderr[-3000:]))
    return p


# --- [SECTION] recipes ----------------------------------------------------------

def video_frames(path, cwd):
    p = run("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
            "-of csv=p=0 " + path, cwd, 120)
    return int(p.stdout.strip())


def record_recipe(blocks):
    """The block with the recorder's lines for pictures and for a video."""
    for commands in blocks:
        recorder = [c for c in commands if RECORDER_TOKEN.match(c)]
        if any(" --png " in c for c in recorder) and any(" --video " in c for c in recorder):
            return commands
    fail("no block with the recorder's --png and --video lines in the README")


def check_every(recorder, source):
    """Item of the recipe: every written picture reaches the video."""
    with open(os.path.join(source, "README.md")) as f:
        commands = record_recipe(code_blocks(f.read()))
    with tempfile.TemporaryDirectory() as tmp:
        for command in commands:
            if RECORDER_TOKEN.match(command):
                # Each option is given once: the recipe's own --ticks and
                # --every give way to the short run's.
                command = RECORDER_TOKEN.sub(lambda m: recorder, command)
                command = re.sub(r" --(ticks|every) \S+", "", command) + " --ticks 120 --every 4"
            run(command, tmp, 300)
        pictures = glob.glob(os.path.join(tmp, "frames", "frame-*.png"))
        videos = glob.glob(os.path.join(tmp, "*.mp4"))
        if len(videos) != 1:
            fail("the recipe made %d videos" % len(videos))
        frames = video_frames(videos[0], tmp)
        if frames != len(pictures) or frames < 2:
            fail("the recipe with --every 4 wrote %d pictures and a video of %d frames" % (len(pictures), frames))
        note("--every 4: %d pictures, %d video frames" % (len(pictures), frames))


# --- [SECTION] display ----------------------------------------------------------

class Display:
    """An X server of our own for the explorer, from the window tests' launcher (tests/support/xvfb.sh)."""

    LAUNCH = '. "$0" && launch_xvfb 1024x768 && echo "$DISPLAY $xvfb_pid" && wait "$xvfb_pid"'

    def __init__(self, work):
        launcher = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "xvfb.sh")
        # The shell waits on its Xvfb: both are in a session of their own, ended together.
        self.proc = subprocess.Popen(["sh", "-c", self.LAUNCH, launcher], stdout=subprocess.PIPE, text=True,
                                     env=dict(os.environ, work=work, wait_limit="60"), start_new_session=True)
        words = self.proc.stdout.readline().split()
        if len(words) != 2:
            self.stop()
            fail("no free display for Xvfb from :90 to :499")
        self.env = dict(os.environ, DISPLAY=words[0], SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy")
        self.env.pop("WAYLAND_DISPLAY", None)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            self.proc.wait(timeout=10)
            deadline = time.time() + 10  # and until the server itself has gone
            while time.time() < deadline:
                try:
                    os.killpg(self.proc.pid, 0)
                except ProcessLookupError:
                    break
                time.sleep(0.05)
        self.proc = None

    def x(self, *command):
        return subprocess.run(list(command), env=self.env, capture_output=True, timeout=60)

    def window_shown(self):
        """Whether the explorer's window is mapped (SDL may make its window anew before it shows it)."""
        tree = self.x("xwininfo", "-root", "-tree").stdout.decode(errors="replace")
        for line in tree.splitlines():
            words = line.split()
            if len(words) > 1 and words[1] == '"%s":' % WINDOW_TITLE:
                if b"IsViewable" in self.x("xwininfo", "-id", words[0]).stdout:
                    return True
        return False

    def screen(self):
        """The root window's pixels (empty when no screenshot could be taken)."""
        xwd = self.x("xwd", "-root", "-silent")
        if xwd.returncode != 0:
            return b""
        return subprocess.run(["convert", "xwd:-", "-depth", "8", "rgb:-"], input=xwd.stdout, capture_output=True,
                              timeout=60).stdout

    def fly(self, command, cwd, wait_seconds):
        """Runs an explorer command until its window shows a picture, lets it fly a second and until the picture
        changes, then presses Q.  Every wait ends as soon as what it waits for is seen; the bounds are generous for a loaded
        machine."""
        p = subprocess.Popen(["bash", "-c", command], cwd=cwd, env=self.env, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True, start_new_session=True)

        def wait_until(seconds, what, condition):
            deadline = time.time() + seconds
            while p.poll() is None:
                if condition():
                    return
                if time.time() > deadline:
                    break
                time.sleep(0.2)
            output = p.communicate(timeout=5)[0] if p.poll() is not None else ""
            fail("`%s` %s (exit %s): %s" % (command, what, p.poll(), output[-3000:]))

        try:
            # The window is mapped, and shows a picture: its event loop runs.
            wait_until(wait_seconds, "showed no window", self.window_shown)
            first = []
            wait_until(60, "showed no picture", lambda: first.append(self.screen()) or any(first[-1]))
            shown = time.time()
            wait_until(60, "showed a picture that did not move", lambda: self.screen() not in (first[-1], b""))
            # A flight of a second at least, for the steps that replay it.
            time.sleep(max(0.0, shown + 1.0 - time.time()))
            key = self.x("xdotool", "key", "q")
            if key.returncode != 0:
                fail("xdotool could not press Q for `%s`: %s" % (command, key.stderr.decode(errors="replace")))
            output = p.communicate(timeout=60)[0]
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            fail("`%s` did not end on Q" % command)
        if p.returncode != 0:
            fail("`%s` exited with %d after Q: %s" % (command, p.returncode, output[-3000:]))


# --- [SECTION] clone ------------------------------------------------------------

def fresh_clone(source, into):
    files = subprocess.run(["git", "-C", source, "ls-files", "-z"], capture_output=True, check=True).stdout
    for name in files.decode().split("\0"):
        if not name or not os.path.lexists(os.path.join(source, name)):
            continue
        os.makedirs(os.path.dirname(os.path.join(into, name)), exist_ok=True)
        shutil.copy2(os.path.join(source, name), os.path.join(into, name), follow_symlinks=False)


def readme_and_notes(source):
    """The README, then each note in docs/ that it links to, in the order of
    the links: their commands are checked alike."""
    with open(os.path.join(source, "README.md")) as f:
        readme = f.read()
    texts = [readme]
    for name in dict.fromkeys(re.findall(r"\]\((docs/[\w-]+\.md)(?:#[\w-]*)?\)", readme)):
        path = os.path.join(source, name)
        if not os.path.isfile(path):
            fail("the README links to %s, which is missing" % name)
        with open(path) as f:
            texts.append(f.read())
    return "\n".join(texts)


def check_clone(source):
    readme = readme_and_notes(source)
    work = tempfile.mkdtemp(prefix="quillmere-readme.")
    display = None
    try:
        clone = os.path.join(work, "clone")
        fresh_clone(source, clone)
        display = Display(work)
        fuzz_block = False
        commands = []
        for block in code_blocks(readme):
            first = block[0] if block else ""
            if re.match(r"^seed=\d+ ticks=\d+ scale=\d+ slices=\d+$", first):
                commands.append(SLICES_RECIPE)
            elif first.startswith(("parallel -S ", "sbatch ")):
                note("skipped (SSH hosts or Slurm; the same slices run locally in the recipe above): " + first)
            else:
                commands += block
        commands += inline_commands(readme)
        commands = [c for i, c in enumerate(commands) if c not in commands[:i]]
        for command in commands:
            # make -j without a number starts every compile at once.
            if re.search(r"--parallel(?!\s+(\d+|\"\$\(nproc\)\"))", command):
                fail("--parallel without a number of jobs: " + command.split("\n")[0])
        for command in commands:
            first = command.split("\n")[0]
            if first.startswith("CXX=clang++ cmake -S . -B build/fuzz"):
                fuzz_block = True
            if fuzz_block and not first.startswith(("CXX=", "cmake --build build/fuzz", "mkdir -p build/fuzz",
                                                      "../tests/reliability/host_fuzz")):
                fuzz_block = False
            if fuzz_block:
                note("skipped (a fuzz build and an hour's run by hand; tools/test.sh runs a short one): " + first)
            elif re.sub(r"^(\w+=\S*\s+)+", "", first).startswith(("tools/test.sh", "ctest ")):
                note("skipped (the test suite itself, which runs this check): " + first)
            elif command == SLICES_RECIPE:
                run("bash tests/record/slices_with_parallel.sh docs/speed.md build/release/tools/quillmere-record .",
                    clone, 600)
                note("ran twice in the clone, with a shorter flight, by slices_with_parallel.sh: the slices recipe")
            elif first.startswith("host_fuzz "):
                note("skipped (the fuzz build's own program): " + first)
            elif re.match(r"^tools/run\.sh( --window| --detail( \d+)?)*(\s+#.*)?$", first):
                display.fly(command, clone, 600)
                note("ran under Xvfb, ended by Q: " + first)
            elif re.match(r"^build/release/quillmere --save-flight \S+$", first):
                display.fly(command, clone, 60)
                note("ran under Xvfb, ended by Q: " + first)
            elif first.startswith("head -1 "):
                heading = run(command, clone, 10).stdout
                if "; replay: " not in heading:
                    fail("no replay command in the saved flight's first line: " + heading)
                replay = heading.split("; replay: ", 1)[1].strip()
                run(replay, clone, 300)
                folder = replay.split(" --png ")[1].split()[0]
                if not glob.glob(os.path.join(clone, folder, "frame-*.png")):
                    fail("the replay command wrote no pictures: " + replay)
                note("ran, and the command on the line it prints: " + replay)
            elif first == "cmake --install build/release":
                run(command, clone, 300, env=dict(os.environ, DESTDIR=os.path.join(work, "stage")))
                if not os.path.exists(os.path.join(work, "stage", "usr", "local", "bin", "quillmere-record")):
                    fail("cmake --install put no quillmere-record into bin/")
                note("ran into a DESTDIR: " + first)
            elif first == "tools/frame_times_summary.py FILE":
                times = os.path.join(work, "frame-times.txt")
                with open(times, "w") as f:
                    f.write("# arrived built presented cause\n")
                    f.writelines("%d %d %d timer\n" % (t, t + 900, t + 2000) for t in range(0, 10 * 122100, 122100))
                summary = run(command.replace("FILE", times), clone, 60).stdout
                if "period" not in summary:
                    fail("no period in the summary of " + first + ": " + summary)
                note("ran on a file of ten frames: " + first)
            elif first == "tools/frame_period.sh build/release/quillmere":
                periods = run(command + " 3 plain", clone, 120).stdout
                if "period" not in periods:
                    fail("no period measured by " + first + ": " + periods)
                note("ran for 3 s of one case: " + first)
            elif first.startswith("seq 0 15 | QUILLMERE_FLIGHT_SEEDS="):
                short = re.sub(r"QUILLMERE_FLIGHT_SEEDS=\d+", "QUILLMERE_FLIGHT_SEEDS=2",
                               re.sub(r"QUILLMERE_FLIGHT_TICKS=\d+", "QUILLMERE_FLIGHT_TICKS=6", command))
                run(short, clone, 600)
                note("ran with 2 flights of 6 ticks instead of the long run: " + first)
            elif first.startswith("build/release/tools/quillmere-bench "):
                run(command + " --benchmark_list_tests=true", clone, 60)
                note("ran, listing the cases instead of measuring them: " + first)
            elif first.startswith("bash tests/window/idle_cpu.sh "):
                run(command, clone, 300, env=dict(os.environ, QUILLMERE_IDLE_SECONDS="2"))
                note("ran, 2 s a measurement: " + first)
            elif first == "build/release/tests/reliability/host_fuzz_replay FILE":
                corpus = sorted(glob.glob(os.path.join(clone, "tests", "reliability", "corpus", "*")))[0]
                run(command.replace("FILE", corpus), clone, 120)
                note("ran on a corpus file: " + first)
            elif first.startswith("build/release/tests/reliability/host_fuzz_replay tests/reliability/corpus/"):
                run(command, clone, 120)
                note("ran: " + first)
            elif first.startswith("ffmpeg "):
                run(command, clone, 300)
                pictures = len(glob.glob(os.path.join(clone, "frames", "frame-*.png")))
                frames = video_frames("flight.mp4", clone)
                if frames != pictures:
                    fail("%d pictures became a video of %d frames" % (pictures, frames))
                note("ran, %d pictures, %d video frames: %s" % (pictures, frames, first))
            elif first.startswith("node tools/web_speed.mjs "):
                figures = run(command + " 1 2", clone, 600).stdout
                if "SIMD against scalar" not in figures:
                    fail("no figures from " + first + ": " + figures)
                note("ran, one flight of each and 2 ticks at the deep view: " + first)
            elif first.startswith("node tools/web_deep_speed.mjs "):
                figures = run(command.replace(" 5 40", "") + " 1 2", clone, 600).stdout
                if "times the desktop's frame" not in figures:
                    fail("no figures from " + first + ": " + figures)
                note("ran, one round of 2 ticks held: " + first)
            elif first.startswith("node build/web-cmake/tests/web/deep_lanes.js "):
                checked = run(command, clone, 600).stdout
                if not re.search(r"deep lanes on wasm128 .*, 0 unlike$", checked.strip()):
                    fail("the page's deep lanes differ from the scalar loop in " + first + ": " + checked)
                note("ran: " + first)
            elif first.startswith("node tests/web/page_ux.mjs "):
                checks = run(command, clone, 600).stdout
                if not re.search(r"web page ux: \d+ passed, 0 failed", checks):
                    fail("the page's checks failed in " + first + ": " + checks)
                note("ran: " + first)
            elif first.startswith(("cat > ", "cmake -S . -B build/release", "cmake --build build/release",
                                   "build/release/tools/quillmere-record ", "tools/run.sh --help",
                                   "docs/gallery/make-gallery.sh build/release/tools/quillmere-record",
                                   "tools/web.sh --build-only", "tests/web/kernel_code.sh build/web-cmake")):
                run(command, clone, 900)
                note("ran: " + first)
            else:
                fail("a README command that this check does not know; give it a check here: " + first)
        note("every README command checked in a fresh clone")
    finally:
        if display:
            display.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "clone":
        check_clone(os.path.abspath(sys.argv[2]))
    elif len(sys.argv) == 4 and sys.argv[1] == "every":
        check_every(os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3]))
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
