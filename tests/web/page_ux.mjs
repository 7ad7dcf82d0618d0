// The page as a visitor meets it: a flight link is flown to its end on
// virtual time with its progress shown, then goes on live from exactly the
// recorder's state at that tick; a run=fast link says that its flight has
// ended and offers to fly on; the notice of a bad link can be dismissed and
// goes when the explorer stops; and on a 390 x 844 phone screen (Chromium's
// device emulation, with touch) the picture fits the width and the controls
// are on the screen and work by touch, kept in the flight as their keys.
//
//   node page_ux.mjs PAGE_DIR QUILLMERE_RECORD WORK_DIR
//
// WORK_DIR keeps the recorder's frames and the phone's screenshots
// (phone.png, phone-links.png, and screen-WxH.png of a phone upright, on its
// side and a desktop, with the progress line and with the notice).
import { spawnSync } from "node:child_process";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { launchBrowser } from "./cdp.mjs";
import { serve } from "./static_server.mjs";

const [pageDir, recorder, work] = process.argv.slice(2);
if (!pageDir || !recorder || !work) {
  console.error("usage: node page_ux.mjs PAGE_DIR QUILLMERE_RECORD WORK_DIR");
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
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The recorder's trace of a flight, and the RGB bytes of its last frame.
function record(name, seed, ticks, script) {
  const dir = join(work, name);
  mkdirSync(dir);
  writeFileSync(join(dir, "script.txt"), script);
  const run = spawnSync(recorder, ["--seed", String(seed), "--ticks", String(ticks), "--script", join(dir, "script.txt"),
    "--trace", join(dir, "trace.jsonl"), "--png", join(dir, "frames")], { encoding: "utf8" });
  if (run.status !== 0) throw new Error(`quillmere-record exited ${run.status}: ${run.stderr}`);
  const last = readFileSync(join(dir, "trace.jsonl"), "utf8").trim().split("\n").pop();
  const png = join(dir, "frames", `frame-${String(JSON.parse(last).seq).padStart(6, "0")}.png`);
  const rgb = spawnSync("convert", [png, "-depth", "8", "rgb:-"], { maxBuffer: 1 << 24 }).stdout;
  return { last, rgb };
}
// The recorder's last trace line of a flight file the page wrote.
function replayLastLine(text, name) {
  const file = join(work, name);
  writeFileSync(file, text);
  const seed = text.split("\n")[0].replace(/^.* --seed (\d+) .*$/, "$1");
  const run = spawnSync(recorder, ["--seed", seed, "--script", file, "--trace", "-"], { encoding: "utf8", maxBuffer: 1 << 26 });
  return run.status === 0 ? run.stdout.trim().split("\n").pop() : `exit ${run.status}: ${run.stderr}`;
}

const server = await serve(pageDir);
const browser = await launchBrowser({ width: 960, height: 720 });
try {
  const page = await browser.newPage();
  const traceOf = (p) => async () => JSON.parse(await p.evaluate(`UTF8ToString(Module._web_trace_line())`) || "{}");
  const trace = traceOf(page);
  const started = (p, what) => p.waitFor(`typeof Module !== "undefined" && Module._web_trace_line && UTF8ToString(Module._web_trace_line()).length > 0`,
    { timeoutMs: 30000, what });
  const nextFrameOf = (p) => async (after) => {
    await p.waitFor(`(() => { try { return JSON.parse(UTF8ToString(Module._web_trace_line())).seq > ${after}; } catch (e) { return false; } })()`,
      { timeoutMs: 10000, what: `a frame after seq ${after}` });
    return traceOf(p)();
  };
  const nextFrame = nextFrameOf(page);
  const settle = async () => { const t = await trace(); return nextFrame((await nextFrame(t.seq)).seq); };
  const shown = (p, id) => p.evaluate(`!document.getElementById(${JSON.stringify(id)}).hidden`);
  const open = async (fragment) => {
    await page.goto("about:blank");
    await page.goto(`${server.base}/index.html#${fragment}`);
  };

  // --- a flight link: flown to its end with its progress, then live -------
  const seed = 5, ticks = 600;
  const script = "100 key C\n200 key F\n300 key T\n400 key F\n500 key Space\n550 key Z\n";
  const recorded = record("flight-link", seed, ticks, script);
  const t0 = Date.now();
  await open(`seed=${seed}&ticks=${ticks}&script=${encodeURIComponent(script)}`);
  // The progress, looked at while the page flies (it answers between
  // frames); a key pressed meanwhile is not taken, or the frames would differ.
  const samples = [];
  let pressed = false;
  for (const until = Date.now() + 120000; Date.now() < until;) {
    let s;
    try {
      s = await page.evaluate(`({ done: document.body.dataset.frameDone === "1",
        shown: !document.getElementById("progress-line").hidden,
        value: document.getElementById("progress").value, max: document.getElementById("progress").max,
        label: document.getElementById("progress-label").textContent })`);
    } catch (e) { await sleep(30); continue; }
    if (s.done) break;
    if (s.shown) samples.push(s);
    if (s.shown && !pressed) {
      await page.press("KeyC", "c", 67);
      await page.evaluate(`document.getElementById("colours").click()`);
      pressed = true;
    }
    await sleep(30);
  }
  const caughtUp = (Date.now() - t0) / 1000;
  check(await page.evaluate(`document.body.dataset.frameDone === "1"`), "the flight link reaches its end");
  const moving = samples.filter((s) => s.value > 0 && s.value < ticks && s.max === ticks);
  check(moving.length > 0 && samples.every((s, i) => i === 0 || s.value >= samples[i - 1].value),
    `the progress bar counts the link's ticks (${samples.map((s) => s.value).join(" ")})`);
  check(moving.length === 0 || new RegExp(`tick ${moving[0].value} of ${ticks}\\b`).test(moving[0].label),
    `the progress says ticks done and ticks in all (${moving[0]?.label})`);
  check(!(await shown(page, "progress-line")), "the progress bar goes at the flight's end");
  const pageLast = await page.evaluate(`document.getElementById("trace").textContent`);
  const pixels = Buffer.from(await page.evaluate(`document.getElementById("pixels").textContent`), "base64");
  check(pressed, "the test pressed C while the link's flight was flown");
  check(pageLast === recorded.last, `at the link's end the page is at the recorder's last frame\n  page:     ${pageLast}\n  recorder: ${recorded.last}`);
  check(pixels.equals(recorded.rgb), "at the link's end the canvas is the recorder's last frame");
  check(!(await shown(page, "ended")) && !(await shown(page, "notice")), "a flight link without run=fast says nothing at its end");
  // Live now: the timer at its period (120 ms and the frame), not a frame
  // as soon as the last is done.
  const liveFrom = await trace();
  await sleep(1500);
  const liveTo = await trace();
  const frames = liveTo.seq - liveFrom.seq;
  check(frames >= 1 && frames <= 1500 / 120 + 1, `live after the flight, ${frames} frames in 1.5 s`);
  // The keys work, and the flight goes on from the link's: the recorder
  // flies the page's flight, the link's and the key after it, to the same frame.
  const scheme = liveTo.colour_scheme;
  await page.press("KeyC", "c", 67);
  let t = await settle();
  check(t.colour_scheme === (scheme + 1) % 6, `a key works after the flight (colour scheme ${scheme} -> ${t.colour_scheme})`);
  for (t = await trace(); t.cause !== "tick"; t = await nextFrame(t.seq));
  const flight = await page.evaluate(`({ trace: UTF8ToString(Module._web_trace_line()), text: UTF8ToString(Module._web_flight_text()) })`);
  const replayed = replayLastLine(flight.text, "flight-link-and-after.txt");
  check(replayed === flight.trace, `the link's flight and the key after it replay to the page's frame\n  page:     ${flight.trace}\n  recorder: ${replayed}`);
  console.log(`flight link of ${ticks} ticks flown and live in ${caughtUp.toFixed(1)} s`);

  // --- a long link: the page answers while it flies, Stop or Esc ends it ---
  // Thousands of inputs at one tick: the page looks at the browser between
  // them, its progress counts them, and a stop goes live where the flight is;
  // what the page keeps is what it flew, so the recorder replays it.
  const many = "10 key Space\n" + "20 key C\n".repeat(20000);
  for (const how of ["the Stop button", "Esc"]) {
    await open(`seed=${seed}&ticks=40&script=${encodeURIComponent(many)}`);
    await page.waitFor(`!document.getElementById("progress-line").hidden &&
      / input [1-9][0-9]* of 20001;/.test(document.getElementById("progress-label").textContent)`,
      { timeoutMs: 30000, what: `the progress of the inputs at one tick (${how})` });
    const labels = [];
    let slowest = 0;
    for (let i = 0; i < 6; ++i) {
      const asked = Date.now();
      labels.push(await page.evaluate(`document.getElementById("progress-label").textContent`));
      slowest = Math.max(slowest, Date.now() - asked);
      await sleep(100);
    }
    const counts = labels.map((l) => Number((/ input (\d+) of /.exec(l) || [0, -1])[1]));
    check(counts.every((c, i) => c >= 0 && (i === 0 || c >= counts[i - 1])) && counts[counts.length - 1] > counts[0],
      `the progress counts the inputs of one tick (${how}: ${counts.join(" ")})`);
    check(slowest < 400, `the page answers within 400 ms while it flies the inputs (${how}: ${slowest} ms)`);
    const stopAt = Date.now();
    if (how === "Esc") await page.press("Escape", "Escape", 27);
    else await page.evaluate(`document.getElementById("stop-flight").click()`);
    await page.waitFor(`document.getElementById("progress-line").hidden && !document.getElementById("notice").hidden`,
      { timeoutMs: 5000, what: `the flight's end after ${how}` });
    const stopTook = Date.now() - stopAt;
    check(stopTook < 1000, `${how} ends the link's flight within a second (${stopTook} ms)`);
    const said = await page.evaluate(`document.getElementById("notice").textContent`);
    check(/^Stopped at tick \d+ of 40: the rest of the link's flight is not flown, and the explorer goes on live from here\.$/.test(said),
      `the page says in one line that ${how} stopped the flight (${said})`);
    const from = await trace();
    const on = await nextFrame(from.seq);
    check(on.seq > from.seq && await page.evaluate(`!document.getElementById("colours").disabled`),
      `after ${how} the explorer flies on live and takes the keys`);
    if (how === "Esc") continue;
    for (t = await trace(); t.cause !== "tick"; t = await nextFrame(t.seq));
    const kept = await page.evaluate(`({ trace: UTF8ToString(Module._web_trace_line()), text: UTF8ToString(Module._web_flight_text()) })`);
    const flownInputs = kept.text.split("\n").filter((l) => /^\d+ key /.test(l)).length;
    check(flownInputs > 1 && flownInputs < 20001, `the page keeps the inputs it flew before the stop (${flownInputs} of 20001)`);
    const again = replayLastLine(kept.text, "stopped-flight.txt");
    check(again === kept.trace, `the stopped flight replays to the page's frame\n  page:     ${kept.trace}\n  recorder: ${again}`);
  }

  // --- run=fast: it stops at the flight's end, and says so ----------------
  await open(`seed=${seed}&ticks=40&run=fast`);
  await page.waitFor(`document.body && document.body.dataset.ended === "1"`, { timeoutMs: 60000, what: "the run=fast flight's end" });
  const ended = await page.evaluate(`document.getElementById("ended-text").textContent`);
  check(await shown(page, "ended") && /^The flight has ended at tick 40\b/.test(ended), `the page says the run=fast flight has ended (${ended})`);
  const stoppedAt = await page.evaluate(`UTF8ToString(Module._web_trace_line())`);
  await page.press("KeyC", "c", 67);
  await sleep(300);
  check(await page.evaluate(`UTF8ToString(Module._web_trace_line())`) === stoppedAt, "after run=fast's end the keys change nothing");
  // Fly on: the same link without run=fast, flown to its end, then live.
  // The page loads itself again for it; the old document, whose flight was
  // done too, must be gone before the new one is looked at.
  await page.reloadedBy(() => page.evaluate(`document.getElementById("fly-on").click()`), { what: "the page after Fly on" });
  await page.waitFor(`document.body && document.body.dataset.frameDone === "1"`,
    { timeoutMs: 60000, what: "the flight flown again without run=fast" });
  check(!(await page.evaluate(`location.hash`)).includes("run=fast"), "Fly on opens the link without run=fast");
  check(await page.evaluate(`document.getElementById("trace").textContent`) === stoppedAt,
    "Fly on flies the same flight to the same frame");
  t = await nextFrame(JSON.parse(stoppedAt).seq);
  check(t.seq > JSON.parse(stoppedAt).seq && !(await shown(page, "ended")), "after Fly on the explorer flies on live");

  // --- the notice: dismissed by its button, gone at Q ---------------------
  await open("seed=5&exec=1");
  await started(page, "the explorer after a bad link");
  check(await shown(page, "notice") && await shown(page, "notice-line"), "a bad link shows a notice");
  await page.evaluate(`document.getElementById("notice-close").click()`);
  check(!(await shown(page, "notice")) && !(await shown(page, "notice-line")), "the notice's close button dismisses it");
  t = await trace();
  check((await nextFrame(t.seq)).seq > t.seq, "the explorer runs on after the notice is dismissed");
  await open("seed=5&exec=1");
  await started(page, "the explorer after a bad link");
  await page.press("KeyQ", "q", 81);
  await page.waitFor(`document.body.dataset.stopped === "1"`, { timeoutMs: 5000, what: "the stop after Q" });
  check(!(await shown(page, "notice-line")) && await shown(page, "stopped"), "Q takes the notice away with the explorer");

  // --- a phone: 390 x 844 CSS pixels, 3 real pixels each, touch -----------
  const phone = await browser.newPage();
  await phone.call("Emulation.setDeviceMetricsOverride", { width: 390, height: 844, deviceScaleFactor: 3, mobile: true });
  await phone.call("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 5 });
  await phone.goto(`${server.base}/index.html#seed=5`);
  await started(phone, "the explorer on the phone");
  const phoneTrace = traceOf(phone);
  const phoneNext = nextFrameOf(phone);
  const phoneSettle = async () => { const f = await phoneTrace(); return phoneNext((await phoneNext(f.seq)).seq); };
  const rect = (selector) => phone.evaluate(`(() => { const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height }; })()`);
  const screen = await phone.evaluate(`[innerWidth, innerHeight]`);
  check(screen[0] === 390 && screen[1] === 844, `the phone's screen is 390 x 844 (${screen})`);
  const picture = await rect("#picture");
  check(picture.left >= 0 && picture.right <= 390 && picture.width >= 300, `the picture fits the phone's width (${JSON.stringify(picture)})`);
  const buttons = await phone.evaluate(`Array.from(document.querySelectorAll("#bar button")).filter((b) => !b.hidden).map((b) => {
    const r = b.getBoundingClientRect(); return { id: b.id, left: r.left, top: r.top, right: r.right, bottom: r.bottom, height: r.height }; })`);
  for (const b of buttons)
    check(b.left >= 0 && b.right <= 390 && b.top >= 0 && b.bottom <= 844 && b.height >= 40,
      `the ${b.id} button is on the phone's screen and a finger's size (${JSON.stringify(b)})`);
  writeFileSync(join(work, "phone.png"), await phone.screenshot());
  // A tap as a finger gives it: a touch on the button's middle, and off.
  const tap = async (id) => {
    const r = await rect("#" + id);
    const x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    await phone.call("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [{ x, y }] });
    await phone.call("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
  };
  let p = await phoneSettle();
  for (const [id, field, want] of [["autopilot", "autopilot_on", (v) => v === 0], ["colours", "colour_scheme", (v) => v === 1],
                                   ["julia", "julia_mode", (v) => v === 1], ["home", "autopilot_on", (v) => v === 1]]) {
    const before = p[field];
    await tap(id);
    p = await phoneSettle();
    check(want(p[field]), `a tap on ${id} sets ${field} (${before} -> ${p[field]})`);
    const pressed = await phone.evaluate(`[document.getElementById("autopilot").getAttribute("aria-pressed"),
      document.getElementById("julia").getAttribute("aria-pressed")].join()`);
    check(pressed === `${p.autopilot_on === 1},${p.julia_mode === 1}`,
      `after the tap on ${id} the Autopilot and Julia buttons show their switches (${pressed})`);
  }
  const text = await phone.evaluate(`UTF8ToString(Module._web_flight_text())`);
  const inputs = text.split("\n").filter((l) => /^\d+ /.test(l)).map((l) => l.replace(/^\d+ /, ""));
  check(inputs.join() === "key Space,key C,key F,key Esc", `the taps are kept in the flight as their keys (${inputs})`);
  await tap("copy-link");
  await phone.waitFor(`document.getElementById("share").open`, { timeoutMs: 5000, what: "the links dialog on the phone" });
  const dialog = await rect("#share");
  check(dialog.left >= 0 && dialog.right <= 390, `the links dialog fits the phone's width (${JSON.stringify(dialog)})`);
  writeFileSync(join(work, "phone-links.png"), await phone.screenshot());
  await phone.evaluate(`document.getElementById("share").close()`);
  await tap("fullscreen");
  await phone.waitFor(`document.fullscreenElement !== null`, { timeoutMs: 5000, what: "the full screen after a tap" });
  p = await phoneSettle();
  check(p.julia_mode === 1, "the full screen button leaves the Julia key alone");

  // --- nothing on the picture: a phone upright and on its side, a desktop ---
  // While a long link is flown (its progress line at the top) and after its
  // Stop (the notice there), the picture is on the screen and neither the bar
  // nor a line at the top lies on it.  Screenshots: screen-WxH.png.
  for (const [width, height, scale, mobile] of [[390, 844, 3, true], [844, 390, 3, true], [1280, 800, 1, false]]) {
    const screenPage = await browser.newPage();
    await screenPage.call("Emulation.setDeviceMetricsOverride", { width, height, deviceScaleFactor: scale, mobile });
    if (mobile) await screenPage.call("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 5 });
    await screenPage.goto(`${server.base}/index.html#seed=${seed}&ticks=40&script=${encodeURIComponent(many)}`);
    const boxes = () => screenPage.evaluate(`(() => {
      const box = (e) => { const r = e.getBoundingClientRect(); return { id: e.id, left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
      return { picture: box(document.getElementById("picture")),
               others: Array.from(document.querySelectorAll("#top .line, #bar button")).filter((e) => !e.hidden).map(box) };
    })()`);
    const uncovered = (when) => async () => {
      const { picture, others } = await boxes();
      check(picture.left >= 0 && picture.top >= 0 && picture.right <= width && picture.bottom <= height && picture.right - picture.left >= 200,
        `on ${width} x ${height} the picture is on the screen ${when} (${JSON.stringify(picture)})`);
      const over = others.filter((o) => o.left < picture.right && o.right > picture.left && o.top < picture.bottom && o.bottom > picture.top);
      check(over.length === 0, `on ${width} x ${height} nothing lies on the picture ${when} (${JSON.stringify(over)})`);
    };
    await screenPage.waitFor(`!document.getElementById("progress-line").hidden`, { timeoutMs: 30000, what: `the progress on ${width} x ${height}` });
    await sleep(100);
    await uncovered("while a link is flown")();
    writeFileSync(join(work, `screen-${width}x${height}.png`), await screenPage.screenshot());
    await screenPage.evaluate(`document.getElementById("stop-flight").click()`);
    await screenPage.waitFor(`document.getElementById("progress-line").hidden && !document.getElementById("notice").hidden`,
      { timeoutMs: 5000, what: `the stop on ${width} x ${height}` });
    await sleep(100);
    await uncovered("with the notice")();
    writeFileSync(join(work, `screen-${width}x${height}-notice.png`), await screenPage.screenshot());
    await screenPage.goto("about:blank");
  }
} finally {
  await browser.close();
  server.close();
}
console.log(`web page ux: ${passed} passed, ${failed} failed`);
process.exitCode = failed ? 1 : 0;
