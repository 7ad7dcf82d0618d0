// The page around the explorer: the canvas and its letterbox, the keys and
// buttons as the explorer's virtual-key codes and picture pixels, the
// controls bar, the coordinates dialog, the notice and the progress of a
// link's flight, and the flight as a link or a file.  The explorer
// itself (quillmere.js and quillmere.wasm, built from the C++ sources) calls
// quillmerePage.* and is called through Module._web_*.
//
// [SECTION] canvas: the canvas and its letterbox
// [SECTION] keys: the keys as Win32 virtual-key codes
// [SECTION] pointer: clicks, the middle button's drag, the wheel, touches
// [SECTION] bar: the bar's key buttons, full screen, the flight's links and file, the keys dialog
// [SECTION] notices: the notice line, fly on, the canvas's size
// [SECTION] calls: what the explorer calls (quillmerePage.*)
// [SECTION] module: Emscripten's Module and the threaded build's loading
"use strict";

const quillmerePage = (() => {
  // --- [SECTION] canvas --------------------------------------------------------

  const canvas = document.getElementById("picture");
  const context = canvas.getContext("2d", { alpha: false });
  let image = context.createImageData(320, 240);
  const box = document.getElementById("box");
  const keysDialog = document.getElementById("keys");
  const shareDialog = document.getElementById("share");
  let inputEnabled = false;
  let running = true;
  let firstShown = 0, shown = 0;  // when the first frame was shown, and how many since

  // A whole scale factor in real pixels, the rest of the stage black.  The
  // stage is the window less the lines at the top and the bar, so that
  // neither lies on the picture; it is fitted again when they come or go.
  const stage = document.getElementById("stage");
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const room = stage.getBoundingClientRect();
    const scale = Math.max(1, Math.floor(Math.min(room.width * ratio / 320, room.height * ratio / 240)));
    canvas.style.width = (320 * scale / ratio) + "px";
    canvas.style.height = (240 * scale / ratio) + "px";
  }
  addEventListener("resize", fit);
  if (typeof ResizeObserver === "function") new ResizeObserver(fit).observe(stage);
  fit();

  // --- [SECTION] keys ----------------------------------------------------------

  // Win32 virtual-key codes by KeyboardEvent.code.  The keypad gives the
  // digit codes with NumLock on, the navigation keys' codes with it off.
  const codes = {
    Backspace: 8, Tab: 9, Enter: 13, NumpadEnter: 13, ShiftLeft: 16, ShiftRight: 16, ControlLeft: 17,
    ControlRight: 17, AltLeft: 18, AltRight: 18, Pause: 19, CapsLock: 20, Escape: 27, Space: 32,
    PageUp: 33, PageDown: 34, End: 35, Home: 36, ArrowLeft: 37, ArrowUp: 38, ArrowRight: 39, ArrowDown: 40,
    PrintScreen: 44, Insert: 45, Delete: 46, MetaLeft: 91, MetaRight: 92, ContextMenu: 93,
    NumpadMultiply: 106, NumpadAdd: 107, NumpadSubtract: 109, NumpadDivide: 111, NumLock: 144,
    ScrollLock: 145, Semicolon: 186, Equal: 187, Comma: 188, Minus: 189, Period: 190, Slash: 191,
    Backquote: 192, BracketLeft: 219, Backslash: 220, BracketRight: 221, Quote: 222,
  };
  const keypadWithoutNumLock = [45, 35, 40, 34, 37, 12, 39, 36, 38, 33];  // 0 .. 9

  function virtualKey(e) {
    const code = e.code || "";
    let m;
    if ((m = /^Key([A-Z])$/.exec(code))) return m[1].charCodeAt(0);
    if ((m = /^Digit([0-9])$/.exec(code))) return 48 + Number(m[1]);
    if ((m = /^F([0-9]+)$/.exec(code)) && Number(m[1]) >= 1 && Number(m[1]) <= 12) return 111 + Number(m[1]);
    const numLock = e.getModifierState && e.getModifierState("NumLock");
    if ((m = /^Numpad([0-9])$/.exec(code))) return numLock ? 96 + Number(m[1]) : keypadWithoutNumLock[Number(m[1])];
    if (code === "NumpadDecimal") return numLock ? 110 : 46;
    return codes[code] || 0;
  }

  function dialogOpen() { return box.open || keysDialog.open || shareDialog.open; }

  // While a link's flight is flown, Esc (as the Stop button) ends it where it is.
  function stopFlight() {
    if (!document.getElementById("progress-line").hidden && Module._web_stop_flight) Module._web_stop_flight();
  }
  document.getElementById("stop-flight").addEventListener("click", (e) => { e.currentTarget.blur(); stopFlight(); });

  addEventListener("keydown", (e) => {
    if (!inputEnabled && e.code === "Escape" && !dialogOpen()) {
      e.preventDefault();
      stopFlight();
      return;
    }
    if (!inputEnabled || dialogOpen() || e.target instanceof HTMLButtonElement) return;
    const code = virtualKey(e);
    if (!code) return;
    // The browser keeps its own shortcuts (Ctrl+L, F5, F12 ...).
    if (!e.ctrlKey && !e.metaKey && !(code >= 112 && code <= 123)) e.preventDefault();
    if (e.ctrlKey || e.metaKey) return;
    Module._web_key_down(code, e.altKey ? 1 : 0);
  });

  // --- [SECTION] pointer -------------------------------------------------------

  // A place on the page in picture pixels, fractions kept, also off the canvas.
  function picturePoint(clientX, clientY) {
    const r = canvas.getBoundingClientRect();
    return [(clientX - r.left) * 320 / r.width, (clientY - r.top) * 240 / r.height];
  }

  canvas.addEventListener("mousedown", (e) => {
    if (!inputEnabled || dialogOpen() || e.button > 2) return;
    e.preventDefault();  // the middle button's autoscroll too
    const [x, y] = picturePoint(e.clientX, e.clientY);
    if (e.button === 1) Module._web_middle_button(1, x, y);
    else Module._web_mouse_down(Math.floor(x), Math.floor(y), e.button);
  });
  canvas.addEventListener("contextmenu", (e) => e.preventDefault());

  // The middle button's drag goes on over the whole page, and ends wherever
  // the button comes up.
  addEventListener("mousemove", (e) => {
    if (!(e.buttons & 4) || !inputEnabled) return;
    const [x, y] = picturePoint(e.clientX, e.clientY);
    Module._web_pointer_move(x, y);
  });
  addEventListener("mouseup", (e) => { if (e.button === 1 && Module._web_middle_button) Module._web_middle_button(0, 0, 0); });

  // The wheel over the canvas zooms the picture, never the page; a notch is
  // 100 pixels of deltaY (3 lines, 1 page), and a touchpad's small scrolls add up.
  canvas.addEventListener("wheel", (e) => {
    e.preventDefault();
    if (!inputEnabled || dialogOpen()) return;
    const perNotch = e.deltaMode === 1 ? 3 : e.deltaMode === 2 ? 1 : 100;
    Module._web_wheel(-e.deltaY / perNotch);
  }, { passive: false });

  // Touches: a tap as a click, two fingers drag and pinch the picture, and
  // the browser neither scrolls nor zooms the page for them.
  canvas.style.touchAction = "none";
  for (const [type, what] of [["touchstart", 0], ["touchmove", 1], ["touchend", 2], ["touchcancel", 3]]) {
    canvas.addEventListener(type, (e) => {
      e.preventDefault();  // no mouse events made up from the touch, no page zoom
      if (!inputEnabled || dialogOpen()) return;
      // The fingers of one event move together: all of them, then the gesture.
      for (const t of e.changedTouches) {
        const [x, y] = picturePoint(t.clientX, t.clientY);
        Module._web_finger(what, t.identifier, x, y);
      }
      if (what === 1) Module._web_fingers_moved();
    }, { passive: false });
  }

  box.addEventListener("close", () => { if (running) Module._web_box_closed(); });

  // --- [SECTION] bar -----------------------------------------------------------

  // The bar's key buttons press the explorer's keys, so that the flight
  // keeps them as those keys; for a finger as for a mouse.
  const keyButtons = Array.from(document.querySelectorAll("#bar button.key"));
  for (const button of keyButtons) {
    button.disabled = true;
    button.addEventListener("click", (e) => {
      e.currentTarget.blur();
      if (inputEnabled && !dialogOpen()) Module._web_key_down(Number(button.dataset.key), 0);
    });
  }

  // The browser's full screen, for the whole page; F stays the Julia key.
  const fullscreen = document.getElementById("fullscreen");
  fullscreen.hidden = !document.fullscreenEnabled;
  fullscreen.addEventListener("click", async (e) => {
    e.currentTarget.blur();
    try {
      if (document.fullscreenElement) await document.exitFullscreen();
      else await document.documentElement.requestFullscreen();
    } catch (err) {
      notice("The browser refused the full screen (" + err.message + ").");
    }
  });
  document.addEventListener("fullscreenchange", () => {
    fullscreen.textContent = document.fullscreenElement ? "Leave full screen" : "Full screen";
    fit();
  });

  function flightText() { return UTF8ToString(Module._web_flight_text()); }

  function flightLink() {
    // The flight file carries its length; the link says it too, for a reader.
    const seed = Module._web_flight_seed() >>> 0;
    return location.origin + location.pathname + "#seed=" + seed + "&ticks=" + Module._web_flight_length() +
      "&script=" + encodeURIComponent(flightText());
  }

  // The view shown now, the autopilot off: the flight's link starts where
  // the flight started, this one where the user is; in deep mode as a
  // location (at=, every digit the view needs) with the flight's deep limit,
  // so that it opens there and flies on deep.
  function viewLink() {
    const limit = UTF8ToString(Module._web_deep_limit());
    const at = UTF8ToString(Module._web_view_location());
    return location.origin + location.pathname + "#" + (limit ? "deep=" + encodeURIComponent(limit) + "&" : "") +
      (at ? "at=" + encodeURIComponent(at) : "view=" + encodeURIComponent(UTF8ToString(Module._web_view_text())));
  }

  // Copy link offers both, each in a field of its own with its copy button.
  document.getElementById("copy-link").addEventListener("click", (e) => {
    e.currentTarget.blur();
    document.getElementById("flight-link").value = flightLink();
    document.getElementById("view-link").value = viewLink();
    shareDialog.showModal();
  });

  for (const [button, field, what] of [["copy-flight-link", "flight-link", "this flight"],
                                       ["copy-view-link", "view-link", "this view"]]) {
    document.getElementById(button).addEventListener("click", async () => {
      const link = document.getElementById(field).value;
      try {
        await navigator.clipboard.writeText(link);
        shareDialog.close();
        notice("The link to " + what + " is on the clipboard.");
      } catch (err) {
        document.getElementById(field).select();  // for Ctrl+C, where the page may not write the clipboard
      }
    });
  }

  document.getElementById("save-flight").addEventListener("click", (e) => {
    e.currentTarget.blur();
    const a = document.createElement("a");
    a.href = URL.createObjectURL(new Blob([flightText()], { type: "text/plain" }));
    a.download = "quillmere-flight.txt";
    a.click();
    URL.revokeObjectURL(a.href);
  });

  // The Keys dialog also says which build runs, and on how many threads.
  function buildLine() {
    const threads = quillmereThreadsRunning();
    if (document.body.dataset.build !== "threads") return "This page runs its one-thread build: every frame on one thread.";
    const by = document.body.dataset.isolation === "service worker" ? "its service worker" : "its server's headers";
    return "This page runs its threaded build, on " + threads + " thread" + (threads === 1 ? "" : "s") +
      " (cross-origin isolated by " + by + "; a link's threads=N sets how many).";
  }
  document.getElementById("show-keys").addEventListener("click", (e) => {
    e.currentTarget.blur();
    document.getElementById("build-line").textContent = buildLine();
    keysDialog.showModal();
  });

  document.getElementById("restart").addEventListener("click", () => location.reload());
  addEventListener("hashchange", () => location.reload());

  // --- [SECTION] notices -------------------------------------------------------

  // One line at the top, until its close button or the explorer's stop.
  function notice(text) {
    const p = document.getElementById("notice");
    p.textContent = text;
    p.hidden = false;
    document.getElementById("notice-line").hidden = false;
  }
  function dismissNotice() {
    document.getElementById("notice").hidden = true;
    document.getElementById("notice-line").hidden = true;
  }
  document.getElementById("notice-close").addEventListener("click", dismissNotice);

  // The same link without run=fast: flown to its end, then on live.
  document.getElementById("fly-on").addEventListener("click", () => {
    location.hash = "#" + location.hash.replace(/^#/, "").split("&").filter((f) => f !== "run=fast").join("&");
  });

  // The canvas holds the picture at its own size: 320 x 240, or the detail
  // picture's; its place on the page stays the same.
  function sizeCanvas(width, height) {
    if (canvas.width === width && canvas.height === height) return;
    canvas.width = width;
    canvas.height = height;
    image = context.createImageData(width, height);
  }

  // Rows of pixels from the module's memory (4 bytes each: blue, green, red
  // and one unused) into the canvas's image (red, green, blue, opaque).  A
  // pixel at a time as one 32-bit word where the memory and the rows allow
  // it (words in the machine's order, little-endian as WebAssembly's memory
  // is, and the rows on whole words), else byte by byte: the same bytes.
  const littleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
  let words = null, wordsOf = null;
  function copyPixels(heap, pixels, pitch, width, height) {
    const out = image.data;
    if (littleEndian && pixels % 4 === 0 && pitch % 4 === 0 && heap.byteOffset === 0) {
      if (wordsOf !== heap.buffer) {
        wordsOf = heap.buffer;
        words = new Uint32Array(heap.buffer, 0, heap.buffer.byteLength >> 2);
      }
      const outWords = new Uint32Array(out.buffer, out.byteOffset, width * height);
      for (let y = 0; y < height; ++y) {
        for (let p = (pixels + y * pitch) >> 2, q = y * width, end = q + width; q < end; ++p, ++q) {
          const v = words[p];
          outWords[q] = ((v >>> 16) & 0xff) | (v & 0xff00) | ((v & 0xff) << 16) | 0xff000000;
        }
      }
      return;
    }
    for (let y = 0; y < height; ++y) {
      let p = pixels + y * pitch, q = y * width * 4;
      for (let x = 0; x < width; ++x, p += 4, q += 4) {
        out[q] = heap[p + 2];
        out[q + 1] = heap[p + 1];
        out[q + 2] = heap[p];
        out[q + 3] = 255;
      }
    }
  }

  // --- [SECTION] calls ---------------------------------------------------------

  return {
    // The window's real pixels, for the detail picture's K.
    outputSize() {
      const ratio = window.devicePixelRatio || 1;
      return [Math.floor(innerWidth * ratio), Math.floor(innerHeight * ratio)];
    },
    // The detail picture: width x height pixels of 4 bytes, byte 0 blue, 1 green, 2 red.
    showDetail(heap, pixels, width, height) {
      if (shown++ === 0) firstShown = performance.now();
      sizeCanvas(width, height);
      copyPixels(heap, pixels, 4 * width, width, height);
      context.putImageData(image, 0, 0);
    },
    // The screen memory: 240 rows of `pitch` bytes, byte 0 blue, 1 green, 2 red.
    showPixels(heap, pixels, pitch) {
      if (shown++ === 0) firstShown = performance.now();
      sizeCanvas(320, 240);
      copyPixels(heap, pixels, pitch, 320, 240);
      context.putImageData(image, 0, 0);
    },
    openBox(text, caption, warning) {
      document.getElementById("box-caption").textContent = (warning ? "\u26a0 " : "") + caption;
      document.getElementById("box-text").textContent = text;
      box.showModal();
    },
    // Whether the autopilot flies and the Julia image is shown, on their buttons.
    switches(autopilot, julia) {
      document.getElementById("autopilot").setAttribute("aria-pressed", String(autopilot));
      document.getElementById("julia").setAttribute("aria-pressed", String(julia));
    },
    setInputEnabled(enabled) {
      inputEnabled = enabled;
      for (const button of keyButtons) button.disabled = !enabled;
    },
    notice,
    flightLink,
    viewLink,
    // A frame the link asked for has been shown: its trace line, and the
    // canvas as RGB bytes, for whoever checks the page.
    frameDone(traceLine) {
      const trace = document.getElementById("trace");
      trace.textContent = traceLine;
      const rgba = context.getImageData(0, 0, canvas.width, canvas.height).data;
      const rgb = new Uint8Array(canvas.width * canvas.height * 3);
      for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) {
        rgb[j] = rgba[i]; rgb[j + 1] = rgba[i + 1]; rgb[j + 2] = rgba[i + 2];
      }
      let binary = "";
      for (let i = 0; i < rgb.length; i += 0x8000) binary += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
      document.getElementById("pixels").textContent = btoa(binary);
      // The time from the first frame to this one, a frame: for the page's figures in docs/browser.md.
      document.body.dataset.msPerFrame = shown > 1 ? ((performance.now() - firstShown) / (shown - 1)).toFixed(2) : "";
      document.body.dataset.frameDone = "1";
    },
    // A link's flight flown on virtual time: `done` of `total` ticks; gone
    // once it is done.
    progress(done, total, inputsDone, inputs) {
      const line = document.getElementById("progress-line");
      if (done >= total) {
        line.hidden = true;
        return;
      }
      const bar = document.getElementById("progress");
      bar.max = total;
      bar.value = done;
      document.getElementById("progress-label").textContent = "Flying the link's flight: tick " + done + " of " + total +
        (inputs > 0 ? ", input " + inputsDone + " of " + inputs : "") + "; Stop or Esc ends it here and goes live";
      line.hidden = false;
    },
    // A run=fast flight has stopped after its last tick, which stays on the canvas.
    flightEnded(ticks) {
      running = false;
      document.getElementById("ended-text").textContent =
        "The flight has ended at tick " + ticks + ", where run=fast stops it: the keys do nothing now.";
      document.getElementById("ended").hidden = false;
      document.body.dataset.ended = "1";
    },
    stopped() {
      running = false;
      this.setInputEnabled(false);
      dismissNotice();
      document.getElementById("progress-line").hidden = true;
      document.getElementById("stopped").hidden = false;
      document.body.dataset.stopped = "1";
    },
  };
})();

// --- [SECTION] module ----------------------------------------------------------

var Module = {
  print: (text) => console.log(text),
  printErr: (text) => console.warn(text),
};

// Which build of the explorer runs.  Where the page is cross-origin
// isolated (its server sends Cross-Origin-Opener-Policy: same-origin and
// Cross-Origin-Embedder-Policy: require-corp), it may share its memory with
// workers and loads the threaded build, quillmere-threads.js, on the link's
// threads=N or on the machine's cores, at most 8; anywhere else the
// one-thread build, quillmere.js.  Where the page is not isolated but may
// run a service worker (https, or this machine), it registers its own,
// isolate.js, which adds those headers, and loads again under it once; that
// is tried once a session, and when it fails or takes more than a few
// seconds the one-thread build runs.  The body's data-build says which
// build, data-isolation by what ("headers", "service worker" or "none"), and
// quillmereThreadsRunning() how many threads build the frames now.
const quillmereBuild = (() => {
  const threaded = self.crossOriginIsolated === true;
  const asked = /(?:^#|&)threads=([0-9]+)(?:&|$)/.exec(location.hash);
  const askedThreads = asked ? Number(asked[1]) : 0;
  const threads = !threaded ? 1 : askedThreads >= 1 && askedThreads <= 16 ? askedThreads
    : Math.max(1, Math.min(navigator.hardwareConcurrency || 1, 8));
  const workers = navigator.serviceWorker;
  let loaded = false;
  function load() {
    if (loaded) return;
    loaded = true;
    Module.quillmereThreads = threads;
    document.body.dataset.build = threaded ? "threads" : "one-thread";
    document.body.dataset.isolation = !threaded ? "none" : workers && workers.controller ? "service worker" : "headers";
    const script = document.createElement("script");
    script.src = threaded ? "quillmere-threads.js" : "quillmere.js";
    document.body.appendChild(script);
  }
  const tried = "quillmere-isolation-tried";
  let storage = null;
  try { storage = sessionStorage; } catch (e) { /* none: no second load */ }
  if (threaded || !self.isSecureContext || !workers || !storage || storage.getItem(tried)) {
    load();
  } else {
    storage.setItem(tried, "1");
    setTimeout(load, 4000);
    workers.addEventListener("controllerchange", () => { if (!loaded) location.reload(); });
    workers.register("isolate.js").then((registration) => {
      // Controlled but not isolated: the worker cannot help here.  Active but
      // not controlling (a load that went past it): the next load is its.
      if (workers.controller) load();
      else if (registration.active && !loaded) location.reload();
    }, load);
  }
  return { threaded, threads };
})();

// The workers that run are the row pool's and, in deep mode, the next
// reference orbit's while it is computed: that one is not counted.
function quillmereThreadsRunning() {
  const threads = Module.quillmereThreads || 1;
  return typeof PThread === "object" ? Math.min(PThread.runningWorkers.length + 1, threads) : 1;
}
