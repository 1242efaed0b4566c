#!/usr/bin/python3
"""Runs the engine benchmark and python3-jinja2 on the same templates and data, checks that the
outputs are identical, and prints the throughput of both side by side.

Usage: compare_with_jinja2.py BUILD_DIR/bench/template/bench_template"""
import json
import os
import subprocess
import sys
import tempfile
import time

import jinja2

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = [("table.html", "BM_table_2000_rows"), ("macros.html", "BM_macro_page"), ("document.html", "BM_include_document")]


def time_jinja(env, name, data, min_seconds=2.0):
    template = env.get_template(name)
    template.render(**data)
    runs, start = 0, time.perf_counter()
    while True:
        out = template.render(**data)
        runs += 1
        elapsed = time.perf_counter() - start
        if elapsed >= min_seconds:
            return elapsed / runs, out


def main():
    binary = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        env_vars = dict(os.environ, VELLOX_BENCH_DUMP_DIR=tmp)
        result = subprocess.run([binary, "--benchmark_format=json", "--benchmark_min_time=2"],
                                env=env_vars, capture_output=True, text=True, check=True)
        ours = {b["name"]: b["real_time"] / 1000.0 for b in json.loads(result.stdout)["benchmarks"]}
        data = json.load(open(os.path.join(tmp, "data.json")))
        env = jinja2.Environment(loader=jinja2.FileSystemLoader(os.path.join(HERE, "templates")),
                                 autoescape=True, trim_blocks=True, lstrip_blocks=True)
        print(f"{'template':<16}{'ours ms':>10}{'jinja2 ms':>12}{'speed-up':>10}  output")
        for name, bench in CASES:
            seconds, expected = time_jinja(env, name, data)
            got = open(os.path.join(tmp, "ours_" + name)).read()
            same = "identical" if got == expected else "DIFFERS"
            print(f"{name:<16}{ours[bench] * 1000:>10.3f}{seconds * 1000:>12.3f}{seconds / ours[bench]:>9.1f}x  {same}")


main()
