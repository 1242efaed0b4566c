#!/usr/bin/python3
"""The engine's upper, lower and capitalize filters against Python's str.upper, str.lower and
str.capitalize, one character at a time, on every code point that both the Unicode Character
Database the engine was built from and this Python's unicodedata assign.

Usage: case_mapping_diff.py RENDER_CASES UNICODEDATA_TXT"""
import json
import os
import subprocess
import sys
import tempfile
import unicodedata

CHUNK = 50000  # code points per render: well inside the engine's caps on one value


def assigned_in_ucd(path):
    assigned = set()
    first = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.split(";")
            cp = int(fields[0], 16)
            if fields[1].endswith(", First>"):
                first = cp
            elif fields[1].endswith(", Last>"):
                assigned.update(range(first, cp + 1))
            else:
                assigned.add(cp)
    return assigned


def main():
    binary, ucd = sys.argv[1:3]
    cps = sorted(cp for cp in assigned_in_ucd(ucd)
                 if not 0xD800 <= cp <= 0xDFFF and unicodedata.category(chr(cp)) != "Cn")
    template = "{{ [cs|map('upper')|list, cs|map('lower')|list, cs|map('capitalize')|list]|tojson }}"
    chunks = [cps[i:i + CHUNK] for i in range(0, len(cps), CHUNK)]
    cases = [{"template": template, "autoescape": False, "data": {"cs": [chr(cp) for cp in chunk]}}
             for chunk in chunks]
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "cases.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(cases, f)
        lines = subprocess.run([binary, path], capture_output=True, text=True, check=True,
                               encoding="utf-8").stdout.splitlines()
    failures = []
    for chunk, line in zip(chunks, lines, strict=True):
        result = json.loads(line)
        if "error" in result:
            sys.exit("render failed: " + result["error"])
        upper, lower, capital = json.loads(result["output"])
        for cp, u, l, c in zip(chunk, upper, lower, capital, strict=True):
            ch = chr(cp)
            expected = (ch.upper(), ch.lower(), ch.capitalize())
            if (u, l, c) != expected:
                failures.append("U+%04X: ours %r, Python %r" % (cp, (u, l, c), expected))
    print("%d code points compared, %d differ" % (len(cps), len(failures)))
    for failure in failures[:40]:
        print(failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
