// The page flies a flight exactly as quillmere-record does: for each flight
// below, the page is opened on its link with run=fast (virtual time, as fast
// as it can, stopping after the last tick), and its last trace line and its
// canvas must equal the recorder's last trace line and PNG of the same frame,
// byte for byte.  The flights take in Julia mode, the target marker, both
// escape tests, clicks, pans and zooms, the wheel, drags and pinches, a start at a view (the link's view=
// and a flight file's view line), and one flight also runs on the page's
// scalar loops; one more flies Julia mode at a deep boundary view on four
// threads.
//
// Every flight is flown three times: from a server that sends the
// cross-origin isolation headers, where the page must run its threaded build
// on the threads it says (the link's threads=N, else the machine's cores up
// to 8); from one that sends none, where the page's service worker must add
// them and the threaded build run as well; and from one that sends none and
// has no service worker file, where the page must fall back to its
// one-thread build; each time the Keys dialog must say which build runs and
// on how many threads.  All must match the recorder.
//
//   node exact_flights.mjs PAGE_DIR QUILLMERE_RECORD WORK_DIR
import { spawnSync } from "node:child_process";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { launchBrowser } from "./cdp.mjs";
import { serve } from "./static_server.mjs";

const [pageDir, recorder, work] = process.argv.slice(2);
if (!pageDir || !recorder || !work) {
  console.error("usage: node exact_flights.mjs PAGE_DIR QUILLMERE_RECORD WORK_DIR");
  process.exit(2);
}

const flights = [
  { name: "autopilot", seed: 5, ticks: 300, script: "" },
  { name: "julia-marker-escape-test", seed: 2024, ticks: 360, script:
    "150 key C\n200 key F\n230 key T\n260 key S\n300 key F\n320 key C\n330 key F\n" },
  // Its length is its own "ticks" line, as in a flight file of --save-flight.
  { name: "manual", seed: 7, ticks: 220, lengthInScript: true, script: "ticks 220\n" +
    "20 key Space\n25 click 100 80\n30 key Z\n31 key Z\n32 key Left\n40 key Up\n45 key X\n50 key F\n" +
    "55 key T\n60 rclick\n61 key Right\n100 key Esc\n120 key Space\n121 click 319 0\n122 click 0 239\n" +
    "130 key Esc\n140 key S\n150 key H\n151 key J\n152 key K\n153 key L\n160 key D\n200 key A\n210 key Down\n" },
  // The detail picture at K = 2 against the recorder's --scale 2.
  { name: "detail-julia-marker", seed: 2024, ticks: 200, detail: 2, script: "120 key T\n150 key F\n170 key S\n" },
  { name: "julia-on-the-scalar-loops", seed: 2024, ticks: 240, kernel: "scalar", script:
    "100 key F\n101 key T\n150 key S\n180 key C\n" },
  // A view link (view=) against the recorder's --view: the autopilot off at
  // the start, then on from the view, with keys and a click around it; in
  // the threaded build on one thread (threads=1), the pool's least.
  { name: "from-a-view-link", seed: 31, ticks: 160, threads: 1, view: "-0.7453,-0.7433,0.1127,0.1142", script:
    "10 key Z\n12 click 200 60\n15 key T\n20 key Space\n120 key Space\n125 key X\n130 key C\n" },
  // The wheel, + and -, drags and pinch steps by their script words, a drag
  // past the picture's edge among them.
  { name: "wheel-drag-pinch", seed: 12, ticks: 120, script:
    "10 key Space\n11 wheel up\n12 wheel up\n13 drag 40 -25\n14 key Plus\n15 spread\n16 drag -400 300\n" +
    "17 pinch\n18 key Subtract\n19 wheel down\n20 key F\n21 drag 3 3\n22 key F\n60 key Space\n" },
  // A flight file's own view line, as the explorer's --save-flight writes it.
  { name: "from-a-flight-files-view", seed: 8, ticks: 140, lengthInScript: true, script:
    "# quillmere flight, seed 8\nview -1.5,-1.25,-0.0625,0.125\n5 key Space\n90 key F\n100 key Space\n" +
    "101 key Left\nticks 140\n" },
  // Julia mode of a point on the boundary deep in the seahorse valley, from
  // a view link, on four threads of the threaded build.
  { name: "julia-at-a-deep-boundary-view", seed: 1, ticks: 40, threads: 4,
    view: "-0.743657768,-0.743622124,0.131820783,0.131849363", script: "1 key F\n20 key Z\n30 key C\n" },
];

// The servers: with the isolation headers and without them.
// The first is opened at its root, as tools/web.sh offers it.
const hosts = [
  { name: "isolated", isolated: true, build: "threads", by: "headers", page: "/" },
  { name: "service worker", isolated: false, build: "threads", by: "service worker", page: "/index.html" },
  { name: "no headers", isolated: false, serviceWorker: false, build: "one-thread", by: "none", page: "/index.html" },
];

function check(condition, message) {
  if (!condition) {
    console.error("FAIL: " + message);
    process.exitCode = 1;
  }
  return condition;
}

rmSync(work, { recursive: true, force: true });
mkdirSync(work, { recursive: true });
for (const host of hosts) host.server = await serve(pageDir, { isolated: host.isolated, serviceWorker: host.serviceWorker });
const browser = await launchBrowser();
let passed = 0;
try {
  const page = await browser.newPage();
  const cores = await page.evaluate(`navigator.hardwareConcurrency || 1`);
  for (const f of flights) {
    const dir = join(work, f.name);
    mkdirSync(dir);
    const scriptPath = join(dir, "script.txt");
    writeFileSync(scriptPath, f.script);
    const length = f.lengthInScript ? [] : ["--ticks", String(f.ticks)];
    if (f.detail) length.push("--scale", String(f.detail));
    if (f.view) length.push("--view", f.view);
    const run = spawnSync(recorder, ["--seed", String(f.seed), ...length, "--script", scriptPath,
      "--trace", join(dir, "trace.jsonl"), "--png", join(dir, "frames")], { encoding: "utf8" });
    if (!check(run.status === 0, `${f.name}: quillmere-record exited ${run.status}: ${run.stderr}`)) continue;
    const lines = readFileSync(join(dir, "trace.jsonl"), "utf8").trim().split("\n");
    const last = lines[lines.length - 1];
    const seq = JSON.parse(last).seq;
    const png = join(dir, "frames", `frame-${String(seq).padStart(6, "0")}.png`);
    const decoded = spawnSync("convert", [png, "-depth", "8", "rgb:-"], { maxBuffer: 1 << 24 });
    if (!check(decoded.status === 0, `${f.name}: cannot decode ${png}`)) continue;

    for (const host of hosts) {
      const name = `${f.name} (${host.name})`;
      let link = `${host.server.base}${host.page}#seed=${f.seed}&run=fast` + (f.lengthInScript ? "" : `&ticks=${f.ticks}`);
      if (f.kernel) link += `&kernel=${f.kernel}`;
      if (f.detail) link += `&detail=${f.detail}`;
      if (f.view) link += `&view=${encodeURIComponent(f.view)}`;
      if (f.threads) link += `&threads=${f.threads}`;
      if (f.script) link += `&script=${encodeURIComponent(f.script)}`;
      await page.goto("about:blank");
      await page.goto(link);
      await page.waitFor(`document.body && document.body.dataset.frameDone === "1"`,
        { timeoutMs: 180000, what: `${f.name}: the page's last frame` });
      const msPerFrame = await page.evaluate(`document.body.dataset.msPerFrame`);
      const trace = await page.evaluate(`document.getElementById("trace").textContent`);
      const pixels = Buffer.from(await page.evaluate(`document.getElementById("pixels").textContent`), "base64");
      const notice = await page.evaluate(`document.getElementById("notice").hidden ? "" : document.getElementById("notice").textContent`);
      let ok = check(notice === "", `${name}: the page says "${notice}"`);
      // Which build ran, and on how many threads: the scalar loops run on the
      // page's thread alone in either build.
      const build = await page.evaluate(`document.body.dataset.build`);
      const by = await page.evaluate(`document.body.dataset.isolation`);
      const threads = await page.evaluate(`quillmereThreadsRunning()`);
      const wanted = host.build === "one-thread" || f.kernel === "scalar" ? 1 : f.threads || Math.min(cores, 8);
      ok = check(build === host.build, `${name}: the page ran its ${build} build, not its ${host.build} build`) && ok;
      ok = check(by === host.by, `${name}: the page's isolation came by "${by}", not by "${host.by}"`) && ok;
      ok = check(threads === wanted, `${name}: the page built its frames on ${threads} threads, not ${wanted}`) && ok;
      // The Keys dialog says the same.
      const buildLine = await page.evaluate(`document.getElementById("show-keys").click(),
        document.getElementById("keys").close(), document.getElementById("build-line").textContent`);
      const said = host.build === "one-thread" ? "This page runs its one-thread build: every frame on one thread." :
        `This page runs its threaded build, on ${threads} thread${threads === 1 ? "" : "s"} (cross-origin isolated by ` +
        `${host.by === "headers" ? "its server's headers" : "its service worker"}; a link's threads=N sets how many).`;
      ok = check(buildLine === said, `${name}: the Keys dialog says "${buildLine}", not "${said}"`) && ok;
      ok = check(trace === last, `${name}: the trace lines differ\n  page:     ${trace}\n  recorder: ${last}`) && ok;
      const same = pixels.length === decoded.stdout.length && pixels.equals(decoded.stdout);
      const pagePixels = join(dir, `page-${host.build}.rgb`);
      if (!same) writeFileSync(pagePixels, pixels);
      ok = check(same, `${name}: the canvas differs from ${png} (page's pixels in ${pagePixels})`) && ok;
      if (ok) {
        ++passed;
        console.log(`ok ${name}: ${seq + 1} frames, seq ${seq} identical; ${msPerFrame} ms a frame in the page ` +
          `(${f.kernel || "fast"} loops, ${build} build on ${threads} thread${threads > 1 ? "s" : ""})`);
    }
    }
  }
} finally {
  await browser.close();
  for (const host of hosts) host.server.close();
}
const flown = flights.length * hosts.length;
console.log(`web exact flights: ${passed} passed, ${flown - passed} failed`);
