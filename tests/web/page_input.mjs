// The page as a person uses it: keys and clicks sent through the browser's
// own input (the DevTools protocol's Input domain, as a keyboard and a mouse
// would send them) change the picture as the desktop window's do, the
// coordinates dialog is modal, Q stops the explorer, and a bad link is
// reported on the page while the plain explorer runs; so is a link with a
// malformed deep limit.
//
// A flight flown by hand in the page replays in quillmere-record, and as a
// link in the page, to the same trace; the link to its view opens there.
//
//   node page_input.mjs PAGE_DIR QUILLMERE_RECORD WORK_DIR [SCREENSHOT.png]
import { spawnSync } from "node:child_process";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { launchBrowser } from "./cdp.mjs";
import { serve } from "./static_server.mjs";

const [pageDir, recorder, work, screenshotPath] = process.argv.slice(2);
if (!pageDir || !recorder || !work) {
  console.error("usage: node page_input.mjs PAGE_DIR QUILLMERE_RECORD WORK_DIR [SCREENSHOT.png]");
  process.exit(2);
}
rmSync(work, { recursive: true, force: true });
mkdirSync(work, { recursive: true });

let passed = 0, failed = 0;
function check(condition, message) {
  if (condition) ++passed;
  else { ++failed; console.error("FAIL: " + message); }
  return condition;
}

const keys = {
  Space: ["Space", " ", 32], C: ["KeyC", "c", 67], F: ["KeyF", "f", 70], D: ["KeyD", "d", 68], T: ["KeyT", "t", 84],
  Q: ["KeyQ", "q", 81], Z: ["KeyZ", "z", 90], Left: ["ArrowLeft", "ArrowLeft", 37], Esc: ["Escape", "Escape", 27],
  Enter: ["Enter", "Enter", 13],
};

const server = await serve(pageDir);
const browser = await launchBrowser({ width: 960, height: 720 });
try {
  const page = await browser.newPage();
  const press = (name) => page.press(...keys[name]);
  const trace = async () => JSON.parse(await page.evaluate(`UTF8ToString(Module._web_trace_line())`) || "{}");
  const canvasHash = () => page.evaluate(`(() => {
    const c = document.getElementById("picture");
    const d = c.getContext("2d").getImageData(0, 0, 320, 240).data;
    let h = 2166136261;
    for (let i = 0; i < d.length; ++i) h = Math.imul(h ^ d[i], 16777619) >>> 0;
    return h; })()`);
  // Waits for the frame after `seq` (the timer's next tick) and returns its trace.
  const nextFrame = async (after) => {
    await page.waitFor(`(() => { try { return JSON.parse(UTF8ToString(Module._web_trace_line())).seq > ${after}; } catch (e) { return false; } })()`,
      { timeoutMs: 10000, what: `a frame after seq ${after}` });
    return trace();
  };
  const settle = async () => { const t = await trace(); return nextFrame((await nextFrame(t.seq)).seq); };

  await page.goto(`${server.base}/index.html#seed=5`);
  await page.waitFor(`typeof Module !== "undefined" && Module._web_trace_line && UTF8ToString(Module._web_trace_line()).length > 0`,
    { timeoutMs: 30000, what: "the first frame" });
  let t = await settle();
  check(t.autopilot_on === 1, "the autopilot flies at the start");

  await press("Space");
  t = await settle();
  check(t.autopilot_on === 0, "Space switches the autopilot off");
  const still = await canvasHash();
  t = await settle();
  check(await canvasHash() === still, "with the autopilot off the picture stands still");

  // C: the next colour scheme, so the outside colour changes.
  const corner = () => page.evaluate(`Array.from(document.getElementById("picture").getContext("2d").getImageData(2, 2, 1, 1).data.slice(0, 3)).join(",")`);
  const before = await corner();
  await press("C");
  t = await settle();
  check(t.colour_scheme === 1 && await corner() !== before, `C changes the outside colour (${before} -> ${await corner()})`);

  // F: the Julia image, and back.
  const mandelbrot = await canvasHash();
  await press("F");
  t = await settle();
  check(t.julia_mode === 1 && await canvasHash() !== mandelbrot, "F shows the Julia image");
  await press("F");
  t = await settle();
  check(t.julia_mode === 0 && await canvasHash() === mandelbrot, "F again shows the Mandelbrot image");

  // Pan and zoom with the keys, then Esc: home.
  await press("Left");
  await press("Z");
  t = await settle();
  check(await canvasHash() !== mandelbrot, "Left and Z move the view");
  t = await trace();
  await press("Esc");
  t = await nextFrame(t.seq);  // the key's own frame: one glide step from home
  const [xMax, xMin, yMax, yMin] = t.current;
  check(Math.abs(xMax - 5) < 0.6 && Math.abs(xMin + 5) < 0.6 && Math.abs(yMax - 4) < 0.5 && Math.abs(yMin + 4) < 0.5 &&
        t.autopilot_on === 1, `Esc brings the view home and the autopilot back (${t.current})`);

  // A click recentres with the autopilot off; the right button toggles it.
  const box = await page.evaluate(`(() => { const r = document.getElementById("picture").getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()`);
  await page.click(box[0] + box[2] / 2, box[1] + box[3] / 2, "right");
  t = await settle();
  check(t.autopilot_on === 0, "the right button switches the autopilot off");
  const view = t.current.join();
  await page.click(box[0] + box[2] * 0.25, box[1] + box[3] * 0.25);
  t = await settle();
  check(t.current.join() !== view, "a click recentres the view");

  // D: the coordinates dialog, modal; keys meanwhile are dropped.
  await press("D");
  await page.waitFor(`document.getElementById("box").open`, { timeoutMs: 5000, what: "the coordinates dialog" });
  const text = await page.evaluate(`document.getElementById("box-caption").textContent + "\\n" + document.getElementById("box-text").textContent`);
  check(/Coordinates/.test(text) && text.split("\n").length >= 5, `D shows the coordinates (${JSON.stringify(text)})`);
  const scheme = t.colour_scheme;
  await press("C");
  await page.evaluate(`document.getElementById("box-ok").click()`);
  await page.waitFor(`!document.getElementById("box").open`, { timeoutMs: 5000, what: "the dialog to close" });
  t = await settle();
  check(t.colour_scheme === scheme, "a key pressed while the dialog is open is dropped");

  if (screenshotPath) {
    await press("C");
    await settle();
    writeFileSync(screenshotPath, await page.screenshot());
  }

  // The flight so far, taken at a tick's frame in one look (the explorer
  // waits between frames while the page runs this): the recorder flies it
  // from the flight file, and the page from the link, to the same trace.
  const takeFlight = async () => {
    for (;;) {
      const taken = await page.evaluate(`({ trace: UTF8ToString(Module._web_trace_line()),
        text: UTF8ToString(Module._web_flight_text()),
        seed: Module._web_flight_seed() >>> 0, link: quillmerePage.flightLink(), view: quillmerePage.viewLink() })`);
      if (JSON.parse(taken.trace).cause === "tick") return taken;
      await nextFrame(JSON.parse(taken.trace).seq);
    }
  };
  // The recorder's last trace line of a flight file.
  const replayLastLine = (text, name) => {
    const file = join(work, name);
    writeFileSync(file, text);
    const seed = text.split("\n")[0].replace(/^.* --seed (\d+) .*$/, "$1");
    const run = spawnSync(recorder, ["--seed", seed, "--script", file, "--trace", "-"], { encoding: "utf8", maxBuffer: 1 << 26 });
    return run.status === 0 ? run.stdout.trim().split("\n").pop() : `exit ${run.status}: ${run.stderr}`;
  };
  const flight = await takeFlight();
  const flightFile = join(work, "flight.txt");
  writeFileSync(flightFile, flight.text);
  // The file alone says the seed (its heading's command) and the length.
  const command = flight.text.split("\n")[0].replace(/^.*replay: /, "").split(" ");
  check(command[0] === "quillmere-record" && command[1] === "--seed" && command[2] === String(flight.seed),
    `the flight file's heading names its replay (${flight.text.split("\n")[0]})`);
  const replay = spawnSync(recorder, ["--seed", String(flight.seed), "--script", flightFile, "--trace", "-"],
    { encoding: "utf8", maxBuffer: 1 << 26 });
  const replayed = replay.stdout.trim().split("\n").pop();
  check(replay.status === 0 && replayed === flight.trace,
    `the page's flight replays in quillmere-record to the same trace\n  page:     ${flight.trace}\n  recorder: ${replayed} ${replay.stderr}`);

  // Copy link offers the flight's link and, beside it, the view's; keys
  // meanwhile are the dialog's.
  await page.evaluate(`document.getElementById("copy-link").click()`);
  const offered = await page.evaluate(`({ open: document.getElementById("share").open,
    flight: document.getElementById("flight-link").value, view: document.getElementById("view-link").value })`);
  check(offered.open && offered.flight.startsWith(`${server.base}/index.html#seed=`) &&
        /^.*#view=[^&]+$/.test(offered.view), `Copy link offers both links (${JSON.stringify(offered)})`);
  const viewBefore = (await trace()).current.join();
  await press("Left");
  await page.evaluate(`document.getElementById("share").close()`);
  t = await settle();
  check(t.current.join() === viewBefore, "a key pressed while the links are offered is dropped");

  await press("Q");
  await page.waitFor(`document.body.dataset.stopped === "1"`, { timeoutMs: 5000, what: "the stop after Q" });
  check(await page.evaluate(`!document.getElementById("stopped").hidden`), "Q stops the explorer and the page offers a restart");

  // Bad links: one line on the page, and the plain explorer runs.
  // Where the notice must say something in particular, that is its third column.
  for (const [what, fragment, says] of [
    ["an unknown key", "seed=5&script=" + encodeURIComponent("10 key Bogus\n")],
    ["ticks out of order", "seed=5&script=" + encodeURIComponent("10 key C\n5 key F\n")],
    ["a malformed escape", "seed=5&script=10%2"],
    ["an unknown field", "seed=5&exec=alert(1)"],
    ["ticks past what the page flies", "seed=5&ticks=1099511627776",
      "the link's ticks must be a whole number from 1 to 100000 (the page flies at most 100000 ticks; quillmere-record flies longer flights)"],
    ["a flight file longer than the page flies", "seed=5&script=" + encodeURIComponent("ticks 100001\n10 key C\n"),
      "the link's script is 100001 ticks long, and the page flies at most 100000"],
    ["the seed twice", "seed=1&seed=2", "the link's seed is given twice ('1', then '2'); give it once"],
    ["the script twice", "seed=5&script=10%20key%20C&script=", "the link's script is given twice ('10 key C', then ''); give it once"],
  ]) {
    await page.goto("about:blank");
    await page.goto(`${server.base}/index.html#${fragment}`);
    await page.waitFor(`typeof Module !== "undefined" && Module._web_trace_line && UTF8ToString(Module._web_trace_line()).length > 0`,
      { timeoutMs: 30000, what: `the explorer after a link with ${what}` });
    const notice = await page.evaluate(`document.getElementById("notice").hidden ? "" : document.getElementById("notice").textContent`);
    check(/^Not flown: .+\. {2}The plain explorer runs instead\.$/.test(notice) && !notice.includes("\n"),
      `a link with ${what} gives one line on the page (${JSON.stringify(notice)})`);
    if (says) check(notice.includes(says), `the notice for ${what} says ${JSON.stringify(says)} (${JSON.stringify(notice)})`);
    const first = await trace();
    const later = await nextFrame(first.seq);
    check(later.seq > first.seq, `the plain explorer runs after a link with ${what}`);
  }
  // Deep links: a deep limit that is no decimal (in a script's deep line) or
  // lies outside the range (the link's deep=) is refused whole, the notice
  // quoting it, and nothing of the link is flown (not its seed, not its
  // inputs, no end of a run=fast flight), and the page's own flight holds
  // nothing of it.  Well-formed deep flights are flown (deep_flights.mjs).
  for (const [what, fragment, quoted] of [
    ["a malformed deep line", "seed=1&ticks=50&run=fast&script=" + encodeURIComponent("5 key C\n  deep banana # the limit\n"),
     "'deep': the limit 'banana' is not a decimal number"],
    ["a deep field out of range", "seed=1&ticks=50&run=fast&deep=2", "the link's deep must be a width from 1e-1000000 to 1, not '2'"],
  ]) {
    await page.goto("about:blank");
    await page.goto(`${server.base}/index.html#${fragment}`);
    await page.waitFor(`typeof Module !== "undefined" && Module._web_trace_line && UTF8ToString(Module._web_trace_line()).length > 0`,
      { timeoutMs: 30000, what: `the explorer after a link with ${what}` });
    const notice = await page.evaluate(`document.getElementById("notice").hidden ? "" : document.getElementById("notice").textContent`);
    check(notice.startsWith("Not flown: ") && notice.includes(quoted) && !notice.includes("\n") &&
          notice.endsWith(".  The plain explorer runs instead."),
      `a link with ${what} is refused (${JSON.stringify(notice)})`);
    const first = await trace();
    const later = await nextFrame(first.seq);
    const flown = await page.evaluate(`({ seed: Module._web_flight_seed() >>> 0, text: UTF8ToString(Module._web_flight_text()),
      ended: document.body.dataset.ended || "", progress: !document.getElementById("progress-line").hidden })`);
    const lines = flown.text.split("\n").filter((l) => l && !l.startsWith("#"));
    check(later.seq > first.seq && flown.seed !== 1 && !flown.ended && !flown.progress &&
          lines.every((l) => /^ticks \d+$/.test(l)) && !("deep" in first),
      `nothing of a link with ${what} is flown (seed ${flown.seed}, ended "${flown.ended}", progress ${flown.progress}, ` +
      `flight ${JSON.stringify(lines)})`);
  }
  // The view's link opens at that view, the autopilot off, in both start-up frames.
  await page.goto("about:blank");
  await page.goto(flight.view);
  await page.waitFor(`typeof Module !== "undefined" && Module._web_trace_line && UTF8ToString(Module._web_trace_line()).length > 0`,
    { timeoutMs: 30000, what: "the explorer at the view link" });
  const opened = await trace();
  const flown = JSON.parse(flight.trace);
  check(opened.current.join() === flown.current.join() && opened.autopilot_on === 0,
    `the view link opens where it points, the autopilot off (${flight.view}: ${opened.current}, the flight was at ${flown.current})`);
  // A flight from the view: its file starts there too, and replays in the recorder to the same trace.
  await press("Z");
  await press("C");
  await press("Space");
  await settle();
  const fromView = await takeFlight();
  check(/\nview [^\n]+\n/.test(fromView.text), `the flight from the view link records the view:\n${fromView.text}`);
  const fromViewReplayed = replayLastLine(fromView.text, "flight-from-view.txt");
  check(fromViewReplayed === fromView.trace,
    `the flight from the view link replays in quillmere-record to the same trace\n  page:     ${fromView.trace}\n  recorder: ${fromViewReplayed}`);
  // The flight as a link, flown fast by the page itself.
  const link = flight.link + "&run=fast";
  check(link.startsWith(`${server.base}/index.html#seed=${flight.seed}&`), `the page's link (${link.slice(0, 80)}...)`);
  // And a flight file of the explorer's --save-flight, its length its own, flown by the page.
  await page.goto("about:blank");
  await page.goto(link);
  await page.waitFor(`document.body && document.body.dataset.frameDone === "1"`, { timeoutMs: 60000, what: "the link's last frame" });
  const linked = await page.evaluate(`document.getElementById("trace").textContent`);
  check(linked === flight.trace, `the page's flight as a link flies to the same trace\n  link: ${linked}\n  page: ${flight.trace}`);
} finally {
  await browser.close();
  server.close();
}
console.log(`web page input: ${passed} passed, ${failed} failed`);
process.exitCode = failed ? 1 : 0;
