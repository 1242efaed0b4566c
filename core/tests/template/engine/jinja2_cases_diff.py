#!/usr/bin/python3
"""Chosen cases against python3-jinja2: str.format with every part of the format spec
mini-language on strings, integers, booleans and floats (and the values that take no spec), its
fields, conversions and nested specs; the title filter and the str.title method, which split
words differently; and assignment targets with a trailing comma. Both engines render each case
without auto-escaping; the outputs must be the same text, or both renders must fail, and a
template Jinja2 refuses to compile must be a syntax error here too.

Usage: jinja2_cases_diff.py RENDER_CASES
Exit code 77 (skipped) when python3-jinja2 is missing."""
import itertools
import json
import os
import subprocess
import sys
import tempfile

try:
    import jinja2
except ImportError:
    print("skipped: python3-jinja2 is not installed")
    sys.exit(77)

VALUES = [0, 5, -5, 255, 1234567, -1234, 2**40, -2**63, True, False, 0.0, -0.0, 1.5, -1.5, 3.14159, 1234.5, 1e16,
          1e-5, 100.0, 0.0001, 123456789.0, 1e300, 2.5, 0.125, -0.001, 1e22, "ab", "é", "", None, [1, "a"], {"k": 1}]
SPECS = ["", "5", "<5", ">5", "^5", "=5", "*^9", "x<05", "05", "<05", "^05", "0=8", "0<8", "é>6", "+", "-", " ", "+5",
         "z", "z.1f", "z,.0f", "#", "#x", "#X", "#o", "#b", "x", "X", "o", "b", "c", "d", "n", ",", "_", ",d", "_x",
         "_b", ",x", ",n", ",_", "010,", "08,", "06,", "012,.1f", "=+10,", "-^+10", ".2f", ".0f", "#.0f", ".10f",
         ",.2f", "_.3f", ">+10.2f", "f", "F", "e", "E", ".2e", "#.0e", ".20e", " .3e", "020.3e", "g", "G", ".3g",
         "#.3g", "#g", ".17g", "%", ".1%", "+.0%", ".3", ".1", ".2", "s", ".1s", ".", "5xx", "ss", "=", "+s"]

DATA = {"x": 3.14159, "n": 1234567, "s": "héllo", "l": [10, [20, 30]], "m": {"k": "v", "1": "one"}, "w": 10, "p": 2}
FIELDS = [
    "{{ '{} and {}'.format(1, 2) }}", "{{ '{1} {0} {1}'.format('a', 'b') }}", "{{ '{name}!'.format(name='Bob') }}",
    "{{ '{0[1][0]} {0[0]}'.format(l) }}", "{{ '{0[k]}'.format(m) }}", "{{ '{0[1]}'.format(m) }}",
    "{{ '{0[5]}'.format(l) }}", "{{ '{0[k]}'.format(l) }}", "{{ '{0[]}'.format(l) }}", "{{ '{0[0]x}'.format(l) }}",
    "{{ '{0[}'.format(l) }}", "{{ '{:{w}.{p}f}|'.format(x, w=w, p=p) }}", "{{ '{:{}}|'.format('a', 5) }}",
    "{{ '{0:{1}}|'.format('a', 5) }}", "{{ '{:>{w}}|'.format(s, w=8) }}", "{{ '{:{:{}}}'.format(1, 2, 3) }}",
    "{{ '{{}} {{{0}}} }}{{'.format(1) }}", "{{ '}'.format() }}", "{{ '{'.format() }}", "{{ '{0'.format(1) }}",
    "{{ '{!r} {!s} {!a}'.format(s, s, s) }}", "{{ '{!r:>10}|'.format('x') }}", "{{ '{!r}'.format(l) }}",
    "{{ '{!x}'.format(1) }}", "{{ '{!rr}'.format(1) }}", "{{ '{!}'.format(1) }}", "{{ '{}'.format() }}",
    "{{ '{x}'.format() }}", "{{ '{} {0}'.format(1) }}", "{{ '{0} {}'.format(1) }}", "{{ '{:c}'.format(233) }}",
    "{{ '{:c}'.format(1114112) }}", "{{ '{:c}'.format(-1) }}", "{{ '{:.1e}'.format(-0.0) }}",
    "{{ '{:%}'.format(true) }}", "{{ '{}'.format(none) }}", "{{ '{}{}'.format(true, 1.0) }}",
    "{{ '{0[}]}|{0[a:b]}|{0[a!b]}|{0[{]}'.format({'}': 1, 'a:b': 2, 'a!b': 3, '{': 4}) }}",
    "{{ '{:[<5}|{:]>5}|{:{<5}'.format(1, 2, 3) }}", "{{ '{a{b}c}'.format(a=1) }}",
    # A safe format string escapes what its fields print, after padding, unless the value is safe.
    "{{ ('<b>{}</b>{:>5}|{}|{!r}|{{<}}'|safe).format('<i>', '&', '<u>'|safe, '<') }}",
    "{{ ('{:>5}'|safe).format('<u>'|safe) }}",
]
TITLES = [
    "{{ \"x.y o'neil\".title() }}|{{ 'ßen'.title() }}|{{ \"x.y o'neil\"|title }}|{{ 'ßen'|title }}",
    "{{ 'ǆungla 1st 2ND ﬁsh ΣΑΣ ΑΣ. ǅx'.title() }}|{{ 'ǆungla 1st 2ND ﬁsh ΣΑΣ ΑΣ. ǅx'|title }}",
    "{{ 'HELLO wORLD'.title() }}|{{ 'a_b a1b a\u0301b \u00aaa'.title() }}|{{ 'ŉx İstanbul'.title() }}",
    # Every white space character of Python's str.isspace starts a word for the filter; the
    # zero-width space U+200B is not one of them.
    "{{ 'a\u00a0b c\u2003d\u3000e\u200bf\u1680g\x1ch\x1fi\x85j\u2028k\u202fl\u205fm\u2029n\u2000o\u200ap'|title }}",
    "{{ 'a-b(c[d{e<f>g)h'|title }}|{{ 'a-b(c[d{e<f>g)h'.title() }}",
]
TARGETS = [
    "{% set a, = [1] %}{{ a }}", "{% set a, b, = [1, 2] %}{{ a }}", "{% set (a,) = [1] %}{{ a }}",
    "{% set a, b = [1, 2] %}{{ a }}{{ b }}", "{% set a, %}x{% endset %}{{ a }}",
    "{% for a, in [[1]] %}{{ a }}{% endfor %}", "{% for (a,) in [[1]] %}{{ a }}{% endfor %}",
    "{% for a, b in [[1, 2]] %}{{ a }}{{ b }}{% endfor %}", "{% with a, = [1] %}{{ a }}{% endwith %}",
    "{% set ns = namespace(a=1) %}{% set ns.a, = [2] %}{{ ns.a }}", "{% set a = 1, %}{{ a }}",
]


def cases():
    for value, spec in itertools.product(VALUES, SPECS):
        yield "{{ '{:" + spec + "}'.format(v) }}", {"v": value}
    for template in FIELDS + TITLES + TARGETS:
        yield template, DATA


def render_jinja(template, data):
    env = jinja2.Environment(autoescape=False)
    try:
        return {"output": env.from_string(template).render(**data)}
    except jinja2.TemplateSyntaxError as e:
        return {"error": "TemplateSyntaxError: " + str(e), "syntax": True}
    except Exception as e:  # noqa: BLE001 - any failure is a result to compare
        return {"error": type(e).__name__ + ": " + str(e)}


def main():
    binary = sys.argv[1]
    table = list(cases())
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "cases.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump([{"template": t, "data": d, "autoescape": False} for t, d in table], f)
        lines = subprocess.run([binary, path], capture_output=True, text=True, check=True,
                               encoding="utf-8").stdout.splitlines()
    failures = []
    for (template, data), line in zip(table, lines, strict=True):
        ours, want = json.loads(line), render_jinja(template, data)
        if "error" in want and "error" in ours:
            if not want.get("syntax") or ours["error"].startswith("syntax error"):
                continue
        elif ours == want:
            continue
        failures.append("%r with %r\n  jinja2: %r\n  ours:   %r" % (template, data.get("v", "data"), want, ours))
    print("%d cases compared, %d differ" % (len(table), len(failures)))
    for failure in failures[:40]:
        print(failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
