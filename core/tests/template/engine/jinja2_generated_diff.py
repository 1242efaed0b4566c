#!/usr/bin/python3
"""Differential test of the template engine against python3-jinja2 on generated templates.

A seeded generator writes templates from a grammar of the language (expressions with numbers,
strings, lists and maps, operators, filters and tests; if, for with loop variables and else,
set, set blocks, with, macros with call blocks, namespaces, filter blocks, whitespace control)
with matching data. Both engines render every template with auto-escaping on and off; the
outputs must be the same text, or both renders must fail. The generator stays inside the
documented differences: integers stay far from 64-bit overflow, no lipsum, no Python object
reprs, no str.format.

Usage: jinja2_generated_diff.py RENDER_CASES [COUNT] [SEED]
Exit code 77 (skipped) when python3-jinja2 is missing."""
import copy
import json
import os
import random
import subprocess
import sys
import tempfile

try:
    import jinja2
except ImportError:
    print("skipped: python3-jinja2 is not installed")
    sys.exit(77)

WORDS = ["alpha", "Beta", "gamma delta", "", "  padded  ", "x<y>&z", "Ünïcödé", "ΣΟΦΟΣ", "ǆungla", "a-b c(d",
         "www.example.com", "mail me@example.org.", "it's \"quoted\"", "line\nbreak", "3.5", "42", "0x1F"]
NUMBERS = ["0", "1", "2", "7", "-3", "10", "255", "0.5", "2.25", "-1.5", "1e3", "1_000", "0x1f", "0o17", "0b101",
           "75", "0.1", "3.0"]


class Gen:
    def __init__(self, rng):
        self.rng = rng
        self.depth = 0

    def pick(self, items):
        return self.rng.choice(items)

    def string(self):
        return json.dumps(self.pick(WORDS), ensure_ascii=False)

    def number(self):
        return self.pick(NUMBERS)

    def atom(self):
        kind = self.rng.randrange(10)
        if kind < 2:
            return self.string()
        if kind < 4:
            return self.number()
        if kind < 6:
            return self.pick(["name", "count", "items", "words", "user.name", "user.tags", "price", "flag",
                              "missing", "nested.a.b", "items[0]", "words[-1]", "user['name']"])
        if kind == 6:
            return "[" + ", ".join(self.expr() for _ in range(self.rng.randrange(4))) + "]"
        if kind == 7:
            return "{" + ", ".join(f"{self.string()}: {self.expr()}" for _ in range(self.rng.randrange(3))) + "}"
        if kind == 8:
            return self.pick(["true", "false", "none", "range(4)|list", "namespace(a=1).a",
                              "dict(k=1, j='v')", "(1, 2)"])
        return "(" + self.expr() + ")"

    def filter(self):
        return self.pick([
            "upper", "lower", "title", "capitalize", "trim", "length", "string", "list", "first", "last",
            "reverse", "sort", "unique|list", "join", "join(', ')", "default('d')", "default('d', true)", "int",
            "float", "abs", "round", "round(1, 'floor')", "center(9)", "indent(2)", "indent(2, true)",
            "replace('a', 'A')", "replace('', '-')", "wordcount", "striptags", "escape", "forceescape",
            "urlencode", "sum", "min", "max", "batch(2)|list", "slice(2)|list", "dictsort", "items|list",
            "filesizeformat", "filesizeformat(true)", "urlize", "urlize(10)", "xmlattr", "tojson", "pprint",
            "format(1)", "select('odd')|list", "reject('none')|list", "map('upper')|list", "count",
            "attr('name')", "selectattr('a')|list", "safe", "e", "d"])

    def test(self):
        return self.pick(["defined", "undefined", "none", "number", "string", "mapping", "sequence", "odd",
                          "even", "divisibleby 3", "in [1, 2, 'alpha']", "upper", "lower", "true", "false",
                          "integer", "float", "iterable", "eq 1", "gt 2"])

    def expr(self):
        self.depth += 1
        try:
            if self.depth > 3:
                return self.atom()
            kind = self.rng.randrange(12)
            if kind < 3:
                return self.atom()
            if kind < 6:
                return f"{self.atom()}|{self.filter()}"
            if kind == 6:
                op = self.pick(["+", "-", "*", "/", "//", "%", "~", "==", "!=", "<", ">=", "in", "not in",
                                "and", "or", "**"])
                return f"{self.atom()} {op} {self.atom()}"
            if kind == 7:
                return f"{self.atom()} is {'not ' if self.rng.random() < 0.3 else ''}{self.test()}"
            if kind == 8:
                tail = f" else {self.atom()}" if self.rng.random() < 0.6 else ""
                return f"{self.atom()} if {self.expr()}{tail}"
            if kind == 9:
                return f"not {self.atom()}"
            if kind == 10:
                # Slices only of sequences: Jinja folds a slice of literals that fails into
                # undefined but raises at run time (a documented difference).
                index = self.pick(["1:", ":2", "::-1"])
                return f"{self.pick(['words', 'items', 'name', 'user.tags', 'user.name'])}[{index}]"
            return f"-{self.atom()}"
        finally:
            self.depth -= 1

    def statement(self, depth=0):
        kind = self.rng.randrange(13 if depth < 2 else 4)
        ws = lambda: self.pick(["", "", "-"])  # noqa: E731
        if kind < 2:
            return self.pick(["text ", " <b>", "\n", "  line\n", "&amp; "])
        if kind < 4:
            return f"{{{{{ws()} {self.expr()} {ws()}}}}}"
        if kind == 4:
            elif_ = f"{{% elif {self.expr()} %}}{self.body(depth)}" if self.rng.random() < 0.4 else ""
            else_ = f"{{% else %}}{self.body(depth)}" if self.rng.random() < 0.5 else ""
            return f"{{%{ws()} if {self.expr()} {ws()}%}}{self.body(depth)}{elif_}{else_}{{% endif %}}"
        if kind == 5:
            var = self.pick(["x", "item", "k"])
            seq = self.pick(["items", "words", "range(3)", "user.tags", "[1, 2, 3]", "'abc'", "{'a': 1, 'b': 2}",
                             "missing", "[]"])
            cond = f" if {var} is {self.test()}" if self.rng.random() < 0.2 else ""
            loop = self.pick(["{{ loop.index }}", "{{ loop.revindex0 }}", "{{ loop.first }}", "{{ loop.last }}",
                              "{{ loop.cycle('a', 'b') }}", "{{ loop.length }}", "{{ loop.previtem }}",
                              "{{ loop.changed(" + var + ") }}", ""])
            else_ = f"{{% else %}}{self.body(depth)}" if self.rng.random() < 0.3 else ""
            return (f"{{% for {var} in {seq}{cond} %}}{{{{ {var} }}}}{loop}{self.body(depth)}{else_}"
                    f"{{% endfor %}}")
        if kind == 6:
            # Names the data does not hold: Jinja hides a context value from nested scopes once
            # the top level sets the name later on (a documented difference).
            return f"{{% set {self.pick(['y', 'z'])} = {self.expr()} %}}"
        if kind == 7:
            return f"{{% set y %}}{self.body(depth)}{{% endset %}}{{{{ y }}}}"
        if kind == 8:
            return (f"{{% with a = {self.expr()}, b = {self.pick(['a', 'name', '1'])} %}}{{{{ a }}}}{{{{ b }}}}"
                    f"{self.body(depth)}{{% endwith %}}")
        if kind == 9:
            return ("{% macro m(p, q='dq') %}[{{ p }}|{{ q }}|{{ caller() if caller is defined }}]{% endmacro %}"
                    f"{{{{ m({self.expr()}) }}}}{{% call m(1, q={self.atom()}) %}}{self.body(depth)}{{% endcall %}}")
        if kind == 10:
            return ("{% set ns = namespace(total=0, s='') %}{% for i in range(3) %}"
                    f"{{% set ns.total = ns.total + i %}}{{% set ns.s %}}{{{{ ns.s }}}}{self.body(depth)}{{% endset %}}"
                    "{% endfor %}{{ ns.total }}:{{ ns.s }}")
        if kind == 11:
            return f"{{% filter {self.pick(['upper', 'trim', 'title', 'center(20)', 'striptags'])} %}}" \
                   f"{self.body(depth)}{{% endfilter %}}"
        return f"{{# comment {self.rng.randrange(9)} #}}{self.body(depth)}"

    def body(self, depth):
        return "".join(self.statement(depth + 1) for _ in range(self.rng.randrange(1, 3)))


DATA = {"name": "World", "count": 3, "items": [3, 1, 2], "words": ["b", "A", "c", "a"], "price": 12.5,
        "flag": True, "user": {"name": "Ann <admin>", "tags": ["x", "y"], "a": 1}, "nested": {"a": {"b": "deep"}},
        "empty": [], "none_value": None}


def render_reference(case):
    env = jinja2.Environment(autoescape=case["autoescape"], trim_blocks=case["trim_blocks"],
                             lstrip_blocks=case["lstrip_blocks"])
    try:
        # A copy: some of Jinja's filters change a list they are given (indent appends to it).
        return {"output": env.from_string(case["template"]).render(**copy.deepcopy(case["data"]))}
    except Exception as e:  # noqa: BLE001 - any failure is a result to compare
        return {"error": type(e).__name__ + ": " + str(e)}


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    binary = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1500
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 20261213
    rng = random.Random(seed)
    gen = Gen(rng)
    cases = []
    for i in range(count):
        template = "".join(gen.statement() for _ in range(rng.randrange(1, 5)))
        cases.append({"id": i, "template": template, "data": DATA, "autoescape": i % 2 == 0, "strict": False,
                      "trim_blocks": i % 3 == 0, "lstrip_blocks": i % 3 == 0})
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump(cases, f)
        path = f.name
    try:
        lines = subprocess.run([binary, path], capture_output=True, text=True, check=True,
                               timeout=600).stdout.splitlines()
    finally:
        os.unlink(path)
    bad = skipped = 0
    for case, line in zip(cases, lines):
        ours, want = json.loads(line), render_reference(case)
        if any(r in want.get("output", "").lower() for r in ("markup(", "<generator object", "&lt;generator object")):
            skipped += 1  # Python's repr of a safe string or a generator: a documented difference
            continue
        same = ("error" in ours) if "error" in want else ours.get("output") == want["output"]
        if not same:
            bad += 1
            print(f"DISAGREES #{case['id']} autoescape={case['autoescape']} trim={case['trim_blocks']}: "
                  f"{json.dumps(case['template'], ensure_ascii=False)}\n"
                  f"  ours:   {json.dumps(ours, ensure_ascii=False)}\n  jinja2: {json.dumps(want, ensure_ascii=False)}")
    print(f"{count - skipped - bad} of {count - skipped} generated templates agree (seed {seed}; "
          f"{skipped} left out as they print Python reprs)")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
