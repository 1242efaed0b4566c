#!/usr/bin/python3
"""Renders the same cases with python3-jinja2 and with our engine (render_cases) and prints the
cases whose output differs; two failures count as agreeing. A development aid for semantics.

Usage: check_against_jinja2.py BUILD/core/tests/template/engine/render_cases [CASES.json]
The default cases, jinja2_cases.json, also hold the known, deliberate differences: integer
overflow, capped range and repetition, constant folding of `~` on safe strings, Python object
reprs, list.append and the fixed lipsum text."""
import json
import os
import subprocess
import sys

import jinja2


def render_jinja(case):
    loader = jinja2.DictLoader(dict(case.get("partials", {}), main=case["template"]))
    env = jinja2.Environment(
        loader=loader,
        autoescape=case.get("autoescape", True),
        trim_blocks=case.get("trim_blocks", False),
        lstrip_blocks=case.get("lstrip_blocks", False),
        undefined=jinja2.StrictUndefined if case.get("strict") else jinja2.Undefined,
    )
    try:
        return {"output": env.get_template("main").render(**case.get("data", {}))}
    except Exception as e:  # noqa: BLE001 - any failure is a result to compare
        return {"error": type(e).__name__ + ": " + str(e)}


def main():
    binary = sys.argv[1]
    path = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "jinja2_cases.json")
    cases = json.load(open(path))
    ours = subprocess.run([binary, path], capture_output=True, text=True, check=True).stdout.splitlines()
    bad = 0
    for case, line in zip(cases, ours):
        got = json.loads(line)
        want = render_jinja(case)
        if "error" in want and "error" in got:
            continue
        if got != want:
            bad += 1
            print("TEMPLATE:", repr(case["template"]))
            print("  jinja2:", str(want)[:300])
            print("  ours:  ", str(got)[:300])
    print(f"{len(cases) - bad}/{len(cases)} agree")


main()
