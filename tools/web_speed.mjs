// The page's frame times in headless Chromium, for docs/browser.md: the
// autopilot flight of seed 77 from home, and a deep boundary view, each on
// the page's SIMD loops and on its scalar loops.  Every flight runs on
// virtual time (run=fast).  The autopilot flight is timed by the page itself
// (msPerFrame: the time from the first frame shown to the last, a frame).
//
// The deep view is reached by a script: Space, then a click on the spot and
// a Z key, 56 times, all before tick 1, from 10 wide down to 3.6e-5 around
// (-0.74364, 0.131835).  The clicks are worked out here with the explorer's
// own arithmetic, from the view that quillmere-record shows after the Space.
// The page then stays at that view for 20 + HOLD ticks; a frame there is the
// median time between two frames put on the canvas over the last HOLD
// ticks.  Each figure is the median of REPEATS flights, and the page's last
// trace line of each flight must equal the recorder's.
//
//   node tools/web_speed.mjs PAGE_DIR QUILLMERE_RECORD [REPEATS] [HOLD]
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchBrowser } from "../tests/web/cdp.mjs";
import { serve } from "../tests/web/static_server.mjs";

const [pageDir, recorder, repeatsArg, holdArg] = process.argv.slice(2);
if (!pageDir || !recorder) {
  console.error("usage: node tools/web_speed.mjs PAGE_DIR QUILLMERE_RECORD [REPEATS] [HOLD]");
  process.exit(2);
}
const repeats = Number(repeatsArg || 3);
const hold = Number(holdArg || 100);
// Ticks at the deep view before those timed: the page's WebAssembly is
// compiled again by the optimizing tier while it runs.
const settle = 20;
const work = mkdtempSync(join(tmpdir(), "quillmere-web-speed-"));

// The recorder's last trace line of a flight.
function recordedLast(seed, ticks, script) {
  const scriptPath = join(work, "script.txt");
  const tracePath = join(work, "trace.jsonl");
  writeFileSync(scriptPath, script);
  const run = spawnSync(recorder, ["--seed", String(seed), "--ticks", String(ticks), "--script", scriptPath,
    "--trace", tracePath], { encoding: "utf8" });
  if (run.status !== 0) throw new Error(`quillmere-record exited ${run.status}: ${run.stderr}`);
  const lines = readFileSync(tracePath, "utf8").trim().split("\n");
  return lines[lines.length - 1];
}

// The view edges [x_max, x_min, y_max, y_min] after a left click at column
// x, row y (from the top), and after one Z key: as the explorer computes them.
const f = Math.fround;
function click([xMax, xMin, yMax, yMin], x, y) {
  const sx = xMax - xMin, sy = yMax - yMin;
  const cx = (xMax + xMin) * 0.5 + f(sx * (f(x / 320) - 0.5));
  const cy = (yMax + yMin) * 0.5 + f(sy * (f((240 - y) / 240) - 0.5));
  return [f(cx + sx * 0.5), f(cx - sx * 0.5), f(cy + sy * 0.5), f(cy - sy * 0.5)];
}
function zoomIn([xMax, xMin, yMax, yMin]) {
  const zx = f(-(xMax - xMin) * 0.1), zy = f(-(yMax - yMin) * 0.1);
  return [f(xMax + zx), f(xMin - zx), f(yMax + zy), f(yMin - zy)];
}

function deepScript(seed) {
  const spot = [-0.74364, 0.131835];
  let view = JSON.parse(recordedLast(seed, 1, "1 key Space\n")).current;
  let script = "1 key Space\n";
  for (let i = 0; i < 56; ++i) {
    const [xMax, xMin, yMax, yMin] = view;
    const x = Math.min(319, Math.max(0, Math.round((spot[0] - xMin) / (xMax - xMin) * 320)));
    const y = Math.min(239, Math.max(0, 240 - Math.round((spot[1] - yMin) / (yMax - yMin) * 240)));
    view = zoomIn(click(view, x, y));
    script += `1 click ${x} ${y}\n1 key Z\n`;
  }
  return { script, view };
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

const server = await serve(pageDir);
const browser = await launchBrowser();
const page = await browser.newPage();
// When each frame reaches the canvas.
await page.call("Page.addScriptToEvaluateOnNewDocument", { source: `
  window.quillmereShown = [];
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    window.quillmereShown.push(performance.now());
    return put.apply(this, args);
  };` });
// One flight in the page: its frames and the time they took, in ms.
async function fly(seed, ticks, script, kernel) {
  let link = `${server.base}/index.html#seed=${seed}&run=fast&ticks=${ticks}&kernel=${kernel}`;
  if (script) link += `&script=${encodeURIComponent(script)}`;
  await page.goto("about:blank");
  await page.goto(link);
  await page.waitFor(`document.body && document.body.dataset.frameDone === "1"`, { timeoutMs: 600000 });
  const trace = await page.evaluate(`document.getElementById("trace").textContent`);
  const expected = recordedLast(seed, ticks, script);
  if (trace !== expected) throw new Error(`the page's last trace line differs\n  page:     ${trace}\n  recorder: ${expected}`);
  const shown = await page.evaluate(`window.quillmereShown`);
  const msPerFrame = Number(await page.evaluate(`document.body.dataset.msPerFrame`));
  return { shown, msPerFrame };
}

// The median time between two frames of the last `count` frames shown.
function lastFrames(shown, count) {
  const gaps = [];
  for (let i = shown.length - count; i < shown.length; ++i) gaps.push(shown[i] - shown[i - 1]);
  return median(gaps);
}

try {
  const seed = 1;
  const { script, view: worked } = deepScript(seed);
  const view = JSON.parse(recordedLast(seed, 1, script)).current;
  if (view.join() !== worked.map((v) => Number(v.toPrecision(9))).join())
    throw new Error(`the deep view is [${view}], not [${worked}] as worked out`);
  console.log(`deep view: [x_max, x_min, y_max, y_min] = [${view.join(", ")}], ` +
    `${(view[0] - view[1]).toPrecision(3)} wide; script of ${script.trim().split("\n").length} inputs before tick 1`);
  const results = {};
  for (const kernel of ["fast", "scalar"]) {
    const autopilot = [], deep = [];
    for (let r = 0; r < repeats; ++r) {
      autopilot.push((await fly(77, 300, "", kernel)).msPerFrame);
      deep.push(lastFrames((await fly(seed, 1 + settle + hold, script, kernel)).shown, hold));
    }
    results[kernel] = { autopilot: median(autopilot), deep: median(deep) };
    console.log(`${kernel} loops: autopilot seed 77, 300 ticks: ${median(autopilot).toFixed(2)} ms a frame ` +
      `(runs ${autopilot.map((v) => v.toFixed(1)).join(", ")}); deep view: ${median(deep).toFixed(2)} ms a frame ` +
      `(runs ${deep.map((v) => v.toFixed(1)).join(", ")})`);
  }
  console.log(`SIMD against scalar: ${(results.scalar.autopilot / results.fast.autopilot).toFixed(2)} times on the ` +
    `autopilot flight, ${(results.scalar.deep / results.fast.deep).toFixed(2)} times at the deep view`);
} finally {
  await browser.close();
  server.close();
  rmSync(work, { recursive: true, force: true });
}
