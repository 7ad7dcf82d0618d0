// The page's deep frames against the desktop's, and the page's threads, in
// headless Chromium, for docs/browser.md.  Each case holds one view for
// SETTLE + HOLD ticks on virtual time (run=fast) with the autopilot off; a
// frame is the median time between two frames put on the canvas over the
// last HOLD (the first SETTLE give the browser's optimizing tier time to
// compile the page's WebAssembly again, and take the reference orbit).
//
// The views: the deep place near 1e-50 of tests/web/deep_places.txt (at=,
// deep mode with the limit 1e-10000 such a place opens with), and the float
// boundary view of tools/web_speed.mjs (view=, 3.6e-5 wide).  The page flies
// the deep place on its one-thread build with its fast loops (the deep lanes
// on WebAssembly SIMD) and with kernel=scalar (the deep rows pixel by
// pixel), and on the threaded build on 1 and 4 threads; the float view on
// the one-thread build and on the threaded build on 1 and 4 threads.  The
// desktop's quillmere-record flies the deep place with --threads 1 and 4,
// timed from outside as the difference between a run that holds the place
// HOLD ticks longer and one that does not, over those frames.  Every case is
// flown once a round; each figure is the median of ROUNDS, each ratio the
// median of the rounds' ratios, and the page's last trace line of each
// flight must equal the recorder's.
//
//   node tools/web_deep_speed.mjs PAGE_DIR QUILLMERE_RECORD [ROUNDS] [HOLD] [PLACE]
//
// PLACE is a name of deep_places.txt (tip-1e-50).
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchBrowser } from "../tests/web/cdp.mjs";
import { serve } from "../tests/web/static_server.mjs";

const [pageDir, recorder, roundsArg, holdArg, placeArg] = process.argv.slice(2);
if (!pageDir || !recorder) {
  console.error("usage: node tools/web_deep_speed.mjs PAGE_DIR QUILLMERE_RECORD [ROUNDS] [HOLD] [PLACE]");
  process.exit(2);
}
const rounds = Number(roundsArg || 3);
const hold = Number(holdArg || 40);
const settle = 10;
const places = Object.fromEntries(readFileSync(new URL("../tests/web/deep_places.txt", import.meta.url), "utf8")
  .split("\n").filter((l) => l && !l.startsWith("#")).map((l) => l.split(" ")));
const placeName = placeArg || "tip-1e-50";
if (!places[placeName]) {
  console.error(`web_deep_speed: no place '${placeName}' in tests/web/deep_places.txt`);
  process.exit(2);
}
const deepCase = { fields: `deep=1e-10000&at=${encodeURIComponent(places[placeName])}`,
  args: ["--deep", "--deep-limit", "1e-10000", "--at", places[placeName]] };
const floatView = "-0.743657768,-0.743622124,0.131820783,0.131849363";
const floatCase = { fields: `view=${floatView}`, args: ["--view", floatView] };
const seed = 1;
const work = mkdtempSync(join(tmpdir(), "quillmere-web-deep-speed-"));

// The recorder's flight: its last trace line, its frames and its time in ms.
function record(view, ticks, threads) {
  const tracePath = join(work, "trace.jsonl");
  const start = performance.now();
  const run = spawnSync(recorder, ["--seed", String(seed), "--ticks", String(ticks), ...view.args,
    "--trace", tracePath, "--threads", String(threads), "--quiet"], { encoding: "utf8" });
  const ms = performance.now() - start;
  if (run.status !== 0) throw new Error(`quillmere-record exited ${run.status}: ${run.stderr}`);
  const lines = readFileSync(tracePath, "utf8").trim().split("\n");
  return { last: lines[lines.length - 1], frames: lines.length, ms };
}
const expected = new Map();
function recordedLast(view, ticks) {
  const key = view.fields + " " + ticks;
  if (!expected.has(key)) expected.set(key, record(view, ticks, 0).last);
  return expected.get(key);
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

const server = await serve(pageDir, { isolated: false, serviceWorker: false });
const isolatedServer = await serve(pageDir, { isolated: true });
const browser = await launchBrowser();
const page = await browser.newPage();
await page.call("Page.addScriptToEvaluateOnNewDocument", { source: `
  window.quillmereShown = [];
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    window.quillmereShown.push(performance.now());
    return put.apply(this, args);
  };` });

// One flight in the page at `view`: the median gap between the last HOLD
// frames shown, in ms.  With `threads` on the threaded build.
async function fly(view, kernel, threads = 0) {
  const ticks = settle + hold;
  let link = `${(threads ? isolatedServer : server).base}/index.html#seed=${seed}&run=fast&ticks=${ticks}` +
    `&kernel=${kernel}&${view.fields}`;
  if (threads) link += `&threads=${threads}`;
  await page.goto("about:blank");
  await page.goto(link);
  await page.waitFor(`document.body && document.body.dataset.frameDone === "1"`, { timeoutMs: 600000 });
  const build = await page.evaluate(`document.body.dataset.build + " " + quillmereThreadsRunning()`);
  const wanted = threads ? `threads ${threads}` : "one-thread 1";
  if (build !== wanted) throw new Error(`the page ran as "${build}", not as "${wanted}"`);
  const trace = await page.evaluate(`document.getElementById("trace").textContent`);
  const want = recordedLast(view, ticks);
  if (trace !== want) throw new Error(`the page's last trace line differs\n  page:     ${trace}\n  recorder: ${want}`);
  const shown = await page.evaluate(`window.quillmereShown`);
  const gaps = [];
  for (let i = shown.length - hold; i < shown.length; ++i) gaps.push(shown[i] - shown[i - 1]);
  return median(gaps);
}
function desktop(view, threads) {
  const held = record(view, settle + hold, threads), short = record(view, settle, threads);
  return (held.ms - short.ms) / (held.frames - short.frames);
}

try {
  const cases = {
    "page deep one-thread": () => fly(deepCase, "fast"),
    "page deep one-thread scalar": () => fly(deepCase, "scalar"),
    "page deep threads 1": () => fly(deepCase, "fast", 1),
    "page deep threads 4": () => fly(deepCase, "fast", 4),
    "desktop deep 1": async () => desktop(deepCase, 1),
    "desktop deep 4": async () => desktop(deepCase, 4),
    "page float one-thread": () => fly(floatCase, "fast"),
    "page float threads 1": () => fly(floatCase, "fast", 1),
    "page float threads 4": () => fly(floatCase, "fast", 4),
  };
  const runs = Object.fromEntries(Object.keys(cases).map((k) => [k, []]));
  const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
  console.log(`load average before: ${load()}`);
  for (let r = 0; r < rounds; ++r) for (const [name, run] of Object.entries(cases)) runs[name].push(await run());
  console.log(`load average after: ${load()}`);
  const m = (name) => median(runs[name]);
  const ratio = (over, under) => median(runs[over].map((v, i) => v / runs[under][i])).toFixed(2);
  for (const name of Object.keys(cases))
    console.log(`${name}: ${m(name).toFixed(2)} ms a frame (runs ${runs[name].map((v) => v.toFixed(1)).join(", ")})`);
  console.log(`${placeName}, one thread: the page's one-thread build ${ratio("page deep one-thread", "desktop deep 1")} ` +
    `times the desktop's frame (threaded build on 1 thread ${ratio("page deep threads 1", "desktop deep 1")} times); ` +
    `the deep lanes ${ratio("page deep one-thread scalar", "page deep one-thread")} times as fast as the scalar rows`);
  console.log(`4 threads against one: deep ${ratio("page deep one-thread", "page deep threads 4")} times the ` +
    `one-thread build (${ratio("page deep threads 1", "page deep threads 4")} times the threaded build on 1), ` +
    `float ${ratio("page float one-thread", "page float threads 4")} times ` +
    `(${ratio("page float threads 1", "page float threads 4")} times); the desktop deep ` +
    `${ratio("desktop deep 1", "desktop deep 4")} times`);
} finally {
  await browser.close();
  server.close();
  isolatedServer.close();
  rmSync(work, { recursive: true, force: true });
}
