#!/usr/bin/python3
"""The engine's upper, lower and capitalize filters against Python's str.upper, str.lower and
str.capitalize, one character at a time, on every code point that both the Unicode Character
Database the engine was built from and this Python's unicodedata assign; and the title filter
and the str.title method against Jinja's title filter and Python's str.title on the text of each
character twice, a blank and the character again (a cased character lowered after a cased one,
the title case after a blank).

Usage: case_mapping_diff.py RENDER_CASES UNICODEDATA_TXT"""
import json
import os
import subprocess
import sys
import tempfile
import unicodedata

from jinja2.filters import do_title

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
    # One JSON text per line: the lists of the filters, then the method's result for each word.
    template = ("{{ [cs|map('upper')|list, cs|map('lower')|list, cs|map('capitalize')|list, ws|map('title')|list]"
                "|tojson }}\n{% for w in ws %}{{ w.title()|tojson }}\n{% endfor %}")
    chunks = [cps[i:i + CHUNK] for i in range(0, len(cps), CHUNK)]
    word = lambda cp: chr(cp) * 2 + " " + chr(cp)  # noqa: E731
    cases = [{"template": template, "autoescape": False,
              "data": {"cs": [chr(cp) for cp in chunk], "ws": [word(cp) for cp in chunk]}}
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
        first, *methods = result["output"].split("\n")[:-1]
        upper, lower, capital, title = json.loads(first)
        for cp, u, l, c, t, m in zip(chunk, upper, lower, capital, title, map(json.loads, methods), strict=True):
            ch, w = chr(cp), word(cp)
            expected = (ch.upper(), ch.lower(), ch.capitalize(), do_title(w), w.title())
            if (u, l, c, t, m) != expected:
                failures.append("U+%04X: ours %r, Python %r" % (cp, (u, l, c, t, m), expected))
    print("%d code points compared, %d differ" % (len(cps), len(failures)))
    for failure in failures[:40]:
        print(failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
