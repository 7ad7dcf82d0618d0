// A headless Chromium driven over the DevTools protocol on a pipe
// (--remote-debugging-pipe): no WebSocket and no package beyond Node itself.
// Used by the web page's tests.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export async function launchBrowser({ width = 960, height = 720 } = {}) {
  const profile = mkdtempSync(join(tmpdir(), "quillmere-chromium-"));
  const chromium = process.env.CHROMIUM || "chromium";
  const child = spawn(chromium, [
    "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
    // Shared memory in /tmp, not /dev/shm, which a container may keep small.
    "--disable-extensions", "--mute-audio", "--disable-dev-shm-usage",
    `--user-data-dir=${profile}`, `--window-size=${width},${height}`,
    "--remote-debugging-pipe", "about:blank",
  ], { stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"], detached: true });
  let stderr = "";
  child.stderr.on("data", (d) => { stderr = (stderr + d).slice(-4000); });
  const toBrowser = child.stdio[3];
  const fromBrowser = child.stdio[4];
  let nextId = 1;
  const waiting = new Map();
  const listeners = [];
  let pending = Buffer.alloc(0);
  fromBrowser.on("data", (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    for (let end = pending.indexOf(0); end >= 0; end = pending.indexOf(0)) {
      const message = JSON.parse(pending.subarray(0, end).toString("utf8"));
      pending = pending.subarray(end + 1);
      if (message.id && waiting.has(message.id)) {
        const { resolve, reject } = waiting.get(message.id);
        waiting.delete(message.id);
        if (message.error) reject(new Error(`${message.error.message} (${JSON.stringify(message.error.data || "")})`));
        else resolve(message.result);
      } else if (message.method) {
        for (const listener of listeners) listener(message);
      }
    }
  });
  // The browser ending on its own in the middle of a test is not a verdict
  // on the page: it is said as such, with the browser's last messages, and
  // the run ends with 75 (EX_TEMPFAIL), which tools/test.sh runs once more.
  let closing = false;
  function browserGone(how) {
    if (closing) return;
    closing = true;
    console.error(`cdp: the browser ended in the middle of the test (${how}); the last of its messages:\n${stderr.trim() || "(none)"}`);
    try { process.kill(-child.pid, "SIGKILL"); } catch (e) { /* gone */ }
    rmSync(profile, { recursive: true, force: true });
    process.exit(75);
  }
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => {
    browserGone(signal ? `signal ${signal}` : `exit code ${code}`);
    resolve();
  }));
  child.on("error", (e) => { for (const { reject } of waiting.values()) reject(e); });
  fromBrowser.on("error", (e) => browserGone(`its pipe: ${e.code || e.message}`));
  toBrowser.on("error", (e) => browserGone(`its pipe: ${e.code || e.message}`));

  function send(method, params = {}, sessionId = undefined) {
    const id = nextId++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    toBrowser.write(JSON.stringify(message) + "\0");
    return new Promise((resolve, reject) => waiting.set(id, { resolve, reject }));
  }

  async function newPage() {
    const { targetId } = await send("Target.createTarget", { url: "about:blank" });
    const { sessionId } = await send("Target.attachToTarget", { targetId, flatten: true });
    const call = (method, params = {}) => send(method, params, sessionId);
    const consoleLines = [];
    // The loaders of the documents the page's main frame has shown, in order.
    const documents = [];
    listeners.push((m) => {
      if (m.sessionId === sessionId && m.method === "Page.frameNavigated" && !m.params.frame.parentId)
        documents.push(m.params.frame.loaderId);
      if (m.sessionId === sessionId && m.method === "Runtime.consoleAPICalled")
        consoleLines.push(m.params.args.map((a) => a.value).join(" "));
      if (m.sessionId === sessionId && m.method === "Runtime.exceptionThrown")
        consoleLines.push("exception: " + JSON.stringify(m.params.exceptionDetails.exception?.description || m.params.exceptionDetails.text));
    });
    await call("Page.enable");
    await call("Runtime.enable");
    // Waits until the main frame shows a document after the first `seen`
    // (with the loader `loaderId`, when given).  Nothing promises that
    // Page.navigate answers only once its document is shown (here it did,
    // idle and loaded), and a page that loads itself again (location.reload)
    // says nothing at all: until the new document is shown, the old one
    // answers evaluate, with its own flags and elements.
    async function documentAfter(seen, loaderId, timeoutMs, what) {
      const until = Date.now() + timeoutMs;
      while (!(loaderId ? documents.indexOf(loaderId, seen) >= 0 : documents.length > seen)) {
        if (Date.now() > until) throw new Error(`timed out waiting for ${what}; console: ${consoleLines.slice(-5).join(" | ")}`);
        await new Promise((r) => setTimeout(r, 20));
      }
    }
    const page = {
      call,
      consoleLines,
      // Opens `url` and returns once its document is the page's; one that
      // differs from the page's address only after the # is the same document.
      async goto(url, { timeoutMs = 60000 } = {}) {
        const seen = documents.length;
        const r = await call("Page.navigate", { url });
        if (r.errorText) throw new Error(`cannot open ${url}: ${r.errorText}`);
        if (r.loaderId) await documentAfter(seen, r.loaderId, timeoutMs, `the document of ${url}`);
      },
      // Runs `action` (an async function) that makes the page load a new
      // document, and returns once that document is the page's.
      async reloadedBy(action, { timeoutMs = 60000, what = "the page's next document" } = {}) {
        const seen = documents.length;
        await action();
        await documentAfter(seen, undefined, timeoutMs, what);
      },
      async evaluate(expression) {
        const r = await call("Runtime.evaluate", { expression, returnByValue: true, awaitPromise: true });
        if (r.exceptionDetails) throw new Error(`in the page: ${r.exceptionDetails.exception?.description || r.exceptionDetails.text}`);
        return r.result.value;
      },
      async waitFor(expression, { timeoutMs = 60000, what = expression } = {}) {
        const until = Date.now() + timeoutMs;
        for (;;) {
          let value;
          try { value = await page.evaluate(expression); } catch (e) { value = undefined; }
          if (value) return value;
          if (Date.now() > until) throw new Error(`timed out waiting for ${what}; console: ${consoleLines.slice(-5).join(" | ")}`);
          await new Promise((r) => setTimeout(r, 50));
        }
      },
      // A key as a person presses it: down and up, with the DOM's code.
      async press(code, key, keyCode) {
        const base = { code, key, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode };
        await call("Input.dispatchKeyEvent", { type: "keyDown", ...base, text: key.length === 1 ? key : undefined });
        await call("Input.dispatchKeyEvent", { type: "keyUp", ...base });
      },
      async click(x, y, button = "left") {
        await call("Input.dispatchMouseEvent", { type: "mouseMoved", x, y });
        await call("Input.dispatchMouseEvent", { type: "mousePressed", x, y, button, clickCount: 1 });
        await call("Input.dispatchMouseEvent", { type: "mouseReleased", x, y, button, clickCount: 1 });
      },
      async screenshot() {
        const { data } = await call("Page.captureScreenshot", { format: "png" });
        return Buffer.from(data, "base64");
      },
    };
    return page;
  }

  async function close() {
    if (closing) return;
    closing = true;
    try { await Promise.race([send("Browser.close"), new Promise((r) => setTimeout(r, 3000))]); } catch (e) { /* gone */ }
    // The browser and its helper processes (its own process group), which
    // would otherwise go on writing into the profile for a while.
    try { process.kill(-child.pid, "SIGKILL"); } catch (e) { child.kill("SIGKILL"); }
    await exited;
    try {
      rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    } catch (e) {
      console.error(`cdp: left the browser profile ${profile} behind (${e.code})`);
    }
  }

  return { newPage, close, stderr: () => stderr };
}
