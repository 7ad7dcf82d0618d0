// The page flies deep mode exactly as quillmere-record does: for each
// flight below, the page is opened on its link with run=fast, and its last
// trace line (with the deep view's object) and its canvas must equal the
// recorder's, byte for byte.  Each flight is in deep mode from its first
// frame with the limit 1e-3, so that it dives and comes home within its few
// hundred ticks; they take in both escape tests, Julia mode, the marker and
// the coordinates box (D), the deep limit given by the script's "deep" line
// and by the link's deep= field.  Three more start at places near 1e-50,
// 1e-100 and 1e-300 (deep_places.txt, the link's at=, the recorder's --at),
// where the keys zoom, pan, show the Julia image and D, and Space dives on.
//
// The flights are flown on the threaded build on one thread and on four
// (a server with the cross-origin isolation headers and threads=N), where
// the next reference orbit runs on a thread of its own, and every flight on
// the one-thread build (a server without them and without the page's
// service worker), where it is computed when it is started.  The flights
// from the deep places are flown once more on the threaded build on two
// threads from a server without the headers, where the page's service
// worker (isolate.js) adds them.  Each run checks which build ran and by
// what the page was isolated.  On the first run of each, the flight the page keeps (Save
// flight, and the flight link of Copy link) must carry the deep line and
// replay in the recorder to the same last trace line, and the view link must
// carry the deep limit.
//
//   node deep_flights.mjs PAGE_DIR QUILLMERE_RECORD WORK_DIR
import { spawnSync } from "node:child_process";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { launchBrowser } from "./cdp.mjs";
import { serve } from "./static_server.mjs";

const [pageDir, recorder, work] = process.argv.slice(2);
if (!pageDir || !recorder || !work) {
  console.error("usage: node deep_flights.mjs PAGE_DIR QUILLMERE_RECORD WORK_DIR");
  process.exit(2);
}

// `deepField`: the limit as the link's deep= (the recorder's --deep
// --deep-limit), else the script's own "deep" line.
// `on`: the runs below that fly it, each flight on the one-thread build and
// on the threaded one, on one thread or four or both.
const places = Object.fromEntries(readFileSync(new URL("./deep_places.txt", import.meta.url), "utf8")
  .split("\n").filter((l) => l && !l.startsWith("#")).map((l) => l.split(" ")));
const atPlace = "3 key Z\n5 key Right\n7 key F\n9 key F\n10 key D\n11 key Space\n";
const flights = [
  { name: "deep-autopilot", seed: 5, ticks: 160, on: ["threads=1", "one-thread"], script: "deep 1e-3\n" },
  { name: "deep-julia-marker", seed: 2024, ticks: 160, deepField: "1e-3", on: ["threads=4", "one-thread"], script:
    "60 key T\n80 key F\n100 key C\n130 key F\n140 key D\n" },
  { name: "deep-both-escape-tests", seed: 77, ticks: 160, on: ["threads=1", "threads=4", "one-thread"], script:
    "deep 1e-3\n30 key S\n70 key F\n100 key S\n120 key F\n" },
  // `at`: the start place; its deep limit is the one a location that deep
  // gets by default.
  ...["tip-1e-50", "i-1e-100", "boundary-1e-300"].map((name, i) => ({ name: "at-" + name, seed: 40 + i, ticks: 16,
    at: places[name], limit: "1e-10000", on: ["threads=4", "one-thread", "service worker"], script: atPlace })),
];

const runs = [
  { name: "threads=1", isolated: true, build: "threads", by: "headers", threads: 1, page: "/" },
  { name: "threads=4", isolated: true, build: "threads", by: "headers", threads: 4, page: "/" },
  { name: "one-thread", isolated: false, serviceWorker: false, build: "one-thread", by: "none", threads: 1,
    page: "/index.html" },
  { name: "service worker", isolated: false, build: "threads", by: "service worker", threads: 2, page: "/index.html" },
];

function check(condition, message) {
  if (!condition) {
    console.error("FAIL: " + message);
    process.exitCode = 1;
  }
  return condition;
}

function record(dir, seed, args, scriptText) {
  mkdirSync(join(dir, "frames"), { recursive: true });
  const scriptPath = join(dir, "script.txt");
  writeFileSync(scriptPath, scriptText);
  const run = spawnSync(recorder, ["--seed", String(seed), ...args, "--script", scriptPath,
    "--trace", join(dir, "trace.jsonl"), "--png", join(dir, "frames"), "--quiet"], { encoding: "utf8" });
  if (run.status !== 0) return { error: `quillmere-record exited ${run.status}: ${run.stderr}` };
  const lines = readFileSync(join(dir, "trace.jsonl"), "utf8").trim().split("\n");
  const last = lines[lines.length - 1];
  const seq = JSON.parse(last).seq;
  return { last, seq, stderr: run.stderr, png: join(dir, "frames", `frame-${String(seq).padStart(6, "0")}.png`) };
}

// The coordinates box as the recorder echoes it on stderr: its caption line
// and the four lines after it.
function coordinatesBox(lines) {
  const at = lines.findIndex((l) => l.startsWith("[Coordinates] "));
  return at < 0 ? "" : lines.slice(at, at + 5).join("\n");
}

rmSync(work, { recursive: true, force: true });
mkdirSync(work, { recursive: true });
for (const run of runs) run.server = await serve(pageDir, { isolated: run.isolated, serviceWorker: run.serviceWorker });
const browser = await launchBrowser();
let passed = 0, flown = 0;
try {
  const page = await browser.newPage();
  for (const f of flights) {
    const dir = join(work, f.name);
    mkdirSync(dir);
    const args = ["--ticks", String(f.ticks)];
    if (f.deepField) args.push("--deep", "--deep-limit", f.deepField);
    if (f.at) args.push("--at", f.at);
    const want = record(dir, f.seed, args, f.script);
    if (!check(!want.error, `${f.name}: ${want.error}`)) continue;
    check(JSON.parse(want.last).deep, `${f.name}: the recorder's last trace line has no deep object`);
    const decoded = spawnSync("convert", [want.png, "-depth", "8", "rgb:-"], { maxBuffer: 1 << 24 });
    if (!check(decoded.status === 0, `${f.name}: cannot decode ${want.png}`)) continue;
    const box = coordinatesBox(want.stderr.split("\n"));

    for (const run of runs.filter((r) => f.on.includes(r.name))) {
      ++flown;
      const name = `${f.name} (${run.name})`;
      let link = `${run.server.base}${run.page}#seed=${f.seed}&run=fast&ticks=${f.ticks}&threads=${run.threads}`;
      if (f.deepField) link += `&deep=${f.deepField}`;
      if (f.at) link += `&at=${encodeURIComponent(f.at)}`;
      link += `&script=${encodeURIComponent(f.script)}`;
      await page.goto("about:blank");
      page.consoleLines.length = 0;
      const started = Date.now();
      await page.goto(link);
      await page.waitFor(`document.body && document.body.dataset.frameDone === "1"`,
        { timeoutMs: 240000, what: `${name}: the page's last frame` });
      const seconds = (Date.now() - started) / 1000;
      const msPerFrame = await page.evaluate(`document.body.dataset.msPerFrame`);
      const trace = await page.evaluate(`document.getElementById("trace").textContent`);
      const pixels = Buffer.from(await page.evaluate(`document.getElementById("pixels").textContent`), "base64");
      const notice = await page.evaluate(`document.getElementById("notice").hidden ? "" : document.getElementById("notice").textContent`);
      const build = await page.evaluate(`document.body.dataset.build`);
      const by = await page.evaluate(`document.body.dataset.isolation`);
      const threads = await page.evaluate(`quillmereThreadsRunning()`);
      let ok = check(notice === "", `${name}: the page says "${notice}"`);
      ok = check(build === run.build, `${name}: the page ran its ${build} build, not its ${run.build} build`) && ok;
      ok = check(by === run.by, `${name}: the page was isolated by ${by}, not by ${run.by}`) && ok;
      ok = check(threads === run.threads, `${name}: the page built its frames on ${threads} threads, not ${run.threads}`) && ok;
      ok = check(trace === want.last, `${name}: the trace lines differ\n  page:     ${trace}\n  recorder: ${want.last}`) && ok;
      const same = pixels.length === decoded.stdout.length && pixels.equals(decoded.stdout);
      const pagePixels = join(dir, `page-${run.name}.rgb`);
      if (!same) writeFileSync(pagePixels, pixels);
      ok = check(same, `${name}: the canvas differs from ${want.png} (page's pixels in ${pagePixels})`) && ok;
      if (box) {
        const pageBox = coordinatesBox(page.consoleLines);
        ok = check(pageBox === box, `${name}: the coordinates box differs\n  page:\n${pageBox}\n  recorder:\n${box}`) && ok;
      }
      if (run.name === f.on[0]) {
        // The flight kept, as Save flight writes it and the flight link carries it.
        const text = await page.evaluate(`UTF8ToString(Module._web_flight_text())`);
        const flightLink = await page.evaluate(`quillmerePage.flightLink()`);
        const viewLink = await page.evaluate(`quillmerePage.viewLink()`);
        const limit = f.deepField || f.limit || "1e-3";
        ok = check(text.split("\n").includes(`deep ${limit}`), `${name}: the flight kept has no line 'deep ${limit}':\n${text}`) && ok;
        const fromLink = decodeURIComponent(/&script=([^&]*)/.exec(flightLink)?.[1] || "");
        ok = check(fromLink === text, `${name}: the flight link does not carry the flight kept: ${flightLink}`) && ok;
        ok = check(viewLink.includes(`#deep=${encodeURIComponent(limit)}&at=`), `${name}: the view link is not the deep limit and a location: ${viewLink}`) && ok;
        // The view link opens the place in the page as --at opens it in the
        // recorder: the first frames' trace line, deep grid included.
        const at = decodeURIComponent(/&at=([^&]*)/.exec(viewLink)?.[1] || "");
        const there = record(join(dir, "at"), f.seed, ["--ticks", "1", "--deep", "--deep-limit", limit, "--at", at], "");
        await page.goto("about:blank");
        await page.goto(`${run.server.base}${run.page}#seed=${f.seed}&run=fast&ticks=1&threads=${run.threads}&` +
          viewLink.slice(viewLink.indexOf("#") + 1));
        await page.waitFor(`document.body && document.body.dataset.frameDone === "1"`,
          { timeoutMs: 120000, what: `${name}: the view link's first frames` });
        const atTrace = await page.evaluate(`document.getElementById("trace").textContent`);
        ok = check(!there.error && atTrace === there.last,
          `${name}: the view link's place differs from the recorder's --at ${at}:\n  page: ${atTrace}\n  recorder: ${there.error || there.last}`) && ok;
        const replay = record(join(dir, "replay"), f.seed, [], text);
        ok = check(!replay.error && replay.last === trace,
          `${name}: the flight kept does not replay in the recorder to the page's last frame: ${replay.error || replay.last}`) && ok;
      }
      if (ok) {
        ++passed;
        console.log(`ok ${name}: ${want.seq + 1} frames, seq ${want.seq} identical; ${msPerFrame} ms a frame, ` +
          `${seconds.toFixed(1)} s in all (${build} build on ${threads} thread${threads > 1 ? "s" : ""}, isolated by ${by})`);
      }
    }
  }
} finally {
  await browser.close();
  for (const run of runs) run.server.close();
}
console.log(`web deep flights: ${passed} passed, ${flown - passed} failed`);
