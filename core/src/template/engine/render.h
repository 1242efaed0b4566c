#pragma once
// The renderer: walks a compiled template with one render's state (variable scopes, output
// buffer, block chains, recursion depth). One Renderer per render call; never shared.

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "template/engine/ast.h"

namespace vellox::jinja {

struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Environment::State {
    std::unordered_map<std::string, std::unique_ptr<ast::Template>, StringHash, std::equal_to<>> templates;
    std::unordered_map<std::string, Filter, StringHash, std::equal_to<>> filters;
    ValueMap globals;  // added functions and globals
    // Counts add_filter calls: a template whose filters were resolved at another count looks
    // them up by name instead of trusting the pointers it resolved when it was added.
    uint64_t filters_version = 0;
};

// Whether a macro body reads `name` (varargs, kwargs), outside nested macros.
bool body_reads_name(const ast::Body& body, std::string_view name);

// Resolves the filters and tests a template names once, when it is added.
void resolve_callables(ast::Template& t, const Environment::State& state);

// The variables a template's top level defines; macros look names up here at call time, so a
// macro sees top-level names defined after it (and its sibling macros).
struct Module {
    ValueMap vars;
    bool sees_context = true;
};

struct BlockLink {
    const ast::Node* node;
    const ast::Template* tmpl;
};
using BlockChains = std::unordered_map<std::string_view, std::vector<BlockLink>>;

struct Renderer {
    const Environment::State& env;
    const Settings& settings;
    uint32_t recursion_limit = 64;
    const ValueMap* context = nullptr;

    std::string* out = nullptr;
    std::vector<std::pair<std::string_view, Value>> vars;
    std::vector<size_t> scopes;  // start index in `vars` of each open scope
    size_t barrier = 0;          // lookups of locals stop here (macro bodies see only their own)
    static constexpr size_t no_module_scope = SIZE_MAX;
    size_t module_depth = 0;   // scopes.size() of the current template's top level
    Module* module = nullptr;  // owned by `modules`
    const ast::Template* tmpl = nullptr;
    bool autoescape = false;
    bool suppress_output = false;           // after `extends`, a template's own output is dropped
    const ast::Template* parent = nullptr;  // set by `extends`
    BlockChains* blocks = nullptr;
    uint32_t depth = 0;                // nested includes, imports, extends and macro calls
    const char* stack_base = nullptr;  // frame address where the render started

    // True once this render has used more native stack than max_render_stack_bytes.
    bool stack_exhausted() const {
        const char* here = static_cast<const char*>(__builtin_frame_address(0));
        return stack_base && stack_base > here &&
               static_cast<size_t>(stack_base - here) > max_render_stack_bytes;
    }

    // Modules live as long as the render: macros point at the module they were defined in,
    // and a module holds its macros, so shared ownership would make cycles that never free.
    std::deque<Module> modules;
    Module* new_module() { return &modules.emplace_back(); }
    // namespace() objects created by this render. A namespace can be made to hold itself
    // (`{% set ns.me = ns %}`); emptying them all at the end breaks such cycles.
    std::vector<Value> namespaces;

    Renderer(const Environment::State& e, const Settings& s) : env(e), settings(s) {}
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Template execution
    Result<Ok> render_template(const ast::Template& t);
    Result<Ok> render_body(const ast::Body& body);
    Result<Ok> render_node(const ast::Node& node);
    Result<std::string> capture(const ast::Body& body);
    // A set or filter block's body, rendered and passed through the block's filters in order.
    Result<Value> capture_filtered(const ast::Node& node);
    Result<Ok> enter_recursion(const ast::Node* at);

    // Expressions
    Result<Value> eval(const ast::Expr& e);
    Result<Value> eval_expr(const ast::Expr& e);
    Result<bool> truth(const Value& v, const ast::Expr* at);
    Result<Value> call_value(const Value& callee, const Args& args, const ast::Expr& at);
    Result<Value> apply_filter(std::string_view name, const Value& input, const Args& args,
                               const ast::Expr& at);
    Result<bool> apply_test(std::string_view name, const Value& input, const Args& args, const ast::Expr& at);
    Result<Args> eval_args(const ast::CallArgs& a);

    // Variables
    const Value* lookup(std::string_view name) const;
    void set_var(std::string_view name, Value v);
    void push_scope() { scopes.push_back(vars.size()); }
    void pop_scope() {
        vars.resize(scopes.back());
        scopes.pop_back();
    }
    Result<Ok> assign(const ast::Target& target, Value v, const ast::Node& at);

    // Output
    Result<Ok> write_value(const Value& v, const ast::Expr* at);

    // Errors: fills in the current template and the expression's position.
    Error fail(const ast::Expr* at, ErrorKind kind, std::string detail) const;
    Error locate(Error e, uint32_t line, uint32_t offset) const;
    Value undefined_or_markup(std::string s) const {
        return autoescape ? Value::safe_string(std::move(s)) : Value(std::move(s));
    }
};

// Built-ins (builtins.cpp)
BuiltinFilter find_builtin_filter(std::string_view name);
BuiltinTest find_builtin_test(std::string_view name);
const Value* find_builtin_global(std::string_view name);
// A method of a string, list or map (`s.upper()`, `d.items()`); nullopt when unknown.
std::optional<Result<Value>> call_builtin_method(Renderer& r, const Value& obj, std::string_view name,
                                                 const Args& args);

// Shared helpers (operators.cpp)
std::string_view type_name(const Value& v);
// The items a `for` or a filter walks: a list as it is, a map's keys, a string's characters.
Result<Value> to_list(const Renderer& r, const Value& v);
Value get_attr(const Value& obj, std::string_view name);
Value get_item(const Value& obj, const Value& key);
Result<Value> binary_op(const Renderer& r, ast::BinOp op, const Value& a, const Value& b);
// Ordering for sort/min/max/comparisons: <0, 0, >0, or an error for unorderable kinds.
Result<int> compare_values(const Value& a, const Value& b, bool case_sensitive = true);
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);
std::string escape_html(std::string_view s);
// Python-style `%` formatting (`"%s and %d"|format(a, b)`).
Result<std::string> percent_format(std::string_view fmt, const std::vector<Value>& args,
                                   const ValueMap* named);
std::string to_json_text(const Value& v, int indent, bool html_safe);

// Caps on work a template can ask for; beyond them the operation fails with InvalidOperation.
inline constexpr int64_t max_range_length = 100000;           // as Jinja's sandbox
inline constexpr size_t max_repeat_bytes = size_t{10} << 20;  // string/list `*` results

}  // namespace vellox::jinja
