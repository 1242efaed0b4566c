// Statement execution: output with auto-escaping, control flow, scopes, macros and callers,
// includes, imports and template inheritance. Expressions are in evaluate.cpp.
//
// Scopes are one stack of (name, value) entries with scope start marks (Locals, hashed once it
// grows). A macro call raises a barrier so its body sees only its own locals, its closure and
// its module.

#include "template/engine/render.h"

#include <algorithm>

namespace vellox::jinja {

using ast::Node;
using ast::NodeKind;

namespace {

// Renderer state that a macro call, include or import replaces and restores.
struct SavedFrame {
    // r is the renderer whose fields are put back. Every other field copies the Renderer member of
    // the same name when the frame is built. The vars stack, the scope marks and r.out are not
    // saved here, so callers pop their own scopes and restore output themselves.
    Renderer& r;
    size_t barrier, module_depth;
    Module* module;
    const ast::Template* tmpl;
    bool autoescape, suppress_output;
    const ast::Template* parent;
    BlockChains* blocks;
    const ValueMap* context;
    const ModuleLink* outer;
    explicit SavedFrame(Renderer& renderer)
        : r(renderer),
          barrier(r.barrier),
          module_depth(r.module_depth),
          module(r.module),
          tmpl(r.tmpl),
          autoescape(r.autoescape),
          suppress_output(r.suppress_output),
          parent(r.parent),
          blocks(r.blocks),
          context(r.context),
          outer(r.outer) {}
    // Restores on every exit path, including the early error returns below. A macro call, block,
    // include or import can therefore leave at any point without resetting these fields by hand.
    ~SavedFrame() {
        r.barrier = barrier;
        r.module_depth = module_depth;
        r.module = module;
        r.tmpl = tmpl;
        r.autoescape = autoescape;
        r.suppress_output = suppress_output;
        r.parent = parent;
        r.blocks = blocks;
        r.context = context;
        r.outer = outer;
    }
};

// Counts one level of nesting for as long as it lives. enter_recursion only checks depth + 1
// against the limit, so each caller pairs that check with this guard to raise depth and lower it
// again on every return.
struct DepthGuard {
    uint32_t& d;
    explicit DepthGuard(uint32_t& depth) : d(depth) { ++d; }
    ~DepthGuard() { --d; }
};

// ---------------------------------------------------------------------------------------------
// Macros and callers

struct MacroObj final : detail::Callable {
    // For a caller, name() and attr("arguments") read this CallBlock node. Its params are the ones
    // a call block declares.
    const Node* node = nullptr;           // Macro node, or CallBlock node for a caller
    const ast::Template* tmpl = nullptr;  // where the body lives (line numbers, escaping)
    Module* module = nullptr;             // owned by the Renderer, which outlives every macro call
    const ValueMap* context = nullptr;    // the render context if the module sees it
    // Name/value pairs copied from the stack when the macro is defined. On each call they are
    // pushed in the first scope, below the parameters, so a parameter of the same name shadows
    // them.
    std::vector<std::pair<std::string_view, Value>> closure;
    // The three flags are copied from the node by make_macro. uses_varargs lets surplus positional
    // arguments through and collects them as `varargs`.
    bool uses_varargs = false;
    bool uses_kwargs = false;
    bool uses_caller = false;

    std::string_view name() const override {
        return node->kind == NodeKind::Macro ? std::string_view(node->text) : "caller";
    }
    bool is_macro() const override { return true; }
    // Any attribute other than "name" and "arguments" yields an empty Value. "arguments" lists
    // parameter names in declaration order.
    Value attr(std::string_view n) const override {
        if (n == "name") return Value(std::string(name()));
        if (n == "arguments") {
            std::vector<Value> names;
            for (const auto& p : node->params) names.emplace_back(p.name);
            return Value(std::move(names));
        }
        return Value();
    }
    Result<Value> call(Renderer* r, const Args& args) const override;
};

// Forward declaration, because node and body walks recurse into each other.
bool body_uses_name(const ast::Body& body, std::string_view name);

// Depth-first search through every sub-expression slot (a to d), list items, and positional and
// keyword call arguments. It stops at the first Name expression spelled like `name`. A null slot
// returns false, which ends each branch.
bool expr_uses_name(const ast::Expr* e, std::string_view name) {
    if (!e) return false;
    if (e->kind == ast::ExprKind::Name && e->name == name) return true;
    if (expr_uses_name(e->a.get(), name) || expr_uses_name(e->b.get(), name) ||
        expr_uses_name(e->c.get(), name) || expr_uses_name(e->d.get(), name))
        return true;
    for (const auto& i : e->items)
        if (expr_uses_name(i.get(), name)) return true;
    for (const auto& i : e->args.positional)
        if (expr_uses_name(i.get(), name)) return true;
    for (const auto& [_, v] : e->args.keyword)
        if (expr_uses_name(v.get(), name)) return true;
    return false;
}

// Only the value side of `assigns` and the filters' expressions are searched, together with expr,
// cond, branch conditions and bodies, body and else_body. A nested Macro node is skipped entirely.
bool node_uses_name(const Node& n, std::string_view name) {
    if (n.kind == NodeKind::Macro) return false;  // a nested macro has its own varargs
    if (expr_uses_name(n.expr.get(), name) || expr_uses_name(n.cond.get(), name)) return true;
    for (const auto& b : n.branches)
        if (expr_uses_name(b.cond.get(), name) || body_uses_name(b.body, name)) return true;
    for (const auto& [_, v] : n.assigns)
        if (expr_uses_name(v.get(), name)) return true;
    for (const auto& f : n.filters)
        if (expr_uses_name(f.get(), name)) return true;
    return body_uses_name(n.body, name) || body_uses_name(n.else_body, name);
}

bool body_uses_name(const ast::Body& body, std::string_view name) {
    for (const auto& n : body)
        if (node_uses_name(*n, name)) return true;
    return false;
}

}  // namespace

// Reports whether `name` is read anywhere in the body, nested statements included, except inside
// nested macro definitions.
bool body_reads_name(const ast::Body& body, std::string_view name) {
    return body_uses_name(body, name);
}

namespace {

// Binds arguments and renders the body as text. It opens two scopes above a barrier placed at the
// current stack top: the first holds the closure and the second the parameters, `caller`,
// `varargs` and `kwargs`. Lookups then see these, the defining module and context, and globals,
// but not the caller's locals.
Result<Value> MacroObj::call(Renderer* rp, const Args& args) const {
    Renderer& r = *rp;
    if (auto g = r.enter_recursion(node); !g) return std::move(g).error();
    DepthGuard depth(r.depth);
    // The text is markup when the caller escapes, wherever the macro was defined.
    bool caller_escapes = r.autoescape;
    const auto& params = node->params;
    // Example: `macro m(a, b)` called as m(1, 2, 3) fails here unless the body reads `varargs`. If
    // it does, 3 goes to varargs.
    if (args.positional.size() > params.size() && !uses_varargs)
        return make_error(ErrorKind::TooManyArguments, "macro '" + std::string(name()) +
                                                           "' takes not more than " +
                                                           std::to_string(params.size()) + " argument(s)");
    // Declared after the argument-count check, so that early return has nothing to restore.
    SavedFrame saved(r);
    r.push_scope();
    // The barrier is the stack position where the macro's own entries begin. Lookup passes it to
    // vars.find, which hides every entry below, such as the caller's loop variables.
    r.barrier = r.vars.size();
    // With no module scope, lookup searches module->vars directly. The defining template's
    // top-level names are not on the stack above the barrier.
    r.module_depth = Renderer::no_module_scope;
    r.module = module;
    r.context = context;
    r.outer = nullptr;
    r.tmpl = tmpl;
    // Escaping inside the body follows the template that defined the macro.
    r.autoescape = tmpl->escape == AutoEscape::Html;
    r.suppress_output = false;
    r.parent = nullptr;
    for (const auto& [n, v] : closure) r.vars.push(n, v);
    // The second scope keeps the parameters above the closure, so a parameter shadows a closure
    // name.
    r.push_scope();

    ValueMap extra_kwargs;
    // bound[i] points into args for each parameter given a value. Positional arguments fill from
    // the left, then keywords fill by name.
    std::vector<const Value*> bound(params.size(), nullptr);
    for (size_t i = 0; i < params.size() && i < args.positional.size(); ++i) bound[i] = &args.positional[i];
    const Value* caller_arg = nullptr;
    // Example: for `macro m(a, b)`, the call m(1, b=2) fills both slots. m(1, a=2) fails with
    // "multiple values". m(1, c=2) fails unless the body reads `kwargs`.
    for (const auto& kw : args.keyword) {
        const std::string& k = kw.first;
        const Value& v = kw.second;
        auto it =
            std::find_if(params.begin(), params.end(), [&](const ast::Param& p) { return p.name == k; });
        if (it != params.end()) {
            size_t i = static_cast<size_t>(it - params.begin());
            if (bound[i]) {
                Error e = make_error(
                    ErrorKind::TooManyArguments,
                    "macro '" + std::string(name()) + "' got multiple values for argument '" + k + "'");
                // Both scopes pushed above are popped by hand, because SavedFrame restores fields,
                // not the vars stack.
                r.pop_scope();
                r.pop_scope();
                return e;
            }
            bound[i] = &v;
        } else if (k == "caller") {
            caller_arg = &v;
        } else if (uses_kwargs) {
            extra_kwargs.insert(k, v);
        } else {
            r.pop_scope();
            r.pop_scope();
            return make_error(ErrorKind::TooManyArguments,
                              "macro '" + std::string(name()) + "' takes no keyword argument '" + k + "'");
        }
    }
    // Holds the first error from evaluating a default. The binding loop stops there and the body
    // is not rendered.
    Result<Ok> status = Ok{};
    // A macro that reads `caller` has its own: undefined unless a call block passes one (or a
    // parameter of that name takes it).
    if (uses_caller && !caller_arg) r.vars.push("caller", Value());
    // Defaults are evaluated in order, after earlier parameters are pushed. A default can
    // therefore read an earlier parameter: for `macro m(a, b=a)`, the call m(3) binds b to 3.
    for (size_t i = 0; i < params.size() && status; ++i) {
        if (bound[i]) {
            r.vars.push(params[i].name, *bound[i]);
        } else if (params[i].default_value) {
            auto v = r.eval(*params[i].default_value);
            if (!v)
                status = std::move(v).error();
            else
                r.vars.push(params[i].name, std::move(*v));
        } else {
            // A parameter with neither an argument nor a default is bound as undefined, not
            // rejected.
            r.vars.push(params[i].name, Value());
        }
    }
    if (status) {
        // Pushed after the parameters, so it is the top entry for `caller` in the body. caller_arg
        // is set only when no parameter has that name.
        if (caller_arg) r.vars.push("caller", *caller_arg);
        if (uses_varargs) {
            std::vector<Value> rest;
            // Positional arguments past the declared parameters, in order. The tuple is empty when
            // there are none.
            for (size_t i = params.size(); i < args.positional.size(); ++i)
                rest.push_back(args.positional[i]);
            r.vars.push("varargs", make_tuple(std::move(rest)));
        }
        if (uses_kwargs) r.vars.push("kwargs", Value(std::move(extra_kwargs)));
    }
    // capture also clears suppress_output while the body renders, and restores it afterwards.
    Result<std::string> text =
        status ? r.capture(node->body) : Result<std::string>(std::move(status).error());
    // Popped before the error check, so a failed body or default unwinds the stack as well.
    r.pop_scope();
    r.pop_scope();
    if (!text) return std::move(text).error();
    // Marked as markup when the calling side escapes, so writing the result does not escape it a
    // second time.
    return caller_escapes ? Value::safe_string(std::move(*text)) : Value(std::move(*text));
}

// Snapshots the locals a macro or caller will need. The snapshot starts at the barrier by default.
// Inside a module's scope stack it starts at the mark of the first scope opened above the module's
// own level, and never below the barrier.
std::shared_ptr<MacroObj> make_macro(Renderer& r, const Node& node) {
    auto m = std::make_shared<MacroObj>();
    m->node = &node;
    m->tmpl = r.tmpl;
    m->module = r.module;
    m->context = r.context;
    size_t from = r.barrier;
    // Example: a macro defined at the module's own level (scopes.size() equal to module_depth)
    // gets an empty closure and reaches those names through its module. One defined inside a
    // top-level `for` copies that loop's entries, such as `loop` and the loop variable.
    if (r.module_depth != Renderer::no_module_scope)
        from =
            r.scopes.size() > r.module_depth ? std::max(r.barrier, r.scopes[r.module_depth]) : r.vars.size();
    // A caller copies every entry above the barrier, so its body sees the locals around the call
    // block as they were when it ran.
    if (node.kind == NodeKind::CallBlock) from = r.barrier;
    // std::min keeps the reserve count from wrapping when `from` is past the stack top.
    m->closure.reserve(r.vars.size() - std::min(from, r.vars.size()));
    for (auto it = r.vars.begin() + static_cast<std::ptrdiff_t>(from); it != r.vars.end(); ++it)
        m->closure.emplace_back(it->name, it->value);
    m->uses_varargs = node.uses_varargs;
    m->uses_kwargs = node.uses_kwargs;
    m->uses_caller = node.uses_caller;
    return m;
}

// ---------------------------------------------------------------------------------------------
// Loops

struct LoopObj final : detail::Callable {
    const Node* node = nullptr;
    // The list after any inline `if` filter. length(), previtem and nextitem read it.
    Value items;  // a list
    size_t index = 0;
    // Nesting level of a recursive loop: 0 for the outer `for`, one more per loop() call.
    size_t depth = 0;
    // Mutable because call_method is const but `changed` must remember the previous arguments.
    mutable Value last_changed;
    mutable bool has_changed = false;

    std::string_view name() const override { return "loop"; }
    size_t length() const { return items.as_list().size(); }
    // Example: with 3 items at index 2, index is 3, revindex is 1, revindex0 is 0 and last is
    // true. nextitem is undefined because 3 is not below len.
    Value attr(std::string_view n) const override {
        size_t len = length();
        if (n == "index") return Value(static_cast<int64_t>(index + 1));
        if (n == "index0") return Value(static_cast<int64_t>(index));
        if (n == "revindex") return Value(static_cast<int64_t>(len - index));
        if (n == "revindex0") return Value(static_cast<int64_t>(len - index - 1));
        if (n == "first") return Value(index == 0);
        if (n == "last") return Value(index + 1 == len);
        if (n == "length") return Value(static_cast<int64_t>(len));
        if (n == "depth") return Value(static_cast<int64_t>(depth + 1));
        if (n == "depth0") return Value(static_cast<int64_t>(depth));
        if (n == "previtem") return index > 0 ? items.as_list()[index - 1] : Value();
        if (n == "nextitem") return index + 1 < len ? items.as_list()[index + 1] : Value();
        return Value();
    }
    std::optional<Result<Value>> call_method(Renderer*, std::string_view n, const Args& args) const override {
        // Picks the argument at index modulo the argument count. With cycle('odd', 'even'), index
        // 0 gives 'odd', 1 gives 'even' and 2 gives 'odd'.
        if (n == "cycle") {
            if (args.positional.empty())
                return Result<Value>(make_error(ErrorKind::MissingArgument, "no items for cycling given"));
            return Result<Value>(args.positional[index % args.positional.size()]);
        }
        if (n == "changed") {
            // The whole positional argument list is compared with the one from the previous call,
            // and the first call is always true. Example: changed(x) for x = 1, 1, 2 gives true,
            // false, true.
            Value now(args.positional);
            bool changed = !has_changed || !(now == last_changed);
            last_changed = now;
            has_changed = true;
            return Result<Value>(Value(changed));
        }
        return std::nullopt;
    }
    Result<Value> call(Renderer* rp, const Args& args) const override;
};

Result<Ok> run_loop(Renderer& r, const Node& node, const Value& iterable, size_t depth);

// Renders the same `for` node again over the one iterable given, one level deeper. The output is
// gathered in a buffer and returned as a value rather than written.
Result<Value> LoopObj::call(Renderer* rp, const Args& args) const {
    if (!node->recursive)
        return make_error(ErrorKind::InvalidOperation, "cannot call the loop of a non-recursive for");
    if (args.positional.size() != 1)
        return make_error(ErrorKind::MissingArgument, "loop() takes one iterable");
    Renderer& rr = *rp;
    if (auto g = rr.enter_recursion(node); !g) return std::move(g).error();
    DepthGuard d(rr.depth);
    std::string buffer;
    std::string* saved = rr.out;
    rr.out = &buffer;
    auto res = run_loop(rr, *node, args.positional[0], depth + 1);
    // Restored before the error check, so a failed nested loop still puts the caller's output
    // back.
    rr.out = saved;
    if (!res) return std::move(res).error();
    return rr.undefined_or_markup(std::move(buffer));
}

// Turns the iterable into a list, applies the inline filter if any, then renders the body once per
// item. A single scope holds `loop` and the loop target for the whole run.
Result<Ok> run_loop(Renderer& r, const Node& node, const Value& iterable, size_t depth) {
    auto list = to_list(r, iterable);
    // Conversion errors are placed at the iterable expression, not at the `for` tag.
    if (!list) return r.locate(std::move(list).error(), node.expr->line, node.expr->offset);
    Value items = std::move(*list);
    r.push_scope();
    if (node.cond) {
        // The inline filter runs before the loop, so loop.length and loop.last count only the
        // items that pass.
        std::vector<Value> kept;
        // Each item is assigned to the target so the condition can read it. The scope is then
        // replaced, discarding those assignments before the real pass.
        for (const Value& item : items.as_list()) {
            // The step budget is checked per item in both the filter pass and the body pass.
            if (r.over_step_budget()) [[unlikely]] {
                r.pop_scope();
                return r.step_budget_error(node.line, node.offset);
            }
            if (auto a = r.assign(node.target, item, node); !a) {
                r.pop_scope();
                return a;
            }
            auto c = r.eval(*node.cond);
            if (!c) {
                r.pop_scope();
                return std::move(c).error();
            }
            auto t = r.truth(*c, node.cond.get());
            if (!t) {
                r.pop_scope();
                return std::move(t).error();
            }
            if (*t) kept.push_back(item);
        }
        items = Value(std::move(kept));
        r.pop_scope();
        r.push_scope();
    }
    const auto& list_items = items.as_list();
    // Example: `for x in [1, 2] if x > 5` keeps nothing, so else_body renders. Its scope is popped
    // first, so else_body runs in the surrounding scope without `loop`.
    if (list_items.empty()) {
        r.pop_scope();
        return r.render_body(node.else_body);
    }
    auto loop = std::make_shared<LoopObj>();
    loop->node = &node;
    loop->items = items;
    loop->depth = depth;
    // Pushed once. A nested `for` pushes its own `loop` in its own scope, which shadows this one
    // until that scope ends.
    r.vars.push("loop", Value::from_callable(loop));
    for (size_t i = 0; i < list_items.size(); ++i) {
        // Set before the step check and the assignment, so loop attributes read in the body
        // describe the current item.
        loop->index = i;
        if (r.over_step_budget()) [[unlikely]] {
            r.pop_scope();
            return r.step_budget_error(node.line, node.offset);
        }
        // set_var overwrites the target in this scope after the first iteration rather than
        // stacking a new entry per item.
        if (auto a = r.assign(node.target, list_items[i], node); !a) {
            r.pop_scope();
            return a;
        }
        // Taken after the target is assigned, so truncating keeps the target and drops only names
        // the body set.
        size_t keep = r.vars.size();
        if (auto b = r.render_body(node.body); !b) {
            r.pop_scope();
            return b;
        }
        // Names set inside the body live for one iteration only.
        r.vars.truncate(keep);
    }
    r.pop_scope();
    return Ok{};
}

// ---------------------------------------------------------------------------------------------
// Blocks

struct SuperObj final : detail::Callable {
    // Points into a BlockChains map that must outlive any call of this object.
    const std::vector<BlockLink>* chain = nullptr;
    // Index of the less derived link that super() renders. Chain order runs from most derived at
    // index 0 to the root template last.
    size_t index = 0;  // the link super() renders
    bool scoped = false;
    std::string_view name() const override { return "super"; }
    Result<Value> call(Renderer* r, const Args& args) const override;
};

// A block sees the template's top-level names and the context, not the locals around it (a
// loop variable, say), unless it is `scoped`; so an overriding block renders the same wherever
// the parent places it.
Result<Ok> render_block_link(Renderer& r, const std::vector<BlockLink>& chain, size_t index, bool scoped) {
    // Renders one link of a block chain in its own template, escaping mode and scope. SavedFrame
    // undoes those changes on return.
    const BlockLink& link = chain[index];
    SavedFrame saved(r);
    r.tmpl = link.tmpl;
    r.autoescape = link.tmpl->escape == AutoEscape::Html;
    r.suppress_output = false;
    r.push_scope();
    // An unscoped block inside a module's scope stack hides the stack with a barrier and reads
    // top-level names through the module. Inside a macro or another block the barrier already
    // hides them, so nothing changes.
    if (!scoped && r.module_depth != Renderer::no_module_scope) {
        r.barrier = r.vars.size();
        r.module_depth = Renderer::no_module_scope;
    }
    // Example: when child and base both define block "b", the chain is [child, base]. Rendering
    // the child link pushes `super` for index 1, and the base link gets no `super`.
    if (index + 1 < chain.size()) {
        auto sup = std::make_shared<SuperObj>();
        sup->chain = &chain;
        sup->index = index + 1;
        sup->scoped = scoped;
        r.vars.push("super", Value::from_callable(sup));
    }
    auto res = r.render_body(link.node->body);
    r.pop_scope();
    return res;
}

// Renders the next link down into a buffer and returns it as a value, keeping the scoped setting
// of the block that called it.
Result<Value> SuperObj::call(Renderer* rp, const Args&) const {
    Renderer& r = *rp;
    std::string buffer;
    std::string* saved = r.out;
    r.out = &buffer;
    auto res = render_block_link(r, *chain, index, scoped);
    r.out = saved;
    if (!res) return std::move(res).error();
    return r.undefined_or_markup(std::move(buffer));
}

// `self.name()` renders block `name` again, as its most derived version.
struct BlockRefObj final : detail::Callable {
    std::string block;
    std::string_view name() const override { return block; }
    Result<Value> call(Renderer* r, const Args&) const override {
        // Looks the block up in the renderer's current chains when called, not when `self.name` is
        // read. It renders from the most derived link, unscoped.
        auto it = r->blocks->find(block);
        if (it == r->blocks->end() || it->second.empty())
            return make_error(ErrorKind::UnknownBlock, "block '" + block + "' is not defined");
        std::string buffer;
        std::string* saved = r->out;
        r->out = &buffer;
        auto res = render_block_link(*r, it->second, 0, false);
        r->out = saved;
        if (!res) return std::move(res).error();
        return r->undefined_or_markup(std::move(buffer));
    }
};

struct SelfObj final : detail::Callable {
    std::string_view name() const override { return "self"; }
    Result<Value> call(Renderer*, const Args&) const override {
        return make_error(ErrorKind::InvalidOperation, "self is not callable");
    }
    // Any attribute name yields a reference. Whether that block exists is checked only when the
    // reference is called.
    Value attr(std::string_view n) const override {
        auto ref = std::make_shared<BlockRefObj>();
        ref->block = std::string(n);
        return Value::from_callable(std::move(ref));
    }
};

// Appends this template's link to each block's chain. render_template registers a child before its
// parents, which puts the most derived link first.
void register_blocks(BlockChains& chains, const ast::Template& t) {
    for (const auto& [name, node] : t.blocks) chains[name].push_back(BlockLink{node, &t});
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Renderer

Renderer::~Renderer() {
    // Empties the map of every namespace object recorded during the render, releasing the values
    // stored in them.
    for (const Value& ns : namespaces) static_cast<const detail::MapObj*>(ns.object())->map = ValueMap();
}

Error Renderer::fail(const ast::Expr* at, ErrorKind kind, std::string detail) const {
    Error e = make_error(kind, std::move(detail));
    return at ? locate(std::move(e), at->line, at->offset) : locate(std::move(e), 0, 0);
}

// Fills only an error that has no template name yet. The innermost location survives as the error
// passes out through includes and macros. span_start is set only with a nonzero line.
Error Renderer::locate(Error e, uint32_t line, uint32_t offset) const {
    if (e.template_name.empty() && tmpl) {
        e.template_name = tmpl->name;
        if (e.line == 0) {
            e.line = line;
            if (line != 0) e.span_start = offset;
        }
    }
    return e;
}

Result<Ok> Renderer::enter_recursion(const Node* at) {
    // Example: with recursion_limit 100, depth 99 passes and depth 100 fails. The caller raises
    // depth afterwards with a DepthGuard.
    if (depth + 1 > recursion_limit) {
        Error e = make_error(ErrorKind::InvalidOperation, std::string(recursion_limit_detail));
        return at ? locate(std::move(e), at->line, at->offset) : e;
    }
    return Ok{};
}

// top_ maps a name's slot to the index of its topmost entry. shadowed_, parallel to entries_,
// records the entry each push hid (or no_entry), so truncation can put it back.
void Locals::link_top(size_t slot, uint32_t hash, uint32_t index) {
    uint32_t below = top_.position(slot);
    if (below == no_entry)
        top_.insert_at(slot, hash, index);
    else
        top_.set_position(slot, index);
    shadowed_.push_back(below);
}

// Always adds a new entry, shadowing any earlier one of the same name.
void Locals::push_indexed(std::string_view name, Value value) {
    uint32_t hash = NameIndex::hash(name);
    link_top(slot_of(name, hash), hash, static_cast<uint32_t>(entries_.size()));
    entries_.emplace_back(name, std::move(value));
}

// If the topmost entry for the name lies at or above `start` (the current scope's mark), it is
// overwritten in place. Otherwise a new entry shadows the outer one. Example: x at index 2 with
// start 5 pushes a new x.
void Locals::set_indexed(std::string_view name, Value value, size_t start) {
    uint32_t hash = NameIndex::hash(name);
    size_t slot = slot_of(name, hash);
    uint32_t top = top_.position(slot);
    if (top != no_entry && top >= start) {
        entries_[top].value = std::move(value);
        return;
    }
    link_top(slot, hash, static_cast<uint32_t>(entries_.size()));
    entries_.emplace_back(name, std::move(value));
}

// Replays every entry in stack order, so later entries end on top. The table gets twice as many
// slots as entries, and shadowed_ is reserved to the entries' capacity.
void Locals::build_index() {
    indexed_ = true;
    top_ = NameIndex(entries_.size() * 2);
    shadowed_.reserve(entries_.capacity());
    for (uint32_t i = 0; i < entries_.size(); ++i) {
        uint32_t hash = NameIndex::hash(entries_[i].name);
        link_top(slot_of(entries_[i].name, hash), hash, i);
    }
}

void Locals::truncate_indexed(size_t size) {
    // Undoes links from the newest entry down. Each shadowed_ value is the top as it stood at that
    // entry's push, so the reverse order is what restores the index exactly.
    for (size_t i = entries_.size(); i-- > size;) {
        size_t slot = slot_of(entries_[i].name, NameIndex::hash(entries_[i].name));
        if (shadowed_[i] == no_entry)
            top_.erase_at(slot);
        else
            top_.set_position(slot, shadowed_[i]);
    }
    entries_.resize(std::min(size, entries_.size()));
    shadowed_.resize(entries_.size());
}

Value* Locals::find_indexed(std::string_view name, size_t from) {
    uint32_t top = top_.position(slot_of(name, NameIndex::hash(name)));
    // Only the topmost entry is checked. If it lies below `from`, every entry of that name does,
    // so none is visible above the barrier.
    if (top == no_entry || top < from) return nullptr;
    return &entries_[top].value;
}

// Searches in order: the stack above the barrier, then the module (only outside its own scope
// stack), then outer modules innermost first, then the context, environment globals and builtins,
// and finally `self`.
const Value* Renderer::lookup(std::string_view name) const {
    if (const Value* v = vars.find(name, barrier)) return v;
    if (module && module_depth == no_module_scope)
        if (const Value* v = module->vars.find(name)) return v;
    for (const ModuleLink* m = outer; m; m = m->next)
        if (const Value* v = m->vars->find(name)) return v;
    if (context)
        if (const Value* v = context->find(name)) return v;
    if (const Value* v = env.globals.find(name)) return v;
    if (const Value* v = find_builtin_global(name)) return v;
    if (name == "self") {
        static const Value self = Value::from_callable(std::make_shared<SelfObj>());
        return &self;
    }
    return nullptr;
}

void Renderer::set_var(std::string_view name, Value v) {
    // At the module's own level the name is also written into the module, which is what import
    // exports and what macros read.
    if (module && scopes.size() == module_depth) module->vars.insert(name, v);
    // Scope start is 0 before any scope is pushed, so the whole stack counts as the current scope.
    vars.set(name, std::move(v), scopes.empty() ? 0 : scopes.back());
}

// Handles three forms: `ns.attr` on a namespace, a single name, and a tuple unpacked name by name.
// Errors are placed at the statement.
Result<Ok> Renderer::assign(const ast::Target& target, Value v, const Node& at) {
    if (!target.attr.empty()) {
        const Value* ns = lookup(target.names[0]);
        const auto* obj = ns && ns->is_map() ? static_cast<const detail::MapObj*>(ns->object()) : nullptr;
        if (!obj || !obj->is_namespace)
            return locate(
                make_error(ErrorKind::InvalidOperation, "cannot assign attribute on non-namespace object"),
                at.line, at.offset);
        // namespace() objects are the one kind of value a template may change.
        obj->map.insert(target.attr, std::move(v));
        return Ok{};
    }
    if (!target.is_tuple) {
        set_var(target.names[0], std::move(v));
        return Ok{};
    }
    // Example: `set a, b = [1, 2, 3]` fails with "expected 2 values, got 3". A number fails
    // earlier with "cannot unpack".
    if (!v.is_list() && !v.is_map() && !v.is_string())
        return locate(make_error(ErrorKind::CannotUnpack,
                                 "cannot unpack non-iterable " + std::string(type_name(v)) + " object"),
                      at.line, at.offset);
    auto list = to_list(*this, v);
    if (!list) return locate(std::move(list).error(), at.line, at.offset);
    const auto& items = list->as_list();
    if (items.size() != target.names.size())
        return locate(make_error(ErrorKind::CannotUnpack, "expected " + std::to_string(target.names.size()) +
                                                              " values, got " + std::to_string(items.size())),
                      at.line, at.offset);
    for (size_t i = 0; i < items.size(); ++i) set_var(target.names[i], items[i]);
    return Ok{};
}

// Undefined writes nothing unless strict. Strings are checked against the output cap. Numbers,
// booleans and none go through write_text. Any other kind is measured before it is printed.
Result<Ok> Renderer::write_value(const Value& v, const ast::Expr* at) {
    switch (v.kind()) {
        case ValueKind::Undefined:
            if (is_strict_undefined(v)) return fail(at, ErrorKind::UndefinedValue, "");
            return Ok{};
        case ValueKind::String: {
            const std::string& text = v.as_string();
            // Escaping grows text at most sixfold ("&#34;"): the text must fit before it is
            // escaped, and the escaped text after.
            if (over_output_cap(text.size())) [[unlikely]]
                return output_too_large(at);
            if (!autoescape || v.is_safe()) {
                out->append(text);
                return Ok{};
            }
            append_html_escaped(*out, text);
            // A zero-byte check tests whether the output, now escaped, still fits.
            if (over_output_cap(0)) [[unlikely]]
                return output_too_large(at);
            return Ok{};
        }
        case ValueKind::Int:
        case ValueKind::Float:
        case ValueKind::Bool:
        case ValueKind::None:
            return write_text(v.to_display_string(), at);
        default: {
            // Measured first: a list that shares itself grows exponentially when printed.
            size_t room = settings.max_output_bytes - std::min(out->size(), settings.max_output_bytes);
            auto bytes = measure_expansion(v, room);
            if (!bytes) return locate(std::move(bytes).error(), at ? at->line : 0, at ? at->offset : 0);
            if (*bytes > room) return output_too_large(at);
            if (autoescape) {
                append_html_escaped(*out, v.to_display_string());
                return write_text({}, at);
            }
            return write_text(v.to_display_string(), at);
        }
    }
}

Error Renderer::output_too_large(uint32_t line, uint32_t offset) const {
    return locate(make_error(ErrorKind::InvalidOperation,
                             "output exceeds the limit of " + describe_bytes(settings.max_output_bytes) + " per render"),
                  line, offset);
}

// Renders into a private buffer and restores the output target before looking at the result, so an
// error path leaves `out` as it was.
Result<std::string> Renderer::capture(const ast::Body& body) {
    std::string buffer;
    std::string* saved = out;
    out = &buffer;
    // A child template drops its own output after `extends`, but a block it captures into a
    // variable still renders.
    bool saved_suppress = suppress_output;
    suppress_output = false;
    auto res = render_body(body);
    suppress_output = saved_suppress;
    out = saved;
    if (!res) return std::move(res).error();
    return buffer;
}

Result<Value> Renderer::capture_filtered(const ast::Node& node) {
    // The body is a scope of its own: what it sets ends with it.
    push_scope();
    auto text = capture(node.body);
    pop_scope();
    if (!text) return std::move(text).error();
    Value v = undefined_or_markup(std::move(*text));
    // Filters apply left to right, each receiving the previous one's result.
    for (const auto& f : node.filters) {
        auto args = eval_args(f->args);
        if (!args) return std::move(args).error();
        auto res = apply_filter(f->name, v, *args, *f);
        if (!res) return std::move(res).error();
        v = std::move(*res);
    }
    return v;
}

Result<Ok> Renderer::render_body(const ast::Body& body) {
    // Stops at the first node that fails and returns its error.
    for (const auto& n : body)
        if (auto r = render_node(*n); !r) return r;
    return Ok{};
}

namespace {

// A list of names is tried in order and the first one found wins. Example: ["a.html", "b.html"]
// with only b present returns b. With ignore_missing a miss yields null, which callers render as
// nothing.
Result<const ast::Template*> find_template(Renderer& r, const Value& name, bool ignore_missing,
                                           const Node& at) {
    std::vector<Value> names;
    if (name.is_list())
        names = name.as_list();
    else
        names.push_back(name);
    for (const Value& n : names) {
        // A non-string entry fails as soon as it is reached, even if a later name would have
        // matched.
        if (!n.is_string())
            return r.locate(make_error(ErrorKind::InvalidOperation,
                                       "template name must be a string, not " + std::string(type_name(n))),
                            at.line, at.offset);
        auto it = r.env.templates.find(std::string_view(n.as_string()));
        if (it != r.env.templates.end()) return it->second.get();
    }
    if (ignore_missing) return static_cast<const ast::Template*>(nullptr);
    std::string detail = names.size() == 1 && names[0].is_string()
                             ? "template " + names[0].repr() + " does not exist"
                             : "none of the templates " + name.repr() + " exist";
    return r.locate(make_error(ErrorKind::TemplateNotFound, detail), at.line, at.offset);
}

// An included template (or a module imported with context) sees what its includer sees: the
// includer's locals stay below it on the stack, and the includer's module, when the include
// sits in a block or macro that reads that module rather than the stack, joins the chain
// of outer modules. `link` must outlive the include.
void see_includer_module(Renderer& r, ModuleLink& link) {
    // Only an includer outside its module's scope stack needs this. Otherwise its top-level names
    // are still on the stack below the include.
    if (!r.module || r.module_depth != Renderer::no_module_scope) return;
    link.vars = &r.module->vars;
    link.next = r.outer;
    r.outer = &link;
}

// Everything the template being rendered sees, as one map that lives as long as the render: the
// context of a module imported with context, whose macros may run long after this point.
const ValueMap& visible_names(Renderer& r) {
    // Stored in r.snapshots, so the returned reference stays valid for the whole render. It holds
    // only names present at the moment of import.
    ValueMap& names = r.snapshots.emplace_back(r.context ? *r.context : ValueMap());
    std::vector<const ModuleLink*> links;
    for (const ModuleLink* m = r.outer; m; m = m->next) links.push_back(m);
    // Filled from the least to the most nearly scoped: the context, outer modules outermost first,
    // the module, then stack entries above the barrier.
    for (auto it = links.rbegin(); it != links.rend(); ++it)
        for (const auto& [k, v] : *(*it)->vars) names.insert(k, v);
    if (r.module && r.module_depth == Renderer::no_module_scope)
        for (const auto& [k, v] : r.module->vars) names.insert(k, v);
    for (auto it = r.vars.begin() + static_cast<std::ptrdiff_t>(r.barrier); it != r.vars.end(); ++it)
        names.insert(it->name, it->value);
    return names;
}

// A missing template with ignore_missing renders nothing. The include gets fresh block chains and
// a fresh module, and with_context decides whether the includer's locals and context stay visible.
Result<Ok> render_include(Renderer& r, const Node& node) {
    auto name = r.eval(*node.expr);
    if (!name) return std::move(name).error();
    auto t = find_template(r, *name, node.ignore_missing, node);
    if (!t) return std::move(t).error();
    if (!*t) return Ok{};
    if (auto g = r.enter_recursion(&node); !g) return g;
    DepthGuard depth(r.depth);
    SavedFrame saved(r);
    BlockChains chains;
    r.blocks = &chains;
    ModuleLink includer;
    r.push_scope();
    if (node.with_context) {
        see_includer_module(r, includer);
    } else {
        // Without context the barrier hides the stack, and context and outer modules are cleared.
        // Only environment globals and builtins remain.
        r.barrier = r.vars.size();
        r.context = nullptr;
        r.outer = nullptr;
    }
    // Set after push_scope, so the included template's top-level assignments count as module
    // level.
    r.module_depth = r.scopes.size();
    r.module = r.new_module();
    auto res = r.render_template(**t);
    r.pop_scope();
    return res;
}

// Runs a template as a module: its output is dropped, its top-level names become the module.
Result<Value> load_module(Renderer& r, const Node& node) {
    auto name = r.eval(*node.expr);
    if (!name) return std::move(name).error();
    auto t = find_template(r, *name, false, node);
    if (!t) return std::move(t).error();
    if (auto g = r.enter_recursion(&node); !g) return std::move(g).error();
    DepthGuard depth(r.depth);
    SavedFrame saved(r);
    BlockChains chains;
    r.blocks = &chains;
    std::string sink;
    std::string* saved_out = r.out;
    r.out = &sink;
    // Taken before the barrier moves, so it reflects what the importing template sees.
    const ValueMap* context = node.with_context ? &visible_names(r) : nullptr;
    r.push_scope();
    r.barrier = r.vars.size();
    r.context = context;
    r.outer = nullptr;
    r.module_depth = r.scopes.size();
    Module* module = r.new_module();
    module->sees_context = node.with_context;
    r.module = module;
    auto res = r.render_template(**t);
    r.pop_scope();
    // SavedFrame does not keep r.out, so the output target is restored here.
    r.out = saved_out;
    if (!res) return std::move(res).error();
    ValueMap exports;
    // Names starting with an underscore are private to the module.
    for (const auto& [k, v] : module->vars)
        if (!k.as_string().starts_with('_')) exports.insert(k, v);
    return Value(std::move(exports));
}

}  // namespace

// Renders the body, then any parent chain that `extends` set, in the same scope. Example: child
// extends base, which extends root. Block "b" registered by all three gets the chain [child, base,
// root], so root's Block node renders the child's version.
Result<Ok> Renderer::render_template(const ast::Template& t) {
    tmpl = &t;
    autoescape = t.escape == AutoEscape::Html;
    suppress_output = false;
    parent = nullptr;
    register_blocks(*blocks, t);
    if (auto res = render_body(t.body); !res) return res;
    // `extends` asked for a parent: render it in the same scope, so the child's top-level names
    // and imports stay visible to its blocks.
    // Each parent counts as one level of recursion until the whole chain is done, so a template
    // that extends itself, directly or through others, ends at the recursion limit.
    uint32_t depth_before = depth;
    while (parent) {
        const ast::Template* p = parent;
        // The recursion error has no node, so locate only adds the current template name.
        if (auto g = enter_recursion(nullptr); !g) {
            depth = depth_before;
            return locate(std::move(g).error(), 0, 0);
        }
        ++depth;
        tmpl = p;
        autoescape = p->escape == AutoEscape::Html;
        suppress_output = false;
        parent = nullptr;
        register_blocks(*blocks, *p);
        if (auto res = render_body(p->body); !res) {
            depth = depth_before;
            return res;
        }
    }
    depth = depth_before;
    return Ok{};
}

Result<Ok> Renderer::render_node(const Node& node) {
    // Checked before every node, so deep nesting of any kind stops with the recursion error.
    if (stack_exhausted())
        return locate(make_error(ErrorKind::InvalidOperation, std::string(recursion_limit_detail)), node.line,
                      node.offset);
    switch (node.kind) {
        case NodeKind::Text:
            // After `extends`, a child's own text is dropped.
            if (suppress_output) return Ok{};
            if (over_output_cap(node.text.size())) [[unlikely]]
                return output_too_large(node.line, node.offset);
            out->append(node.text);
            return Ok{};
        case NodeKind::Output: {
            if (suppress_output) return Ok{};
            auto v = eval(*node.expr);
            if (!v) return std::move(v).error();
            return write_value(*v, node.expr.get());
        }
        case NodeKind::If:
            // The first branch whose condition is true renders. else_body renders when none is.
            for (const auto& branch : node.branches) {
                auto c = eval(*branch.cond);
                if (!c) return std::move(c).error();
                auto t = truth(*c, branch.cond.get());
                if (!t) return std::move(t).error();
                if (*t) return render_body(branch.body);
            }
            return render_body(node.else_body);
        case NodeKind::For: {
            auto iterable = eval(*node.expr);
            if (!iterable) return std::move(iterable).error();
            return run_loop(*this, node, *iterable, 0);
        }
        case NodeKind::Set: {
            // When append_in_place handles the statement itself, no evaluation or assignment
            // follows.
            auto appended = append_in_place(node);
            if (!appended) return std::move(appended).error();
            if (*appended) return Ok{};
            auto v = eval(*node.expr);
            if (!v) return std::move(v).error();
            return assign(node.target, std::move(*v), node);
        }
        case NodeKind::SetBlock: {
            auto v = capture_filtered(node);
            if (!v) return std::move(v).error();
            return assign(node.target, std::move(*v), node);
        }
        case NodeKind::With: {
            // Every value is computed in the outer scope before any name is bound, so
            // `with a=1, b=a` gives `b` the outer `a`. The usual single name needs no list.
            std::vector<Value> values;
            Value first;
            for (size_t i = 0; i < node.assigns.size(); ++i) {
                auto v = eval(*node.assigns[i].second);
                if (!v) return std::move(v).error();
                if (i == 0) {
                    first = std::move(*v);
                } else {
                    if (values.empty()) values.reserve(node.assigns.size() - 1);
                    values.push_back(std::move(*v));
                }
            }
            push_scope();
            for (size_t i = 0; i < node.assigns.size(); ++i) {
                // Index 0 comes from `first` and index i from values[i - 1], matching how the
                // evaluation loop split them.
                Value& v = i == 0 ? first : values[i - 1];
                if (auto a = assign(node.assigns[i].first, std::move(v), node); !a) {
                    pop_scope();
                    return a;
                }
            }
            auto res = render_body(node.body);
            pop_scope();
            return res;
        }
        case NodeKind::Macro:
            // The closure is taken at the point of definition. Later stack changes do not reach
            // it, while module names are read when the macro runs.
            set_var(node.text, Value::from_callable(make_macro(*this, node)));
            return Ok{};
        case NodeKind::CallBlock: {
            if (suppress_output) return Ok{};
            // The caller is built from this node's body. It is appended as the last keyword
            // argument, after the call's own arguments.
            auto caller = make_macro(*this, node);
            const ast::Expr& call = *node.expr;
            auto callee = eval(*call.a);
            if (!callee) return std::move(callee).error();
            auto args = eval_args(call.args);
            if (!args) return std::move(args).error();
            args->keyword.emplace_back("caller", Value::from_callable(caller));
            auto v = call_value(*callee, *args, call);
            if (!v) return std::move(v).error();
            return write_value(*v, &call);
        }
        case NodeKind::Include:
            // An include in a child after `extends` renders nothing.
            if (suppress_output) return Ok{};
            return render_include(*this, node);
        case NodeKind::Import: {
            // Imports run even while output is suppressed, so a child's imports stay visible to
            // its blocks.
            auto m = load_module(*this, node);
            if (!m) return std::move(m).error();
            set_var(node.target.names[0], std::move(*m));
            return Ok{};
        }
        case NodeKind::FromImport: {
            auto m = load_module(*this, node);
            if (!m) return std::move(m).error();
            // Checked per name after the module has loaded. Names listed before an underscored one
            // have already been set.
            for (const auto& [name, alias] : node.imports) {
                if (name.starts_with('_'))
                    return locate(make_error(ErrorKind::InvalidOperation,
                                             "names starting with an underscore cannot be imported"),
                                  node.line, node.offset);
                // A name the module does not export imports as undefined, as in Jinja.
                const Value* v = m->as_map().find(name);
                set_var(alias, v ? *v : Value());
            }
            return Ok{};
        }
        case NodeKind::Extends: {
            // Only one `extends` per template. render_template clears parent before rendering each
            // parent, so each parent may extend once.
            if (parent)
                return locate(
                    make_error(ErrorKind::InvalidOperation, "tried to extend a second time in a template"),
                    node.line, node.offset);
            auto name = eval(*node.expr);
            if (!name) return std::move(name).error();
            auto t = find_template(*this, *name, false, node);
            if (!t) return std::move(t).error();
            parent = *t;
            // The rest of the child still runs for its assignments, imports and macros, but writes
            // nothing. Its blocks render later from the parent.
            suppress_output = true;
            return Ok{};
        }
        case NodeKind::Block: {
            if (suppress_output) return Ok{};
            auto it = blocks->find(node.text);
            if (it == blocks->end() || it->second.empty())
                return locate(make_error(ErrorKind::UnknownBlock, "block '" + node.text + "' is not defined"),
                              node.line, node.offset);
            // If the most derived link is marked required, no template below it overrode the
            // block, so rendering fails.
            if (it->second.front().node->required)
                return locate(
                    make_error(ErrorKind::BlockEvaluation, "required block '" + node.text + "' not found"),
                    node.line, node.offset);
            // The block is scoped if either this tag or the most derived definition says so.
            return render_block_link(*this, it->second, 0, node.scoped || it->second.front().node->scoped);
        }
        case NodeKind::FilterBlock: {
            if (suppress_output) return Ok{};
            auto v = capture_filtered(node);
            if (!v) return std::move(v).error();
            // The body was escaped as it rendered; what the filters make of it is written as it
            // is, as Jinja does.
            if (v->is_undefined()) return write_value(*v, nullptr);
            return write_text(v->is_string() ? v->as_string() : v->to_display_string(), node.line, node.offset);
        }
        case NodeKind::Autoescape: {
            // A string turns escaping on only for "html" or "xml". Any other value is read by
            // truthiness, so `autoescape false` turns it off.
            auto v = eval(*node.expr);
            if (!v) return std::move(v).error();
            bool saved = autoescape;
            if (v->is_string())
                autoescape = v->as_string() == "html" || v->as_string() == "xml";
            else
                autoescape = v->truthy();
            // The block is a scope of its own: names set inside end with it.
            push_scope();
            auto res = render_body(node.body);
            pop_scope();
            autoescape = saved;
            return res;
        }
    }
    // Node kinds not handled above render nothing.
    return Ok{};
}

}  // namespace vellox::jinja
