#!/usr/bin/env python3
"""The markup reader's trees against an HTML5 reference parser (parse5, from npm).

Generates documents from a fixed seed: `t:` elements (self-closing and not), tables with
misplaced content, forms, lists, misnested formatting and block tags, stray end tags, foreign
content, entities and whitespace. Each is read by the reader (through the markup_tree_dump
tool) and by the reference (parse5_trees.mjs), and the body content must agree: element names,
nesting, attributes and text. The reader's own textual step runs on the reference's input
too: a self-closing "<t:NAME .../>" is written out as "<t:NAME ...></t:NAME>" first.

Left out on purpose:
- select content: the reader keeps the standard's older rules there, under which a select
  holds only options, option groups and text (see markup.h);
- deep nesting: documents stay far below the reader's depth bound (markup::max_tree_depth),
  where it flattens deeper elements on purpose.

Usage: html5_reference.py --reader PATH [--node PATH] [--seed N] [--count N] [--show N]
Exit status 0 when every document agrees; otherwise the first disagreements are printed.
"""

import argparse
import json
import os
import random
import subprocess
import sys


T_KINDS = ["footnote", "footnote-separator", "running-header", "running-footer", "page-master",
           "region", "variant", "page", "pages", "use-master", "counter", "leader", "anchor",
           "endnote", "endnotes"]
FORMATTING = ["b", "i", "em", "strong", "a", "u", "s", "small", "code", "font", "nobr", "big"]
BLOCKS = ["div", "p", "span", "h1", "h2", "ul", "ol", "li", "dl", "dt", "dd", "pre", "blockquote",
          "section", "article", "header", "footer", "nav", "aside", "address", "main", "figure",
          "figcaption", "details", "summary", "dialog", "center", "label", "x-note"]
TABLE = ["table", "caption", "colgroup", "thead", "tbody", "tfoot", "tr", "td", "th"]
FORM = ["form", "button", "option", "optgroup", "fieldset", "legend", "textarea"]
FOREIGN = ["svg", "g", "foreignObject", "math", "mi"]
VOID = ["br", "img", "input", "hr", "col", "wbr"]
WORDS = ["alpha", "beta", "Chapter 2", "x", "note", " ", "  ", "\n", "\n  ", "a&amp;b", "&lt;",
         "&eacute;", "&nbsp;", "1 < 2", "é", "“quoted”"]
ATTRS = [("class", "c"), ("id", "n1"), ("title", "a b"), ("href", "#x"), ("name", "f"),
         ("type", "hidden"), ("type", "text"), ("CLASS", "upper")]


def attributes(rng):
    out = []
    for _ in range(rng.choice([0, 0, 0, 1, 1, 2])):
        name, value = rng.choice(ATTRS)
        out.append(f' {name}="{value}"' if rng.random() < 0.8 else f" {name}={value.split()[0]}")
    return "".join(out)


def document(rng):
    """A random token stream, mostly well nested, with deliberate misnesting and strays."""
    vocabulary = [
        (FORMATTING, 5), (BLOCKS, 5), (TABLE, 4), (FORM, 2), (FOREIGN, 1),
        ([f"t:{k}" for k in T_KINDS], 4),
    ]
    names = [n for group, weight in vocabulary for n in group for _ in range(weight)]
    parts, open_names = [], []
    for _ in range(rng.randint(1, 40)):
        r = rng.random()
        if r < 0.30:
            name = rng.choice(names)
            if name.startswith("t:") and rng.random() < 0.2:
                name = "T:" + name[2:].capitalize()
            parts.append(f"<{name}{attributes(rng)}>")
            open_names.append(name)
        elif r < 0.50 and open_names:
            # Mostly the innermost, sometimes an outer one (misnesting).
            index = -1 if rng.random() < 0.7 else rng.randrange(len(open_names))
            parts.append(f"</{open_names.pop(index)}>")
        elif r < 0.55:
            parts.append(f"</{rng.choice(names)}>")
        elif r < 0.62:
            blank = " " if rng.random() < 0.3 else ""
            parts.append(f"<t:{rng.choice(T_KINDS)}{attributes(rng)}{blank}/>")
        elif r < 0.68:
            parts.append(f"<{rng.choice(VOID)}{attributes(rng)}>")
        elif r < 0.70:
            parts.append("<!-- c -->")
        else:
            parts.append(rng.choice(WORDS))
    if rng.random() < 0.5:
        parts.extend(f"</{n}>" for n in reversed(open_names))
    return "".join(parts)


def expand_self_closing(html):
    """The reader's own preparation, step for step (see markup::expand_self_closing)."""
    out, pos = [], 0
    while True:
        lt = html.find("<t:", pos)
        if lt < 0:
            break
        out.append(html[pos:lt])
        gt = html.find(">", lt)
        if gt < 0:
            pos = lt
            break
        if html[gt - 1] != "/":
            out.append(html[lt:gt + 1])
        else:
            slash = gt - 1
            name_end = next((i for i in range(lt + 1, slash) if html[i].isspace()), slash)
            out.append(html[lt:slash] + "></" + html[lt + 1:name_end] + ">")
        pos = gt + 1
    out.append(html[pos:])
    return "".join(out)


def reference_trees(node, docs):
    """The reference's body content for each document, after the reader's own preparation."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "parse5_trees.mjs")
    expanded = json.dumps([expand_self_closing(html) for html in docs]).encode()
    run = subprocess.run([node, script], input=expanded, capture_output=True, check=True)
    return json.loads(run.stdout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--reader", required=True)
    parser.add_argument("--node", default="node")
    parser.add_argument("--seed", type=int, default=20261213)
    parser.add_argument("--count", type=int, default=3000)
    parser.add_argument("--show", type=int, default=5, help="disagreements to print")
    args = parser.parse_args()

    rng = random.Random(args.seed)
    docs = [document(rng) for _ in range(args.count)]
    run = subprocess.run([args.reader], input=json.dumps(docs).encode(), capture_output=True, check=True)
    ours = json.loads(run.stdout)

    references = reference_trees(args.node, docs)
    failures = 0
    for html, mine, theirs in zip(docs, ours, references):
        if mine != theirs:
            failures += 1
            if failures <= args.show:
                print(f"document: {html!r}\n  reader:    {json.dumps(mine)}\n  reference: {json.dumps(theirs)}\n")
    print(f"{len(docs) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
