#!/usr/bin/env python3
"""Writes the fuzz target's seed corpus (the layout is told in host_fuzz.cpp).

Run from anywhere: python3 tests/reliability/make_corpus.py
"""
import os
import struct

KEYS = ["Esc", "Space", "Left", "Up", "Right", "Down", "A", "C", "D", "F",
        "H", "J", "K", "L", "Q", "S", "T", "X", "Z"]


DEEP_STARTS = ["home", "i-1e-20", "i-1e-100", "i-1e-300", "outside-1e-300", "inside-1e-300",
               "outside-1e-100000", "wide-1", "tip-1e-20", "edge-0.03"]
DEEP_LIMITS = ["1e-1000000", "1.000001e-1000000", "1", "0.999999", "1e-10000", "1e-300", "1e-20",
               "2e-1000000"]
REFUSED = 0x80  # with an index: one of the --deep-limit texts the programs refuse


PLACE_KINDS = {"at": 1, "at-to-home": 2, "to": 3}  # --at PLACE, --at PLACE --to home, --to PLACE


def setup(failing_step=7, pitch=0, fill=0xA5, seed=1, deep=None, limit="1e-10000", manual=False, scale=1,
          place=None, window=None):
    """The set-up bytes; deep names a deep start view (deep mode on), manual
    starts there with the autopilot off, scale (1 to 4) is the K of the deep
    detail picture (1: none).  place is (kind, location text): a start or a
    route there, deep where the place needs it; window is its detail
    picture: (K, W, H) the --size window at K (2 to 5), (K,) the whole
    --scale K picture."""
    assert 1 <= scale <= 4 and (deep or scale == 1) and not (deep and place)
    kind = PLACE_KINDS[place[0]] if place else 0
    out = bytes([failing_step | pitch << 3 | (scale - 1) << 5 | kind << 5 | (0x80 if deep else 0), fill])
    out += struct.pack("<I", seed)
    if deep:
        out += bytes([DEEP_STARTS.index(deep) | (0x80 if manual else 0),
                      limit if isinstance(limit, int) else DEEP_LIMITS.index(limit)])
    if place:
        text = place[1].encode()
        assert len(text) < 256
        if window is None:
            out += bytes([0])
        elif len(window) == 1:
            out += bytes([0x80 | (window[0] - 1)])
        else:
            k, w, h = window
            assert 2 <= k <= 5 and 16 <= w <= 320 * k and 16 <= h <= 240 * k
            out += bytes([k - 1]) + struct.pack("<HH", w - 16, h - 16)
        out += bytes([len(text)]) + text
    return out


def key(name):
    return bytes([0x20 | KEYS.index(name)])


def raw(code):
    return bytes([0x00, code])


def click(x, y):
    return bytes([0x40]) + struct.pack("<HH", x, y)


def rclick():
    return bytes([0x60])


def ticks(n):
    out = b""
    while n > 0:
        out += bytes([0x80 | (min(n, 4) - 1)])
        n -= 4
    return out


def stray(kind, wparam=0):
    return bytes([0xA0 | kind, wparam])


GESTURES = {"pinch": 16, "drag": 17, "wheel": 18}  # the argument of op 5 that picks each


def gesture(name, step):
    """A wheel notch, a pinch step or a drag by `step` columns (three times as many rows)."""
    return bytes([0xA0 | GESTURES[name], step & 0xFF])


def fresh(failing_step):
    return bytes([0xC0 | failing_step])


def hold(name, times):
    return bytes([0xE0 | KEYS.index(name), times - 1])


def refuse_orbits(on):
    """Deep mode: every reference orbit's memory refused from now on, or no more."""
    return bytes([0xC0 | (17 if on else 16)])


SEEDS = {
    "autopilot_flight": setup(seed=7) + ticks(40),
    "manual_moves": setup() + key("Space") + key("Left") + key("Up") + key("Right") + key("Down")
    + key("H") + key("J") + key("K") + key("L") + key("X") + key("Z") + click(0, 0) + click(319, 239)
    + key("D") + key("Esc") + ticks(4),
    "zoom_out_past_floats": setup(pitch=1) + key("Space") + hold("X", 256) + hold("X", 256) + key("D")
    + hold("Z", 20) + key("D") + key("Space") + ticks(40) + key("Space") + key("Esc") + ticks(2),
    "pan_past_floats": setup(pitch=2) + key("Space") + key("T") + hold("X", 230) + hold("L", 256)
    + hold("K", 256) + key("D") + click(65535, 65535) + key("Esc"),
    "zoom_in_to_no_width": setup() + key("Space") + key("F") + key("K") + key("L") + hold("Z", 200)
    + click(160, 120) + key("D") + key("Space") + ticks(30),
    "julia_schemes_tests_marker": setup(seed=99) + key("F") + key("C") * 7 + key("S") + key("T")
    + ticks(16) + key("S") + key("F") + key("D") + rclick() + rclick() + ticks(3),
    "display_failures": setup(failing_step=3) + key("Space") + ticks(2) + key("Q")
    + fresh(1) + ticks(2) + fresh(5) + key("D") + stray(0) + fresh(6) + ticks(2) + key("Q")
    + fresh(4) + ticks(1) + fresh(2) + key("C"),
    "clicks_outside": setup(pitch=3, fill=0) + key("Space") + click(320, 240) + click(65535, 0)
    + click(0, 65535) + click(40000, 40000) + click(319, 0) + click(0, 239) + key("Esc") + ticks(2),
    "every_key_code": setup(fill=0xFF) + b"".join(raw(c) for c in range(256)),
    "gestures": setup(seed=3) + gesture("wheel", 1) + key("Space") + gesture("wheel", 1) + gesture("wheel", -1)
    + gesture("pinch", 1) + gesture("pinch", -5) + gesture("drag", 127) + gesture("drag", -128)
    + gesture("drag", 0) + gesture("wheel", 0) + b"".join(gesture("drag", 127) for _ in range(40)) + key("D")
    + b"".join(gesture("pinch", -1) for _ in range(60)) + key("Esc") + ticks(2),
    "stray_messages": setup() + stray(1, 0x51) + stray(2, 7) + stray(3) + rclick() + ticks(2)
    + stray(2, 0) + stray(0) + key("Space") + ticks(1),
    "deep_autopilot_from_home": setup(seed=7, deep="home") + ticks(12),
    "deep_keys_at_1e-300": setup(deep="i-1e-300", limit="1e-1000000", manual=True) + key("D") + key("Z")
    + key("L") + click(319, 0) + gesture("drag", 5) + gesture("pinch", -1) + key("D") + key("Esc"),
    "deep_gestures_at_1e-100": setup(seed=3, deep="i-1e-100", limit="2e-1000000", manual=True)
    + gesture("wheel", 1) + gesture("drag", -128) + gesture("pinch", 2) + click(65535, 65535) + key("X")
    + key("D") + key("A") + ticks(2),
    "deep_past_the_doubles": setup(deep="outside-1e-100000", limit="1.000001e-1000000", manual=True)
    + key("D") + hold("X", 12) + key("K") + click(0, 239) + gesture("drag", 127) + key("D") + key("Z")
    + key("Space") + ticks(3) + key("D"),
    "deep_inside_julia": setup(seed=5, deep="inside-1e-300", limit="1e-300", manual=True) + key("F") + key("C") + key("S")
    + key("T") + ticks(2) + key("D") + key("F") + rclick() + ticks(2),
    "deep_outside_1e-300": setup(deep="outside-1e-300", limit="1e-20", manual=True) + key("J") + key("D")
    + hold("Z", 30) + key("D") + key("A") + ticks(4),
    "deep_search_at_1e-20": setup(seed=2, deep="tip-1e-20", limit="1e-20") + key("D") + ticks(1) + key("D")
    + key("Esc"),
    "deep_pan_at_1e-300_marked": setup(deep="outside-1e-300", limit="1e-1000000", manual=True) + key("T")
    + key("Left") + ticks(6) + key("D"),
    "deep_limit_of_one": setup(deep="wide-1", limit="1") + ticks(4) + key("D") + fresh(0) + ticks(2)
    + key("Esc") + ticks(1),
    "deep_orbits_refused": setup(seed=7, deep="i-1e-20", limit="0.999999") + ticks(3) + refuse_orbits(True)
    + ticks(8) + key("Esc") + ticks(2) + key("Space") + key("Esc") + fresh(0) + refuse_orbits(False) + ticks(2),
    "deep_refused_limit": setup(deep="home", limit=REFUSED | 2) + key("Space"),
    # The detail picture of the deep frames: at 0.03 wide, samples past the
    # frame's last pixels that count below its least count (K = 2); where a
    # frame costs little enough for K = 3 and 4, the marker, the Julia image
    # and keys at K = 3 and 1e-300, the real-part escape test, zooms and a
    # drag at K = 4 and 1 wide.
    "deep_detail_below_the_least_count": setup(deep="edge-0.03", limit="1e-20", manual=True, scale=2) + key("D")
    + gesture("drag", 1) + ticks(1),
    "deep_detail_julia_marker_at_3": setup(seed=4, deep="outside-1e-300", limit="1e-1000000", manual=True, scale=3)
    + key("T") + ticks(1) + key("F") + key("C") + key("F") + click(200, 60) + key("Z") + key("D"),
    "deep_detail_real_part_at_4": setup(deep="wide-1", limit="1e-1000000", manual=True, scale=4) + key("S")
    + key("Z") + gesture("drag", -7) + key("X") + key("Left"),
    # Places (--at, --to) with the detail picture's window (--size): the
    # seahorse valley in float and outside the set 1e-20 wide in deep mode,
    # sized, in Julia mode, with both escape tests and keys; flights to a
    # place and out to home on both kinds of numbers; a saved deep frame 8
    # wide (deep by its reference orbit), a XaoS position and a .kfr; and a
    # location refused.
    "place_float_at_sized": setup(seed=5, place=("at", "-0.7453,0.1127,1e-3"), window=(2, 600, 400)) + key("T")
    + ticks(2) + key("F") + ticks(1) + key("F") + key("S") + key("Left") + key("Z") + click(200, 60)
    + gesture("drag", 7) + key("D") + key("Space") + ticks(3) + key("Esc") + ticks(2),
    "place_deep_at_sized_keys": setup(seed=5, place=("at", "0.5,-0.5,1e-20"), window=(3, 600, 400)) + key("D") + key("S") + ticks(1) + key("S")
    + key("F") + ticks(1) + key("F") + key("Z") + key("L") + gesture("wheel", 1) + click(10, 230) + key("D")
    + key("Space") + ticks(2) + key("Space") + key("Esc") + ticks(1),
    "place_deep_at_whole_scale_3": setup(seed=2, place=("at", "0.5,-0.5,1e-300,2000"), window=(3,)) + key("T")
    + key("C") + ticks(2) + key("X") + key("D"),
    "place_deep_route_in": setup(seed=1, place=("to", "0.5,0.5,1e-5")) + ticks(480) + key("D"),
    "place_deep_route_out": setup(seed=1, place=("at-to-home", "0.5,0.5,1e-6"), window=(2, 640, 360)) + ticks(580),
    "place_float_route_out": setup(seed=1, place=("at-to-home", "-0.75,0.1,1e-3")) + ticks(300),
    "place_float_route_in_sized": setup(seed=3, place=("to", "-0.743643887037151,0.131825904205330,1e-3"),
                                        window=(5, 1366, 768)) + ticks(300),
    "place_saved_deep_frame_wide": setup(place=("at", "re 0.3\nim 0.1\nwidth 8\nheight 6\npasses 1024\nbits 73\n"
                                                      "orbit_re 0\norbit_im 0\norbit_bits 69\n")) + key("D")
    + key("Z") + ticks(2),
    "place_xaos_and_kfr": setup(place=("at", "(view -1.3411629 0.063959371 0.00024291725 0.00024291725)\n"
                                             "(maxiter 1000)\n"), window=(2, 200, 100)) + key("D") + ticks(2),
    "place_kfr_to": setup(place=("to", "Re: -0.74364388703715870475\nIm: 0.13182590420531197049\nZoom: 1E10\n"
                                       "Iterations: 4000\n")) + ticks(40),
    "place_refused": setup(place=("at", "0,0,0")) + key("D"),
}


def main():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(here, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(here, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
