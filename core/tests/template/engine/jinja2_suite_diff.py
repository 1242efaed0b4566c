#!/usr/bin/python3
"""Differential test of the template engine against Jinja2's own test suite, read as data.

The test files of Debian's jinja2 source package (scripts/fetch-jinja2-tests.sh) are parsed,
never run: from every test function this script takes the templates it compiles, the loader
templates and environment settings it uses and the context it renders with, wherever these are
literals (or parametrized literals, f-strings over them, range() and the like). Each such render
becomes a case, rendered by python3-jinja2 and by our engine (render_cases); the two must give
the same text, or both fail.

Cases that exercise one of the engine's documented differences are listed, with the reason, in
jinja2_suite_known.json under "documented"; they do not count. Every other disagreement must be
listed there under "open", also with its reason, and at least 97% of the counted cases must
agree. A disagreement listed nowhere fails the test, and so does the agreement falling short.

Usage: jinja2_suite_diff.py RENDER_CASES SUITE_DIR [--list]
Exit code 77 (skipped) when the suite or python3-jinja2 is missing."""
import ast
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SKIP = 77
REQUIRED_AGREEMENT = 0.97

try:
    import jinja2
except ImportError:
    print("skipped: python3-jinja2 is not installed")
    sys.exit(SKIP)


class Unsupported(Exception):
    """A construct this reader does not evaluate; the render that needs it is left out."""


# ---------------------------------------------------------------------------------------------
# A small evaluator for the literal expressions the tests use. Anything else is Unsupported.

SAFE_CALLS = {"range": range, "list": list, "dict": dict, "tuple": tuple, "str": str, "int": int,
              "float": float, "sorted": sorted, "len": len}


def evaluate(node, names):
    if isinstance(node, ast.Constant):
        return node.value
    if isinstance(node, ast.Name):
        if node.id in names:
            return names[node.id]
        if node.id in ("True", "False", "None"):
            return {"True": True, "False": False, "None": None}[node.id]
        raise Unsupported(node.id)
    if isinstance(node, (ast.List, ast.Tuple)):
        items = [evaluate(e, names) for e in node.elts]
        return items if isinstance(node, ast.List) else tuple(items)
    if isinstance(node, ast.Dict):
        if any(k is None for k in node.keys):
            raise Unsupported("dict unpacking")
        return {evaluate(k, names): evaluate(v, names) for k, v in zip(node.keys, node.values)}
    if isinstance(node, ast.UnaryOp) and isinstance(node.op, ast.USub):
        return -evaluate(node.operand, names)
    if isinstance(node, ast.BinOp) and isinstance(node.op, (ast.Add, ast.Mult)):
        left, right = evaluate(node.left, names), evaluate(node.right, names)
        if isinstance(left, (int, float)) and isinstance(right, (int, float)):
            raise Unsupported("arithmetic")
        return left + right if isinstance(node.op, ast.Add) else left * right
    if isinstance(node, ast.JoinedStr):
        out = []
        for part in node.values:
            if isinstance(part, ast.Constant):
                out.append(part.value)
            elif isinstance(part, ast.FormattedValue) and part.conversion == -1 and part.format_spec is None:
                out.append(str(evaluate(part.value, names)))
            else:
                raise Unsupported("f-string format")
        return "".join(out)
    if isinstance(node, ast.Call) and isinstance(node.func, ast.Name) and node.func.id in SAFE_CALLS:
        args = [evaluate(a, names) for a in node.args]
        kwargs = {k.arg: evaluate(k.value, names) for k in node.keywords if k.arg}
        if len(kwargs) != len(node.keywords):
            raise Unsupported("** in call")
        if node.func.id == "range" and any(not isinstance(a, int) or abs(a) > 10000 for a in args):
            raise Unsupported("large range")
        return SAFE_CALLS[node.func.id](*args, **kwargs)
    if isinstance(node, ast.Call) and isinstance(node.func, ast.Attribute) and node.func.attr == "join" \
            and isinstance(node.func.value, ast.Constant):
        return node.func.value.value.join(evaluate(node.args[0], names))
    raise Unsupported(type(node).__name__)


def json_ready(value):
    """The value as our engine receives it from JSON, or Unsupported when JSON cannot hold it the
    way Python does (tuples, sets, non-string keys, objects)."""
    if value is None or isinstance(value, (bool, str)):
        return value
    if isinstance(value, int):
        if not -2**63 <= value < 2**63:
            raise Unsupported("big integer")
        return value
    if isinstance(value, float):
        return value
    if isinstance(value, list):
        return [json_ready(v) for v in value]
    if isinstance(value, range):
        return [json_ready(v) for v in value]
    if isinstance(value, dict):
        if not all(isinstance(k, str) for k in value):
            raise Unsupported("non-string key")
        return {k: json_ready(v) for k, v in value.items()}
    raise Unsupported(type(value).__name__)


# ---------------------------------------------------------------------------------------------
# Environments

ENV_SETTINGS = {"autoescape", "trim_blocks", "lstrip_blocks", "keep_trailing_newline", "undefined", "loader"}


def environment_from_call(call, names):
    """Settings and loader templates of `Environment(...)`, or Unsupported."""
    if not (isinstance(call, ast.Call) and isinstance(call.func, ast.Name) and call.func.id == "Environment"):
        raise Unsupported("environment")
    if call.args:
        raise Unsupported("positional environment arguments")
    env = {"autoescape": False, "strict": False, "trim_blocks": False, "lstrip_blocks": False,
           "keep_trailing_newline": False, "partials": {}}
    for kw in call.keywords:
        if kw.arg not in ENV_SETTINGS:
            raise Unsupported("environment option " + str(kw.arg))
        if kw.arg == "undefined":
            if not isinstance(kw.value, ast.Name) or kw.value.id not in ("StrictUndefined", "Undefined"):
                raise Unsupported("undefined class")
            env["strict"] = kw.value.id == "StrictUndefined"
        elif kw.arg == "loader":
            env["partials"] = loader_templates(kw.value, names)
        else:
            value = evaluate(kw.value, names)
            if not isinstance(value, bool):
                raise Unsupported("non-boolean setting")
            env[kw.arg] = value
    return env


def loader_templates(node, names):
    if isinstance(node, ast.Name) and node.id in names and isinstance(names[node.id], dict) \
            and names[node.id].get("__loader__"):
        return {k: v for k, v in names[node.id].items() if k != "__loader__"}
    if isinstance(node, ast.Call) and isinstance(node.func, ast.Name) and node.func.id == "DictLoader" \
            and len(node.args) == 1:
        templates = evaluate(node.args[0], names)
        if isinstance(templates, dict) and all(isinstance(v, str) for v in templates.values()):
            return templates
    raise Unsupported("loader")


DEFAULT_ENV = {"autoescape": False, "strict": False, "trim_blocks": False, "lstrip_blocks": False,
               "keep_trailing_newline": False, "partials": {}}


# ---------------------------------------------------------------------------------------------
# Reading test functions

class TemplateRef:
    def __init__(self, env, source=None, name=None):
        self.env, self.source, self.name = env, source, name


def render_args(call, names):
    context = {}
    for a in call.args:
        value = evaluate(a, names)
        if not isinstance(value, dict):
            raise Unsupported("positional context")
        context.update(value)
    for kw in call.keywords:
        if kw.arg is None:
            value = evaluate(kw.value, names)
            if not isinstance(value, dict):
                raise Unsupported("** context")
            context.update(value)
        else:
            context[kw.arg] = evaluate(kw.value, names)
    return json_ready(context)


class FunctionReader(ast.NodeVisitor):
    """Walks one test function in source order, tracking environments and templates bound to
    local names, and records a case for every render() whose inputs are all known."""

    def __init__(self, case_prefix, names, fixtures, params):
        self.prefix = case_prefix
        self.names = dict(names)
        self.names.update(params)
        self.envs = {}
        for p in fixtures:
            self.envs[p] = fixtures[p]
        self.templates = {}
        self.cases = []
        self.unsupported = 0

    def env_of(self, node):
        if isinstance(node, ast.Name) and node.id in self.envs:
            return self.envs[node.id]
        if isinstance(node, ast.Call):
            return environment_from_call(node, self.names)
        raise Unsupported("environment reference")

    def template_of(self, node):
        if isinstance(node, ast.Name) and node.id in self.templates:
            return self.templates[node.id]
        if isinstance(node, ast.Call) and isinstance(node.func, ast.Name) and node.func.id == "Template" \
                and len(node.args) == 1:
            settings = ast.Call(func=ast.Name(id="Environment"), args=[], keywords=node.keywords)
            return TemplateRef(environment_from_call(settings, self.names), source=evaluate(node.args[0], self.names))
        if isinstance(node, ast.Call) and isinstance(node.func, ast.Attribute):
            if node.func.attr == "from_string" and len(node.args) == 1 and not node.keywords:
                return TemplateRef(self.env_of(node.func.value), source=evaluate(node.args[0], self.names))
            if node.func.attr == "get_template" and len(node.args) == 1 and not node.keywords:
                return TemplateRef(self.env_of(node.func.value), name=evaluate(node.args[0], self.names))
        raise Unsupported("template reference")

    def visit_Assign(self, node):
        if len(node.targets) == 1 and isinstance(node.targets[0], ast.Name):
            target = node.targets[0].id
            self.templates.pop(target, None)
            self.envs.pop(target, None)
            try:
                self.templates[target] = self.template_of(node.value)
            except Unsupported:
                try:
                    self.envs[target] = self.env_of(node.value)
                except Unsupported:
                    try:
                        self.names[target] = evaluate(node.value, self.names)
                    except Unsupported:
                        self.names.pop(target, None)
        self.generic_visit(node)

    def visit_Call(self, node):
        if isinstance(node.func, ast.Attribute) and node.func.attr == "render":
            try:
                ref = self.template_of(node.func.value)
                context = render_args(node, self.names)
                self.add_case(ref, context)
            except Unsupported:
                self.unsupported += 1
            except Exception:  # noqa: BLE001 - an odd construct in the suite is just left out
                self.unsupported += 1
        self.generic_visit(node)

    def add_case(self, ref, context):
        env = ref.env
        partials = dict(env["partials"])
        if ref.source is not None:
            if not isinstance(ref.source, str):
                raise Unsupported("non-string source")
            template = ref.source
        else:
            if ref.name not in partials:
                raise Unsupported("template not in loader")
            template = partials[ref.name]
        case = {"id": f"{self.prefix}#{len(self.cases)}", "template": template, "data": context,
                "autoescape": env["autoescape"], "strict": env["strict"], "trim_blocks": env["trim_blocks"],
                "lstrip_blocks": env["lstrip_blocks"], "keep_trailing_newline": env["keep_trailing_newline"]}
        if partials:
            case["partials"] = partials
        self.cases.append(case)


def parametrizations(func, names):
    """The parameter sets of a test's parametrize marks (their product), or one empty set."""
    sets = [{}]
    for deco in func.decorator_list:
        if not (isinstance(deco, ast.Call) and isinstance(deco.func, ast.Attribute)
                and deco.func.attr == "parametrize" and len(deco.args) >= 2):
            continue
        arg_names = [n.strip() for n in evaluate(deco.args[0], names).split(",")] \
            if isinstance(deco.args[0], ast.Constant) else evaluate(deco.args[0], names)
        rows = []
        for row in deco.args[1].elts if isinstance(deco.args[1], (ast.List, ast.Tuple)) else []:
            if isinstance(row, ast.Call) and isinstance(row.func, ast.Attribute) and row.func.attr == "param":
                row = ast.Tuple(elts=row.args) if len(arg_names) > 1 else row.args[0]
            try:
                values = evaluate(row, names)
            except Unsupported:
                continue
            rows.append(dict(zip(arg_names, values)) if len(arg_names) > 1 else {arg_names[0]: values})
        sets = [dict(s, **r) for s in sets for r in rows]
    return sets


def module_names(tree):
    """Module constants (strings, literal containers) and fixtures returning an Environment."""
    names, fixtures = {}, {}
    for node in tree.body:
        if isinstance(node, ast.Assign) and len(node.targets) == 1 and isinstance(node.targets[0], ast.Name):
            try:
                names[node.targets[0].id] = evaluate(node.value, names)
            except Unsupported:
                pass
    for node in ast.walk(tree):
        if isinstance(node, ast.FunctionDef) and any(
                (isinstance(d, ast.Attribute) and d.attr == "fixture")
                or (isinstance(d, ast.Call) and isinstance(d.func, ast.Attribute) and d.func.attr == "fixture")
                for d in node.decorator_list):
            returns = [n for n in ast.walk(node) if isinstance(n, ast.Return) and n.value is not None]
            if len(returns) == 1:
                try:
                    fixtures[node.name] = environment_from_call(returns[0].value, names)
                except Unsupported:
                    pass
    return names, fixtures


def read_suite(suite_dir):
    cases, left_out = [], 0
    for file_name in sorted(os.listdir(suite_dir)):
        if not (file_name.startswith("test_") and file_name.endswith(".py")):
            continue
        if file_name in ("test_async.py", "test_async_filters.py", "test_nativetypes.py"):
            continue  # async and native-type rendering are not this engine's interface
        tree = ast.parse(open(os.path.join(suite_dir, file_name), encoding="utf-8").read())
        names, fixtures = module_names(tree)
        fixtures.setdefault("env", DEFAULT_ENV)
        for scope, func in test_functions(tree):
            for index, params in enumerate(parametrizations(func, names)):
                usable = {p.arg: fixtures[p.arg] for p in func.args.args if p.arg in fixtures}
                prefix = f"{file_name[:-3]}::{scope}{func.name}" + (f"[{index}]" if index else "")
                reader = FunctionReader(prefix, names, usable, params)
                for stmt in func.body:
                    reader.visit(stmt)
                cases.extend(reader.cases)
                left_out += reader.unsupported
    return cases, left_out


def test_functions(tree):
    for node in tree.body:
        if isinstance(node, ast.FunctionDef) and node.name.startswith("test"):
            yield "", node
        elif isinstance(node, ast.ClassDef):
            for sub in node.body:
                if isinstance(sub, ast.FunctionDef) and sub.name.startswith("test"):
                    yield node.name + ".", sub


# ---------------------------------------------------------------------------------------------
# Rendering and comparing

def render_reference(case):
    env = jinja2.Environment(
        loader=jinja2.DictLoader(dict(case.get("partials", {}), main=case["template"])),
        autoescape=case["autoescape"], trim_blocks=case["trim_blocks"], lstrip_blocks=case["lstrip_blocks"],
        keep_trailing_newline=case["keep_trailing_newline"],
        undefined=jinja2.StrictUndefined if case["strict"] else jinja2.Undefined)
    try:
        return {"output": env.get_template("main").render(**case["data"])}
    except RecursionError:
        return {"error": "RecursionError"}
    except Exception as e:  # noqa: BLE001 - any failure is a result to compare
        return {"error": type(e).__name__ + ": " + str(e)}


def render_ours(binary, cases):
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump(cases, f)
        path = f.name
    try:
        out = subprocess.run([binary, path], capture_output=True, text=True, check=True, timeout=600).stdout
    finally:
        os.unlink(path)
    return [json.loads(line) for line in out.splitlines()]


def agree(ours, reference):
    if "error" in reference:
        return "error" in ours
    return ours.get("output") == reference["output"]


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    binary, suite_dir = sys.argv[1], sys.argv[2]
    if not os.path.isfile(os.path.join(suite_dir, ".complete")):
        print(f"skipped: Jinja2's test suite is not in {suite_dir} (scripts/fetch-jinja2-tests.sh could not fetch it)")
        return SKIP
    known = json.load(open(os.path.join(HERE, "jinja2_suite_known.json"), encoding="utf-8"))
    documented, open_items = known["documented"], known["open"]
    cases, left_out = read_suite(suite_dir)
    ours = render_ours(binary, cases)
    counted = agreed = 0
    failures, stale = [], []
    for case, got in zip(cases, ours):
        want = render_reference(case)
        same = agree(got, want)
        if "--list" in sys.argv and not same:
            print(json.dumps({"id": case["id"], "template": case["template"], "data": case["data"],
                              "ours": got, "jinja2": want}, ensure_ascii=False))
        if case["id"] in documented:
            continue
        counted += 1
        agreed += same
        if not same and case["id"] not in open_items:
            failures.append((case, got, want))
        if same and case["id"] in open_items:
            stale.append(case["id"])
    share = agreed / counted if counted else 0.0
    print(f"{len(cases)} renders read from the suite ({left_out} left out: inputs that are not literals); "
          f"{len(cases) - counted} exercise documented differences; {agreed} of {counted} others agree "
          f"({share:.1%}, required {REQUIRED_AGREEMENT:.0%})")
    for case_id in stale:
        print(f"note: {case_id} agrees now; drop it from the open list")
    for case, got, want in failures:
        print(f"DISAGREES {case['id']}: {json.dumps(case['template'])} data={json.dumps(case['data'])}\n"
              f"  ours:   {json.dumps(got)}\n  jinja2: {json.dumps(want)}")
    return 0 if not failures and share >= REQUIRED_AGREEMENT else 1


if __name__ == "__main__":
    sys.exit(main())
