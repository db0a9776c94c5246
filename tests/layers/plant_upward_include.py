#!/usr/bin/env python3
"""Plants an include of the composition root into a core-values header of a copy of src/ and
expects the layer checker to refuse the copy, naming the header.

Usage: plant_upward_include.py CHECK_LAYERS SRC_DIR"""
import os
import shutil
import subprocess
import sys
import tempfile

PLANTED_IN = os.path.join("models", "json.hpp")
UPWARD = '#include "main/modes.hpp"\n'


def main():
    checker, src = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        copy = os.path.join(tmp, "src")
        shutil.copytree(src, copy)
        with open(os.path.join(copy, PLANTED_IN), "a") as f:
            f.write(UPWARD)
        run = subprocess.run([sys.executable, checker, copy], capture_output=True, text=True)
    output = run.stdout + run.stderr
    if run.returncode != 1:
        print(f"the checker exited with {run.returncode}, not 1, on a planted upward include")
        print(output)
        return 1
    if PLANTED_IN not in output:
        print(f"the checker refused the copy without naming {PLANTED_IN}:")
        print(output)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
