#!/usr/bin/env python3
"""Lists every include from a lower layer of src/ to a higher one and fails when there is one.

Layers, bottom up: core < platform (its interfaces) < image < readers < formats < poster <
the top: the scanner layers (twain, sane), the Qt implementations of the platform interfaces
(qt), the view control (view), the windows (app) and the programs (cli). Each layer is one
folder of src/. A file may include its own layer and the layers below it; among the top layers
only the windows and the programs include others (the programs never the windows).
"""
import os
import re
import sys
import tempfile

RANKED = ["core", "platform", "image", "readers", "formats", "poster"]
TOP = ["twain", "sane", "qt", "view", "app", "cli"]
# Top layers a top layer may include besides everything ranked.
TOP_USES = {
    "app": {"twain", "sane", "qt", "view", "app"},
    "cli": {"twain", "sane", "qt", "cli"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path):
    """The layer of a path relative to src/: its first folder ("view/DIBView.h" -> "view")."""
    first = path.split("/")[0]
    return first if first in RANKED or first in TOP else None


def allowed(source, target):
    if source == target:
        return True
    if target in RANKED:
        if source in RANKED:
            return RANKED.index(target) < RANKED.index(source)
        return True  # every top layer stands on the ranked ones
    return target in TOP_USES.get(source, set())


def wrong_way_includes(src):
    found = []
    for folder, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, src).replace(os.sep, "/")
            source = layer_of(relative)
            if source is None:
                continue
            with open(path, encoding="utf-8", errors="replace") as lines:
                for number, line in enumerate(lines, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = layer_of(match.group(1))
                    if target is not None and not allowed(source, target):
                        found.append(f"{relative}:{number}: {source} includes {match.group(1)} ({target})")
    return found


def self_test():
    """Planted includes of a higher layer must be found, fine ones left alone."""
    planted = {
        "poster/Fine.cpp": '#include "image/DIB.h"\n#include "core/Format.h"\n',
        "image/Planted.cpp": '#include "core/Format.h"\n#include "app/MainForm.h"\n',
        "app/Fine.cpp": '#include "view/DIBView.h"\n#include "qt/QtPrinter.h"\n',
        "view/Planted.cpp": '#include "platform/Printer.h"\n#include "qt/QtPrinter.h"\n',
        "cli/Planted.cpp": '#include "qt/QtPrinter.h"\n#include "app/MainForm.h"\n',
    }
    with tempfile.TemporaryDirectory() as src:
        for name, text in planted.items():
            os.makedirs(os.path.join(src, os.path.dirname(name)), exist_ok=True)
            with open(os.path.join(src, name), "w") as f:
                f.write(text)
        found = sorted(wrong_way_includes(src))
        expected = [
            "cli/Planted.cpp:2: cli includes app/MainForm.h (app)",
            "image/Planted.cpp:2: image includes app/MainForm.h (app)",
            "view/Planted.cpp:2: view includes qt/QtPrinter.h (qt)",
        ]
        if found != expected:
            print("layer check self-test failed:", found)
            return 1
    print("layer check finds the planted wrong-way includes")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    src = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    found = wrong_way_includes(src)
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) from a lower layer to a higher one")
        return 1
    print("layers: no include from a lower layer to a higher one")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
