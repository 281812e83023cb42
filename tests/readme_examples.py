#!/usr/bin/python3
"""Runs every example of README.md and compares what each command prints with
the README.

    /usr/bin/python3 tests/readme_examples.py --build BUILD [--source DIR]

The format of an example in README.md:

- An example is a code block (indented by four spaces, or fenced with ```)
  whose first line starts with "$ ". Other code blocks (set-up, test, fuzz
  and benchmark commands, synopses) are not run; a block that starts with
  "$ " but must not run is preceded by the line <!-- not run -->.
- A line starting with "$ " is a command; a command line ending in a
  backslash continues on the next line, as in the shell (inside double
  quotes too).
- The lines after a command, up to the next command or the end of the
  block, are what the command prints (standard output and standard error
  together); a command that prints nothing has no such lines. A line that
  holds only "..." stands for any number of lines, none included.

All examples run in order in one bash session, in a new temporary folder in
which build/ and build-test/ lead to the build under test (BUILD) and
host/ to the source tree's host/, so the README keeps the paths a user
types; variables set by one example are seen by the later ones. The exit
status of a command is not compared. The script exits with 0 when every
output matches, else with 1 after showing each example that differs: its
line in the README, the command, the expected and the actual output.
"""
import argparse
import difflib
import os
import re
import subprocess
import sys
import tempfile

MARK = "@@@readme-example@@@"
SKIP = "<!-- not run -->"


class Example:
    def __init__(self, line, command):
        self.line = line          # of the command in the README, from 1
        self.command = command    # as the shell reads it, continuation lines included
        self.expected = []        # lines


def code_blocks(lines):
    """(first line number, lines, skipped) of each code block, the block's
    indentation removed."""
    blocks = []
    i = 0
    n = len(lines)
    while i < n:
        line = lines[i]
        skipped = i > 0 and lines[i - 1].strip() == SKIP or (
            i > 1 and not lines[i - 1].strip() and lines[i - 2].strip() == SKIP)
        if line.startswith("```"):
            start = i + 1
            i += 1
            body = []
            while i < n and not lines[i].startswith("```"):
                body.append(lines[i])
                i += 1
            blocks.append((start + 1, body, skipped))
            i += 1
            continue
        if line.startswith("    ") and (i == 0 or not lines[i - 1].strip()):
            start = i
            body = []
            while i < n and (lines[i].startswith("    ") or not lines[i].strip()):
                body.append(lines[i][4:])
                i += 1
            while body and not body[-1].strip():
                body.pop()
            blocks.append((start + 1, body, skipped))
            continue
        i += 1
    return blocks


def examples(readme):
    lines = readme.split("\n")
    found = []
    for first, body, skipped in code_blocks(lines):
        if skipped or not body or not body[0].startswith("$ "):
            continue
        k = 0
        while k < len(body):
            line = body[k]
            if line.startswith("$ "):
                ex = Example(first + k, line[2:])
                while ex.command.endswith("\\") and k + 1 < len(body):
                    k += 1
                    ex.command += "\n" + body[k]
                found.append(ex)
            else:
                found[-1].expected.append(line.rstrip())
            k += 1
    return found


def matches(expected, actual):
    """Whether the lines match, a line "..." standing for any lines."""
    # ok[j]: expected[:i] matches actual[:j], for the i reached so far.
    ok = [True] + [False] * len(actual)
    for line in expected:
        if line.strip() == "...":
            for j in range(1, len(actual) + 1):
                ok[j] = ok[j] or ok[j - 1]
        else:
            ok = [False] + [ok[j] and line == actual[j] for j in range(len(actual))]
    return ok[-1]


def run(found, build, source, folder):
    for name in ("build", "build-test"):
        os.symlink(build, os.path.join(folder, name))
    os.symlink(os.path.join(source, "host"), os.path.join(folder, "host"))
    script = ["cd " + folder]
    for ex in found:
        script.append("printf '%s\\n' '" + MARK + "'")
        # Through eval, so that a command the shell cannot parse fails alone.
        script.append("eval '" + ex.command.replace("'", "'\\''") + "'")
    script.append("printf '%s\\n' '" + MARK + "'")
    env = dict(os.environ)
    env.pop("CALVORA_MODULES", None)  # the runners' own module folders
    done = subprocess.run(["bash", "--noprofile", "--norc"], input="\n".join(script) + "\n", cwd=folder, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
    parts = done.stdout.split(MARK + "\n")
    # parts[0] precedes the first mark; parts[k] is the output of example k - 1.
    outputs = parts[1:len(found) + 1]
    while len(outputs) < len(found):
        outputs.append("(the shell stopped before this command)\n")
    result = []
    for o in outputs:
        lines = [l.rstrip() for l in o.split("\n")]
        if lines[-1] == "":  # the end of the last line
            lines.pop()
        result.append(lines)
    return result


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", required=True, help="the build under test (its bin/, modules/, test-modules/)")
    ap.add_argument("--source", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                    help="the source tree (README.md, host/)")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    source = os.path.abspath(args.source)
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        found = examples(f.read())
    if not found:
        print("readme_examples: README.md has no examples")
        return 1
    with tempfile.TemporaryDirectory(prefix="readme-examples-") as folder:
        actual = run(found, build, source, folder)
    failed = 0
    for ex, got in zip(found, actual):
        if matches(ex.expected, got):
            continue
        failed += 1
        print("=" * 78)
        print("README.md line %d: the output differs" % ex.line)
        print("--- command")
        print("$ " + ex.command)
        print("--- expected (README)")
        print("\n".join(ex.expected) if ex.expected else "(nothing)")
        print("--- actual")
        print("\n".join(got) if got else "(nothing)")
        print("--- difference (- README, + actual)")
        for d in difflib.unified_diff(ex.expected, got, lineterm="", n=1):
            if not d.startswith(("---", "+++")):
                print(d)
    print("readme_examples: %d of %d commands as the README shows" % (len(found) - failed, len(found)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
