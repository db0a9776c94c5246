#!/usr/bin/env python3
"""Plants includes between features in small trees of their own and in a copy of src/, and
expects the layer checker to accept those that a feature's line names (its own sub-folders too)
and to refuse the others, naming the planted file; a feature line that names no feature of its
layer is refused as well.

Usage: plant_feature_include.py CHECK_LAYERS SRC_DIR"""
import os
import shutil
import subprocess
import sys
import tempfile

LAYERS = """layer core: base
layer features: a b c
feature a: only b
layer top: top
"""
FILES = ["base/base.hpp", "a/a.hpp", "a/sub/sub.hpp", "b/b.hpp", "c/c.hpp", "top/top.hpp"]

# (what, extra line of layers.txt, file planted in, header it includes, refused)
CASES = [
    ("a feature includes one its line names", "", "a/a.hpp", "b/b.hpp", False),
    ("a sub-folder takes its feature's line", "", "a/sub/sub.hpp", "b/b.hpp", False),
    ("a feature includes its own sub-folder", "", "a/a.hpp", "a/sub/sub.hpp", False),
    ("a feature includes a lower layer", "", "c/c.hpp", "base/base.hpp", False),
    ("a feature includes one its line does not name", "", "a/a.hpp", "c/c.hpp", True),
    ("a sub-folder includes one its feature's line does not name", "", "a/sub/sub.hpp", "c/c.hpp",
     True),
    ("a feature without a line includes another", "", "c/c.hpp", "a/a.hpp", True),
    ("a feature's line names a folder of another layer", "feature c: only base\n", "c/c.hpp",
     "base/base.hpp", True),
    ("a feature line names no folder", "feature d: only a\n", "c/c.hpp", "base/base.hpp", True),
    ("a feature has two lines", "feature a: only c\n", "c/c.hpp", "base/base.hpp", True),
]


def run(checker, root):
    done = subprocess.run([sys.executable, checker, root], capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def small_tree(tmp, extra):
    root = os.path.join(tmp, "src")
    for name in FILES:
        os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
        with open(os.path.join(root, name), "w") as f:
            f.write("#pragma once\n")
    with open(os.path.join(root, "layers.txt"), "w") as f:
        f.write(LAYERS + extra)
    return root


def plant(root, planted_in, header):
    with open(os.path.join(root, planted_in), "a") as f:
        f.write(f'#include "{header}"\n')


def first_header(root, folder):
    return next(os.path.join(folder, name) for name in sorted(os.listdir(os.path.join(root, folder)))
                if name.endswith(".hpp"))


def expect(what, refused, code, output, named):
    if refused and (code != 1 or named not in output):
        return [f"{what}: expected the checker to refuse, naming {named}; it exited {code}:\n{output}"]
    if not refused and code != 0:
        return [f"{what}: expected the checker to accept; it exited {code}:\n{output}"]
    return []


def main():
    checker, src = sys.argv[1], sys.argv[2]
    failures = []
    for what, extra, planted_in, header, refused in CASES:
        with tempfile.TemporaryDirectory() as tmp:
            root = small_tree(tmp, extra)
            plant(root, planted_in, header)
            code, output = run(checker, root)
        named = "layers.txt" if extra else planted_in
        failures += expect(what, refused, code, output, named)

    # The tree as it is: a feature without a line (receipt) may not include agents.
    with tempfile.TemporaryDirectory() as tmp:
        copy = os.path.join(tmp, "src")
        shutil.copytree(src, copy)
        planted_in = first_header(copy, "receipt")
        plant(copy, planted_in, first_header(copy, "agents/job"))
        code, output = run(checker, copy)
    failures += expect("receipt includes agents in a copy of src/", True, code, output, planted_in)

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
