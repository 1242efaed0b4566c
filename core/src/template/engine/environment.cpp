// The environment: compiled templates, added filters, functions and globals, and the render
// entry that sets up one Renderer per call.

#include <algorithm>

#include "template/engine/render.h"

namespace vellox::jinja {

// Default construction delegates to the settings constructor, so both paths allocate the shared
// State in the same way.
Environment::Environment() : Environment(Settings{}) {}
Environment::Environment(Settings settings)
    : settings_(std::move(settings)), state_(std::make_unique<State>()) {}
// State sits behind a unique_ptr, so a moved-from Environment has a null state_ and must be
// assigned a new value before it is used again.
Environment::~Environment() = default;
Environment::Environment(Environment&&) noexcept = default;
Environment& Environment::operator=(Environment&&) noexcept = default;

// Syntax flags and auto_escape are read only in add_template, so templates that were already added
// keep the settings they were compiled with; recursion_limit and the rest are read again at each
// render.
void Environment::set_settings(Settings settings) {
    settings_ = std::move(settings);
}

// Parses with the current syntax settings, stamps the escape mode, resolves filters and tests
// against the current state, then stores the template. A parse error returns before anything is
// stored, so an earlier template with the same name survives it.
Result<Ok> Environment::add_template(std::string name, std::string_view source) {
    ast::Syntax syntax;
    syntax.trim_blocks = settings_.trim_blocks;
    syntax.lstrip_blocks = settings_.lstrip_blocks;
    syntax.keep_trailing_newline = settings_.keep_trailing_newline;
    auto tmpl = ast::parse_template(name, source, syntax);
    if (!tmpl) return std::move(tmpl).error();
    (*tmpl)->escape = settings_.auto_escape ? settings_.auto_escape(name) : AutoEscape::None;
    resolve_callables(**tmpl, *state_);
    // Assigning through operator[] replaces any template already stored under this name.
    state_->templates[std::move(name)] = std::move(*tmpl);
    return Ok{};
}

bool Environment::has_template(std::string_view name) const {
    return state_->templates.find(name) != state_->templates.end();
}

void Environment::add_filter(std::string name, Filter fn) {
    state_->filters[std::move(name)] = std::move(fn);
    // The bump makes every template resolved before this call mismatch the version, so
    // apply_filter looks filters up by name instead of trusting the pointers stored at resolution.
    ++state_->filters_version;
}

namespace {

// Walks an expression tree depth-first and caches, on each Filter and Test node, the built-in
// function, any added filter and the charge, so rendering can skip the name lookups. Null
// subexpressions are skipped.
void resolve_expr(ast::Expr* e, const Environment::State& state) {
    if (!e) return;
    if (e->kind == ast::ExprKind::Filter) {
        e->builtin_filter = find_builtin_filter(e->name);
        auto it = state.filters.find(e->name);
        e->added_filter = it == state.filters.end() ? nullptr : &it->second;
        // An added filter keeps the default FilterCharge (Text on every input, input printed
        // first), the furthest reach; only built-ins get their own charge.
        e->filter_charge = e->added_filter ? FilterCharge{} : filter_charge(e->name);
    } else if (e->kind == ast::ExprKind::Test) {
        e->builtin_test = find_builtin_test(e->name);
        e->test_reach = test_reach(e->name);
    }
    // The four fixed operand slots, followed by list items and call arguments, cover every child
    // an expression can hold.
    for (ast::Expr* child : {e->a.get(), e->b.get(), e->c.get(), e->d.get()}) resolve_expr(child, state);
    for (auto& i : e->items) resolve_expr(i.get(), state);
    for (auto& i : e->args.positional) resolve_expr(i.get(), state);
    for (auto& [_, v] : e->args.keyword) resolve_expr(v.get(), state);
}

// Visits every node of a body, its branch bodies, nested body and else body, and resolves each
// expression slot a node can carry.
void resolve_body(ast::Body& body, const Environment::State& state) {
    for (auto& n : body) {
        if (n->kind == ast::NodeKind::Macro || n->kind == ast::NodeKind::CallBlock) {
            // Macros and call blocks record here, once at compile time, whether their body reads
            // varargs or kwargs; only a Macro records reading caller.
            n->uses_varargs = body_reads_name(n->body, "varargs");
            n->uses_kwargs = body_reads_name(n->body, "kwargs");
            n->uses_caller = n->kind == ast::NodeKind::Macro && body_reads_name(n->body, "caller");
        }
        resolve_expr(n->expr.get(), state);
        resolve_expr(n->cond.get(), state);
        for (auto& b : n->branches) {
            resolve_expr(b.cond.get(), state);
            resolve_body(b.body, state);
        }
        for (auto& p : n->params) resolve_expr(p.default_value.get(), state);
        for (auto& [_, v] : n->assigns) resolve_expr(v.get(), state);
        for (auto& f : n->filters) resolve_expr(f.get(), state);
        resolve_body(n->body, state);
        resolve_body(n->else_body, state);
    }
}

}  // namespace

// Filters are named far more often than they are added: resolving once per template saves a
// hash lookup per call. A filter added later bumps the version and sends lookups by name.
void resolve_callables(ast::Template& t, const Environment::State& state) {
    resolve_body(t.body, state);
    // Stamping the version after resolution marks the cached pointers as matching the filter set
    // as it stands now.
    t.filters_version = state.filters_version;
}

void Environment::add_function(std::string name, Function fn) {
    // The function is wrapped as a value and kept among the globals, so functions and globals
    // share one set of names.
    auto v = Value::function(std::move(fn));
    state_->globals.insert(Value(std::move(name)), std::move(v));
}

void Environment::add_global(std::string name, Value value) {
    state_->globals.insert(Value(std::move(name)), std::move(value));
}

// Each call builds its own Renderer, output string and block chains, so renders share only the
// read-only State. Output is returned only on success; on error the partial text is dropped.
Result<std::string> Environment::render(std::string_view name, const Value& context) const {
    auto it = state_->templates.find(name);
    if (it == state_->templates.end())
        return make_error(ErrorKind::TemplateNotFound, "template '" + std::string(name) + "' does not exist");
    // Undefined and none are accepted and render with no context variables, as if the map were
    // empty.
    if (!context.is_map() && !context.is_undefined() && !context.is_none())
        return make_error(ErrorKind::InvalidOperation, "the render context must be a map");
    Renderer r(*state_, settings_);
    // The renderer's stack measurements start from this frame's address.
    r.stack_base = static_cast<const char*>(__builtin_frame_address(0));
    // A configured limit above max_recursion_limit is lowered to it.
    r.recursion_limit = std::min(settings_.recursion_limit, max_recursion_limit);
    r.context = context.is_map() ? &context.as_map() : nullptr;
    std::string out;
    r.out = &out;
    BlockChains blocks;
    r.blocks = &blocks;
    r.push_scope();
    // Taken after the single push_scope, so module_depth is 1 here.
    r.module_depth = r.scopes.size();
    r.module = r.new_module();
    auto res = r.render_template(*it->second);
    if (!res) return std::move(res).error();
    return out;
}

}  // namespace vellox::jinja
