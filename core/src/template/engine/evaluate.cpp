// Expression evaluation. Errors are located at the innermost expression that failed; values of
// added filters and functions pass through untouched.

#include <algorithm>

#include "template/engine/render.h"

namespace vellox::jinja {

using ast::Expr;
using ast::ExprKind;

namespace {

// Bools count as integers here. Any other type yields nullopt, which the caller turns into an
// error; none is filtered out before this is called.
std::optional<int64_t> slice_bound(const Value& v) {
    if (v.is_int() || v.is_bool()) return v.as_int();
    return std::nullopt;
}

// Python slice semantics on `len` items; returns the selected indices.
std::vector<size_t> slice_indices(size_t len, std::optional<int64_t> start, std::optional<int64_t> stop,
                                  int64_t step) {
    // slice_range gives the first index and an exclusive end; stepping from one toward the other
    // yields Python's order. Example: len 5 with start and stop omitted and step -2 gives 4, 2, 0.
    std::vector<size_t> out;
    const auto [first, end] = slice_range(static_cast<int64_t>(len), start, stop, step);
    if (step > 0)
        for (int64_t i = first; i < end; i += step) out.push_back(static_cast<size_t>(i));
    else
        for (int64_t i = first; i > end; i += step) out.push_back(static_cast<size_t>(i));
    return out;
}

// The bytes a walk to character `index` of `text` may read, from the end the index counts from.
size_t walk_bytes(const std::string& text, int64_t index) {
    // The magnitude is taken in unsigned arithmetic so that negating INT64_MIN cannot overflow.
    uint64_t distance = index < 0 ? 0 - static_cast<uint64_t>(index) : static_cast<uint64_t>(index);
    // A UTF-8 character is at most four bytes, so reaching character n reads at most 4n bytes,
    // capped at the text. Example: index -3 on a 100-byte string gives 12.
    return static_cast<size_t>(std::min<uint64_t>(distance * 4, text.size()));
}

// The size of the largest string or list among an operation's input and arguments.
size_t largest_input(const Value& input, const Args& args) {
    // This is the baseline check_growth compares a result against: a result no larger than its
    // largest part is not treated as growth.
    size_t largest = value_bytes(input);
    for (const Value& v : args.positional) largest = std::max(largest, value_bytes(v));
    for (const auto& [_, v] : args.keyword) largest = std::max(largest, value_bytes(v));
    return largest;
}

}  // namespace

// Applies a binary operator to values already evaluated and points any failure at the operand
// responsible. An undefined right side of `in` or `not in` answers false or true without calling
// operate.
Result<Value> Renderer::combine(const Expr& e, const Value& a, const Value& b) {
    if (is_strict_undefined(a) || is_strict_undefined(b))
        return fail(is_strict_undefined(a) ? e.a.get() : e.b.get(), ErrorKind::UndefinedValue, "");
    if (b.is_undefined() && (e.op == ast::BinOp::In || e.op == ast::BinOp::NotIn))
        return Value(e.op == ast::BinOp::NotIn);
    auto res = operate(e.op, a, b);
    if (!res) {
        Error err = std::move(res).error();
        const Expr* where =
            err.kind == ErrorKind::UndefinedValue ? (a.is_undefined() ? e.a.get() : e.b.get()) : &e;
        return locate(std::move(err), where->line, where->offset);
    }
    // Growth is measured against the larger operand only once the result passes the value cap,
    // which keeps ordinary results off this path.
    if (past_value_cap(*res)) [[unlikely]]
        if (auto g = check_growth(*res, std::max(value_bytes(a), value_bytes(b)), &e); !g)
            return std::move(g).error();
    return res;
}

// Only strict undefined fails a truth test; any other undefined goes to truthy().
Result<bool> Renderer::truth(const Value& v, const Expr* at) {
    if (is_strict_undefined(v)) return fail(at, ErrorKind::UndefinedValue, "");
    return v.truthy();
}

// Positional arguments are evaluated before keyword arguments, each in source order; the first
// error stops evaluation and is returned as it is.
Result<Args> Renderer::eval_args(const ast::CallArgs& a) {
    Args args;
    args.positional.reserve(a.positional.size());
    for (const auto& e : a.positional) {
        auto v = eval(*e);
        if (!v) return std::move(v).error();
        args.positional.push_back(std::move(*v));
    }
    for (const auto& [k, e] : a.keyword) {
        auto v = eval(*e);
        if (!v) return std::move(v).error();
        args.keyword.emplace_back(k, std::move(*v));
    }
    return args;
}

// Calls a value with arguments already evaluated. A macro pays a fixed step count up front, since
// its body is charged as it runs; any other callable is charged for its arguments before the call
// and for its result after it. Errors are located at the call expression.
Result<Value> Renderer::call_value(const Value& callee, const Args& args, const Expr& at) {
    const detail::Callable* c = callee.callable();
    // A macro's body is charged as it runs; other functions read their arguments' top level
    // (range, dict) and are charged for what they build.
    uint64_t paid = 0;
    if (c && c->is_macro()) {
        if (over_step_budget(macro_call_steps)) [[unlikely]]
            return step_budget_error(at.line, at.offset);
    } else {
        // A function has no input value, so only the arguments are charged, at Items reach.
        auto charged = charge_operation(Reach::Items, Value(), &args, nullptr);
        if (!charged) return locate(std::move(charged).error(), at.line, at.offset);
        paid = *charged;
    }
    if (c) {
        auto res = c->call(this, args);
        if (!res) return locate(std::move(res).error(), at.line, at.offset);
        if (!c->is_macro())
            if (auto charged = charge_result(Reach::Items, *res, paid); !charged)
                return locate(std::move(charged).error(), at.line, at.offset);
        // A macro's text is rendered output, bounded with the rest of the output.
        if (past_value_cap(*res) && !c->is_macro()) [[unlikely]]
            if (auto g = check_growth(*res, largest_input(Value(), args), &at); !g)
                return std::move(g).error();
        return res;
    }
    // An undefined callee that is a plain name, as in `foo()` with foo not defined, reports the
    // unknown function by name; any other undefined callee reports an undefined value.
    if (callee.is_undefined()) {
        if (at.a && at.a->kind == ExprKind::Name) return fail(&at, ErrorKind::UnknownFunction, at.a->name);
        return fail(&at, ErrorKind::UndefinedValue, "");
    }
    return fail(&at, ErrorKind::InvalidOperation,
                "'" + std::string(type_name(callee)) + "' object is not callable");
}

// Runs a named filter. The cached lookups from resolution are used only while the template's
// filter version matches the environment's; otherwise both kinds of filter are looked up by name
// again.
Result<Value> Renderer::apply_filter(std::string_view name, const Value& input, const Args& args,
                                     const Expr& at) {
    // Strict undefined input fails before the filter runs, except in default and d, whose purpose
    // is to replace such a value.
    if (is_strict_undefined(input) && name != "default" && name != "d")
        return fail(at.a ? at.a.get() : &at, ErrorKind::UndefinedValue, "");
    const Filter* added = nullptr;
    BuiltinFilter builtin = nullptr;
    FilterCharge charge;
    // With no current template the cache can't be checked, so the name lookups are used.
    if (tmpl && tmpl->filters_version == env.filters_version) {
        added = at.added_filter;
        builtin = at.builtin_filter;
        charge = at.filter_charge;
    } else {
        auto it = env.filters.find(name);
        added = it == env.filters.end() ? nullptr : &it->second;
        builtin = find_builtin_filter(name);
        // The charge is looked up only for built-ins; an added filter keeps the furthest default
        // charge.
        if (!added) charge = filter_charge(name);
    }
    // A name fails only when it is neither added nor built in.
    if (!added && !builtin) return fail(&at, ErrorKind::UnknownFilter, std::string(name));
    Result<Value> res = run_filter(charge, input, args, added, builtin);
    if (!res) return locate(std::move(res).error(), at.line, at.offset);
    if (past_value_cap(*res)) [[unlikely]]
        if (auto c = check_growth(*res, largest_input(input, args), &at); !c) return std::move(c).error();
    return res;
}

Result<bool> Renderer::apply_test(std::string_view name, const Value& input, const Args& args,
                                  const Expr& at) {
    // The test cached at resolution is used when present; a null one is looked up again by name
    // before an unknown test is reported.
    BuiltinTest t = at.builtin_test;
    Reach reach = at.test_reach;
    if (!t) {
        t = find_builtin_test(name);
        reach = test_reach(name);
    }
    if (!t) return fail(&at, ErrorKind::UnknownTest, std::string(name));
    auto res = run_test(reach, input, args, t);
    if (!res) return locate(std::move(res).error(), at.line, at.offset);
    return res;
}

// The largest direct part sets the growth baseline; for a map, keys count as parts as well as
// values.
Result<Ok> Renderer::check_literal_growth(const Value& v, const Expr& e) const {
    size_t largest = 0;
    if (v.is_list())
        for (const Value& item : v.as_list()) largest = std::max(largest, value_bytes(item));
    else
        for (const auto& [key, item] : v.as_map()) largest = std::max({largest, value_bytes(key), value_bytes(item)});
    return check_growth(v, largest, &e);
}

// Every subexpression passes through here, so the stack check runs before any recursion, and
// values that are built get checked for depth and size where they are made.
Result<Value> Renderer::eval(const Expr& e) {
    if (stack_exhausted()) return fail(&e, ErrorKind::InvalidOperation, std::string(recursion_limit_detail));
    auto v = eval_expr(e);
    bool literal = e.kind == ExprKind::List || e.kind == ExprKind::Tuple || e.kind == ExprKind::Dict;
    bool builds = literal || e.kind == ExprKind::Call || e.kind == ExprKind::Filter;
    // Errors replace `v` rather than return apart from it, so it is built in the caller's place.
    if (builds && v && detail::nesting_depth(*v) > max_value_depth) {
        v = fail(&e, ErrorKind::InvalidOperation,
                 "value nested deeper than " + std::to_string(max_value_depth) + " levels");
    } else if (literal && v && past_value_cap(*v)) [[unlikely]] {
        // A literal list or map is refused where it is built once it passes the value cap, unless
        // it is no larger than one of its parts: holding a sub-list twice per level doubles it.
        if (auto g = check_literal_growth(*v, e); !g) v = std::move(g).error();
    }
    return v;
}

Result<Value> Renderer::eval_expr(const Expr& e) {
    switch (e.kind) {
        case ExprKind::Const:
            return e.value;
        case ExprKind::Name: {
            // A name that isn't found yields Value() instead of an error; the expression that uses
            // it decides whether that fails.
            const Value* v = lookup(e.name);
            return v ? *v : Value();
        }
        case ExprKind::Attr: {
            // `name.attr` is the most common expression; reading the variable in place saves
            // copying it.
            if (e.a->kind == ExprKind::Name) {
                const Value* obj = lookup(e.a->name);
                if (!obj || obj->is_undefined()) return fail(e.a.get(), ErrorKind::UndefinedValue, "");
                return get_attr(*obj, e.name);
            }
            auto obj = eval(*e.a);
            if (!obj) return obj;
            if (obj->is_undefined()) return fail(e.a.get(), ErrorKind::UndefinedValue, "");
            return get_attr(*obj, e.name);
        }
        case ExprKind::Item: {
            auto obj = eval(*e.a);
            if (!obj) return obj;
            // The key is evaluated before the container is checked for undefined, so an error in
            // the key expression is reported first.
            auto key = eval(*e.b);
            if (!key) return key;
            if (obj->is_undefined()) return fail(e.a.get(), ErrorKind::UndefinedValue, "");
            // A character of a string is found by walking to it.
            if (obj->is_string() && (key->is_int() || key->is_bool()))
                if (auto c = charge(walk_bytes(obj->as_string(), key->as_int())); !c)
                    return locate(std::move(c).error(), e.line, e.offset);
            return get_item(*obj, *key);
        }
        case ExprKind::Slice: {
            auto obj = eval(*e.a);
            if (!obj) return obj;
            // Slots for start, stop and step; an omitted part and an explicit none both stay
            // nullopt.
            std::optional<int64_t> bounds[3];
            const ast::ExprPtr* parts[3] = {&e.b, &e.c, &e.d};
            for (int i = 0; i < 3; ++i) {
                if (!*parts[i]) continue;
                auto v = eval(**parts[i]);
                if (!v) return v;
                if (v->is_none()) continue;
                bounds[i] = slice_bound(*v);
                if (!bounds[i])
                    return fail(parts[i]->get(), ErrorKind::InvalidOperation,
                                "slice indices must be integers or none");
            }
            // Without an explicit step the slice moves forward one item at a time.
            int64_t step = bounds[2].value_or(1);
            if (step == 0) return fail(&e, ErrorKind::InvalidOperation, "slice step cannot be zero");
            if (obj->is_list()) {
                const auto& items = obj->as_list();
                std::vector<Value> out;
                for (size_t i : slice_indices(items.size(), bounds[0], bounds[1], step))
                    out.push_back(items[i]);
                // The list is charged for the items copied, after they are copied.
                if (auto c = charge(0, out.size()); !c) return locate(std::move(c).error(), e.line, e.offset);
                return Value(std::move(out));
            }
            // Charged for the walks to both bounds and the items or bytes copied.
            if (obj->is_string()) {
                const std::string& text = obj->as_string();
                std::string out;
                if (step == 1) {
                    // Example: `s[2:-3]` on a 100-byte string charges 8 + 12 = 20 bytes of
                    // walking, then the bytes copied.
                    size_t walked = walk_bytes(text, bounds[0].value_or(0)) + walk_bytes(text, bounds[1].value_or(0));
                    if (auto c = charge(walked); !c) return locate(std::move(c).error(), e.line, e.offset);
                    out = string_slice(text, bounds[0], bounds[1]);
                    if (auto c = charge(out.size()); !c)
                        return locate(std::move(c).error(), e.line, e.offset);
                } else {
                    // Every character is visited, as a text filter visits them.
                    if (auto c = charge_operation(Reach::Text, *obj, nullptr, nullptr); !c)
                        return locate(std::move(c).error(), e.line, e.offset);
                    out = string_step_slice(text, bounds[0], bounds[1], step);
                }
                // Slicing safe markup keeps it safe, so it is not escaped again when printed.
                return obj->is_safe() ? Value::safe_string(std::move(out)) : Value(std::move(out));
            }
            if (obj->is_undefined()) return fail(e.a.get(), ErrorKind::UndefinedValue, "");
            return fail(&e, ErrorKind::InvalidOperation, "cannot slice " + std::string(type_name(*obj)));
        }
        case ExprKind::Call: {
            // A method call resolves in a fixed order: the object's own methods when it is
            // callable (loop.cycle), then a callable stored under that key, then a built-in method
            // charged by its reach.
            if (e.a->kind == ExprKind::Attr) {
                auto obj = eval(*e.a->a);
                if (!obj) return obj;
                if (obj->is_undefined()) return fail(e.a->a.get(), ErrorKind::UndefinedValue, "");
                auto args = eval_args(e.args);
                if (!args) return std::move(args).error();
                if (const detail::Callable* c = obj->callable()) {
                    if (over_step_budget()) [[unlikely]]
                        return step_budget_error(e.line, e.offset);
                    // nullopt means the object has no such method, so lookup continues with its
                    // attributes.
                    if (auto res = c->call_method(this, e.a->name, *args)) {
                        if (!*res) return locate(std::move(*res).error(), e.line, e.offset);
                        return std::move(*res);
                    }
                }
                // A callable stored under that key wins over a method of the same name.
                Value member = get_attr(*obj, e.a->name);
                if (member.is_callable()) return call_value(member, *args, e);
                // The built-in is charged for reading its object and arguments before it runs, and
                // for its result after it runs.
                Reach reach = method_reach(*obj, e.a->name);
                auto paid = charge_operation(reach, *obj, &*args, nullptr);
                if (!paid) return locate(std::move(paid).error(), e.line, e.offset);
                if (auto res = call_builtin_method(*this, *obj, e.a->name, *args)) {
                    if (!*res) return locate(std::move(*res).error(), e.line, e.offset);
                    if (auto c = charge_result(reach, **res, *paid); !c)
                        return locate(std::move(c).error(), e.line, e.offset);
                    if (past_value_cap(**res)) [[unlikely]]
                        if (auto g = check_growth(**res, largest_input(*obj, *args), &e); !g)
                            return std::move(g).error();
                    return std::move(*res);
                }
                return fail(&e, ErrorKind::UnknownMethod,
                            std::string(type_name(*obj)) + " has no method named " + e.a->name);
            }
            auto callee = eval(*e.a);
            if (!callee) return callee;
            auto args = eval_args(e.args);
            if (!args) return std::move(args).error();
            return call_value(*callee, *args, e);
        }
        case ExprKind::Filter: {
            auto input = eval(*e.a);
            if (!input) return input;
            auto args = eval_args(e.args);
            if (!args) return std::move(args).error();
            return apply_filter(e.name, *input, *args, e);
        }
        case ExprKind::Test: {
            // `x.y is defined` with `x` undefined is false rather than an error.
            Result<Value> input = Value();
            // Both tests read the same value and differ only in the result, so each takes this
            // path.
            bool defined_test = e.name == "defined" || e.name == "undefined";
            if (defined_test && (e.a->kind == ExprKind::Attr || e.a->kind == ExprKind::Item)) {
                auto obj = eval(*e.a->a);
                if (!obj) return obj;
                // When the object is undefined the member is not looked up at all, and the test
                // sees an undefined input.
                if (obj->is_undefined()) {
                    input = Value();
                } else if (e.a->kind == ExprKind::Attr) {
                    input = get_attr(*obj, e.a->name);
                } else {
                    auto key = eval(*e.a->b);
                    if (!key) return key;
                    input = get_item(*obj, *key);
                }
            } else {
                input = eval(*e.a);
            }
            if (!input) return input;
            auto args = eval_args(e.args);
            if (!args) return std::move(args).error();
            auto res = apply_test(e.name, *input, *args, e);
            if (!res) return std::move(res).error();
            // `is not` flips the test's answer.
            return Value(e.negated ? !*res : *res);
        }
        case ExprKind::Not: {
            auto v = eval(*e.a);
            if (!v) return v;
            auto t = truth(*v, e.a.get());
            if (!t) return std::move(t).error();
            return Value(!*t);
        }
        case ExprKind::Neg:
        case ExprKind::Pos: {
            auto v = eval(*e.a);
            if (!v) return v;
            // Bools negate as integers: -true gives -1.
            if (v->is_int() || v->is_bool()) {
                int64_t i = v->as_int();
                if (e.kind == ExprKind::Pos) return Value(i);
                // INT64_MIN has no positive counterpart in int64, so negating it is refused.
                if (i == INT64_MIN) return fail(&e, ErrorKind::InvalidOperation, "integer overflow");
                return Value(-i);
            }
            if (v->is_float()) return Value(e.kind == ExprKind::Neg ? -v->as_double() : v->as_double());
            if (v->is_undefined()) return fail(e.a.get(), ErrorKind::UndefinedValue, "");
            return fail(&e, ErrorKind::InvalidOperation,
                        "bad operand type for unary " + std::string(e.kind == ExprKind::Neg ? "-" : "+") +
                            ": '" + std::string(type_name(*v)) + "'");
        }
        case ExprKind::Binary: {
            auto a = eval(*e.a);
            if (!a) return a;
            auto b = eval(*e.b);
            if (!b) return b;
            return combine(e, *a, *b);
        }
        // Python-style: the result is an operand, not a bool, and the right side is evaluated only
        // when needed. Example: `0 and x` gives 0 without evaluating x.
        case ExprKind::And: {
            auto a = eval(*e.a);
            if (!a) return a;
            auto t = truth(*a, e.a.get());
            if (!t) return std::move(t).error();
            if (!*t) return a;
            return eval(*e.b);
        }
        case ExprKind::Or: {
            auto a = eval(*e.a);
            if (!a) return a;
            auto t = truth(*a, e.a.get());
            if (!t) return std::move(t).error();
            // Example: `"" or "none"` evaluates and returns "none".
            if (*t) return a;
            return eval(*e.b);
        }
        case ExprKind::Cond: {
            auto c = eval(*e.a);
            if (!c) return c;
            auto t = truth(*c, e.a.get());
            if (!t) return std::move(t).error();
            if (*t) return eval(*e.b);
            if (e.c) return eval(*e.c);
            // A conditional without an else whose condition is false yields silent undefined.
            return Value::silent_undefined();
        }
        case ExprKind::List:
        case ExprKind::Tuple: {
            std::vector<Value> items;
            items.reserve(e.items.size());
            for (const auto& i : e.items) {
                auto v = eval(*i);
                if (!v) return v;
                items.push_back(std::move(*v));
            }
            // A tuple holds the same items as a list and differs only in how it prints.
            return e.kind == ExprKind::Tuple ? make_tuple(std::move(items)) : Value(std::move(items));
        }
        case ExprKind::Dict: {
            ValueMap map;
            map.reserve(e.items.size() / 2);
            // Items alternate key and value, so each step takes a pair.
            for (size_t i = 0; i + 1 < e.items.size(); i += 2) {
                auto k = eval(*e.items[i]);
                if (!k) return k;
                auto v = eval(*e.items[i + 1]);
                if (!v) return v;
                // The key is checked only after the value is evaluated, so an error in the value
                // is reported first. Lists and maps are refused as keys with Python's message.
                if (!(k->is_string() || k->is_number() || k->is_bool() || k->is_none()))
                    return fail(e.items[i].get(), ErrorKind::NotAKey,
                                "unhashable type: '" + std::string(type_name(*k)) + "'");
                map.insert(std::move(*k), std::move(*v));
            }
            return Value(std::move(map));
        }
    }
    // Reached only for a kind the switch does not handle, which yields Value().
    return Value();
}

}  // namespace vellox::jinja
