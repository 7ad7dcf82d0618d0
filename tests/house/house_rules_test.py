#!/usr/bin/env python3
"""The house rules' check refuses a broken house: each case builds a small
tree that keeps the rules, breaks one, and expects the check to name it.

  house_rules_test.py
"""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import house_rules  # noqa: E402

RULES = """\
imaging/:
autopilot/: imaging/
platform/platform.h:
platform/: platform/platform.h
host/: imaging/ autopilot/ platform/platform.h
programs/explorer/: imaging/ autopilot/ platform/ platform/platform.h host/
tests/: *
<SDL: platform/sdl.cpp
"""

INDEXED = """\
// The target search.
// [SECTION] home: the home test
// [SECTION] search: the random search

// --- [SECTION] home ----------------------------------------------------------
int home;
// --- [SECTION] search --------------------------------------------------------
int search;
"""

HOUSE = {
    "tests/house/rules.txt": RULES,
    "tests/reliability/fuzz_uninstrumented.txt": "[coverage]\nsrc:*/imaging/escape.cpp\nsrc:*intrin.h\nfun:*colour*\n",
    "imaging/escape.h": "#pragma once\n#include <cstdint>\n",
    "imaging/escape.cpp": '#include "imaging/escape.h"\n#include "escape.h"\n',
    "autopilot/glide.cpp": '#include "imaging/escape.h"\n',
    "platform/platform.h": "#pragma once\n",
    "platform/sdl.cpp": '#include <SDL.h>\n#include "platform/platform.h"\n',
    "host/frame_cycle.h": '#include "platform/platform.h"\n#include "autopilot/glide.cpp"\n',
    "programs/explorer/main.cpp": '#include "host/frame_cycle.h"\n#include "platform/sdl.cpp"\n',
    "tests/host_test.cpp": '#include "programs/explorer/main.cpp"\n',
    "autopilot/search.cpp": INDEXED,
    "build/release/CMakeCache.txt": "",
    "build/release/generated.cpp": '#include "nowhere.h"\n',
}


class BrokenHouse(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="house-rules.")

    def tearDown(self):
        shutil.rmtree(self.top)

    def build(self, changes):
        files = dict(HOUSE)
        files.update(changes)
        for name, text in files.items():
            if text is None:
                continue
            path = os.path.join(self.top, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        return house_rules.check(self.top)[0]

    def test_the_house_as_it_stands_keeps_the_rules(self):
        self.assertEqual(self.build({}), [])

    def test_each_broken_rule_is_named(self):
        cases = [
            ("an include that points up",
             {"imaging/escape.cpp": '#include "host/frame_cycle.h"\n'},
             "imaging/escape.cpp:1 includes host/frame_cycle.h, of host/, which imaging/ may not include"),
            ("a backend below the seam's users",
             {"autopilot/glide.cpp": '#include "platform/sdl.cpp"\n'},
             "autopilot/glide.cpp:1 includes platform/sdl.cpp, of platform/, which autopilot/ may not include"),
            ("a relative include that points up",
             {"platform/sdl.cpp": '#include <SDL.h>\n#include "../host/frame_cycle.h"\n'},
             "platform/sdl.cpp:2 includes host/frame_cycle.h, of host/, which platform/ may not include"),
            ("SDL outside its backend",
             {"host/frame_cycle.h": '#include <SDL_syswm.h>\n'},
             "host/frame_cycle.h:1 includes SDL_syswm.h, which only platform/sdl.cpp may include"),
            ("a file outside every room",
             {"util/strings.h": "#pragma once\n"},
             "util/strings.h belongs to no room of tests/house/rules.txt"),
            ("a room that has moved away",
             {"tests/house/rules.txt": RULES + "interaction/: imaging/\n"},
             "tests/house/rules.txt names interaction/, which does not exist"),
            ("a system header's room that has moved away",
             {"tests/house/rules.txt": RULES.replace("<SDL: platform/sdl.cpp", "<SDL: host/platform_sdl.cpp")},
             "tests/house/rules.txt names host/platform_sdl.cpp, which does not exist"),
            ("a fuzz list path that no longer matches",
             {"tests/reliability/fuzz_uninstrumented.txt": "src:*/imaging/kernel_rows.cpp\n"},
             "tests/reliability/fuzz_uninstrumented.txt:1: */imaging/kernel_rows.cpp names no file of the tree"),
            ("an include of a file that is not there",
             {"host/frame_cycle.h": '#include "host/display.h"\n'},
             'host/frame_cycle.h:1 includes "host/display.h", which is no file of the tree'),
            ("an index that names a section no line begins",
             {"autopilot/search.cpp": INDEXED.replace("[SECTION] search ---", "[SECTION] draw ---")},
             'autopilot/search.cpp: the index names section "search", which no "--- [SECTION] search ---" line'),
            ("a section the index leaves out",
             {"autopilot/search.cpp": INDEXED.replace("// [SECTION] home: the home test\n", "")},
             'autopilot/search.cpp:4: section "home" begins here, and the index does not name it'),
            ("an index in another order",
             {"autopilot/search.cpp": INDEXED.replace("[SECTION] home:", "[SECTION] x:")
              .replace("[SECTION] search:", "[SECTION] home:").replace("[SECTION] x:", "[SECTION] search:")},
             "autopilot/search.cpp: the index names its sections in another order than they begin (home, search)"),
        ]
        for what, changes, expected in cases:
            with self.subTest(what):
                self.tearDown()
                self.setUp()
                faults = self.build(changes)
                self.assertTrue(any(f.startswith(expected) for f in faults), "%s: %s" % (what, faults))


if __name__ == "__main__":
    unittest.main()
