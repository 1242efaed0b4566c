#pragma once
// The renderer: walks a compiled template with one render's state (variable scopes, output
// buffer, block chains, recursion depth). One Renderer per render call; never shared.

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "template/engine/ast.h"
#include "template/engine/name_index.h"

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

// Caps on work a template can ask for; beyond them the operation fails with InvalidOperation
// naming the limit. A render runs synchronously inside the caller's process, so a few bytes of
// template must not be able to take its memory or its time.
inline constexpr int64_t max_range_length = 100000;  // as Jinja's sandbox
// Repetition (`*`, center, indent, replace with an empty pattern) is refused when its result
// would pass this, before anything is built.
inline constexpr size_t max_repeat_bytes = default_max_value_bytes;
// The size the value cap counts: a string's bytes; for a list or map, 16 bytes per element
// and the bytes of its strings, counted as far as it expands (see detail::Expanse); 0 for
// other kinds and for namespaces.
inline size_t value_bytes(const Value& v) {
    if (v.is_string()) return static_cast<const detail::StringObj*>(v.object())->text.size();
    detail::Expanse x = detail::expanse(v);
    return static_cast<size_t>(detail::saturating_add(detail::saturating_mul(x.items, 16), x.text));
}
// "string exceeds the limit of 10 MiB per value"
Error value_too_large(std::string_view what, size_t limit);
// "10 MiB", "64 KiB", or the bytes when the limit is neither.
std::string describe_bytes(size_t bytes);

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

// The names a render binds outside any module (loop variables, macro arguments, `with` and
// block-local names): one stack of entries with scope marks. A lookup finds the topmost entry of
// a name. Small stacks are scanned from the top, which for the handful of locals a template has
// beats hashing; once a stack grows past `index_threshold` (a template with thousands of
// top-level names) a hash of each name's topmost entry takes over, with every entry linking to
// the entry it shadows, so lookups stay constant time and popping restores what was shadowed.
// The links live apart from the entries: pushing a local stays as cheap as before indexing.
class Locals {
public:
    struct Entry {
        std::string_view name;
        Value value;
    };
    static constexpr uint32_t no_entry = NameIndex::absent;
    static constexpr size_t index_threshold = 64;

    size_t size() const { return entries_.size(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    template <class V>
    [[gnu::always_inline]] void push(std::string_view name, V&& value) {
        if (indexed_) return push_indexed(name, Value(std::forward<V>(value)));
        entries_.push_back(Entry{name, std::forward<V>(value)});
        if (entries_.size() > index_threshold) [[unlikely]]
            build_index();
    }
    // Binds `name` in the scope that starts at `start`: replaces its value when that scope has
    // the name already, else pushes an entry that shadows the name below.
    void set(std::string_view name, Value value, size_t start) {
        if (indexed_) return set_indexed(name, std::move(value), start);
        if (Value* existing = find(name, start)) {
            *existing = std::move(value);
            return;
        }
        push(name, std::move(value));
    }
    // Drops the entries from `size` up, uncovering the entries they shadowed.
    void truncate(size_t size) {
        if (indexed_) return truncate_indexed(size);
        if (size < entries_.size()) entries_.resize(size);
    }
    // The topmost entry of `name` at or above index `from`, or nullptr.
    Value* find(std::string_view name, size_t from) {
        if (indexed_) return find_indexed(name, from);
        for (size_t i = entries_.size(); i-- > from;)
            if (entries_[i].name == name) return &entries_[i].value;
        return nullptr;
    }
    const Value* find(std::string_view name, size_t from) const {
        return const_cast<Locals*>(this)->find(name, from);
    }

private:
    void push_indexed(std::string_view name, Value value);
    void set_indexed(std::string_view name, Value value, size_t start);
    void truncate_indexed(size_t size);
    Value* find_indexed(std::string_view name, size_t from);
    void build_index();
    // Makes entry `index` the topmost of its name, remembering the one it shadows.
    void link_top(size_t slot, uint32_t hash, uint32_t index);
    // The slot of `name` in top_, or the free slot where it would go.
    size_t slot_of(std::string_view name, uint32_t hash) const {
        return top_.probe(name, hash, [this](uint32_t i) { return entries_[i].name; });
    }
    std::vector<Entry> entries_;
    bool indexed_ = false;
    NameIndex top_;                   // name -> topmost entry, once indexed
    std::vector<uint32_t> shadowed_;  // entry -> the entry of the same name below, or no_entry
};

// A module whose names an included template (or an import with context) sees beyond its own:
// the includer's module, when the include happens inside a block or macro that reads it.
struct ModuleLink {
    const ValueMap* vars = nullptr;
    const ModuleLink* next = nullptr;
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
    Locals vars;
    std::vector<size_t> scopes;  // start index in `vars` of each open scope
    size_t barrier = 0;          // lookups of locals stop here (macro bodies see only their own)
    static constexpr size_t no_module_scope = SIZE_MAX;
    size_t module_depth = 0;   // scopes.size() of the current template's top level
    Module* module = nullptr;  // owned by `modules`
    const ModuleLink* outer = nullptr;  // modules seen after `module`, before the context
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
    // Contexts made for modules imported with context; they outlive the import (macros keep
    // pointing at them), so they live as long as the render.
    std::deque<ValueMap> snapshots;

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
    // Binary expression `e` on operands already evaluated.
    Result<Value> combine(const ast::Expr& e, const Value& a, const Value& b);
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
        vars.truncate(scopes.back());
        scopes.pop_back();
    }
    Result<Ok> assign(const ast::Target& target, Value v, const ast::Node& at);
    // `{% set ns.x = ns.x ~ y %}` (or `+`) appends y to ns.x in place when nothing else holds
    // ns.x, so a loop of appends costs what it appends, not the length so far each time.
    // False, having done nothing, when the statement is not of that shape.
    Result<bool> append_in_place(const ast::Node& node);
    // Appends `right` to `left`, whose storage nothing else shares, as binary expression `e`
    // would combine them; false, having done nothing, when the kinds or escaping do not allow it.
    Result<bool> grow_in_place(const ast::Expr& e, Value& left, const Value& right);

    // Undefined under the strict policy: printing, testing or iterating it fails.
    bool is_strict_undefined(const Value& v) const {
        return v.is_undefined() && !v.is_silent_undefined() && settings.undefined == UndefinedPolicy::Strict;
    }

    // Output
    Result<Ok> write_value(const Value& v, const ast::Expr* at);
    // Appends to the current output buffer, failing once it outgrows settings.max_output_bytes.
    Result<Ok> write_text(std::string_view text, const ast::Expr* at) {
        if (over_output_cap(text.size())) [[unlikely]]
            return output_too_large(at);
        out->append(text);
        return Ok{};
    }
    Result<Ok> write_text(std::string_view text, uint32_t line, uint32_t offset) {
        if (over_output_cap(text.size())) [[unlikely]]
            return output_too_large(line, offset);
        out->append(text);
        return Ok{};
    }
    // Whether `extra` more bytes would take the output past settings.max_output_bytes.
    bool over_output_cap(size_t extra) const { return out->size() + extra > settings.max_output_bytes; }
    [[gnu::cold]] Error output_too_large(uint32_t line, uint32_t offset) const;
    [[gnu::cold]] Error output_too_large(const ast::Expr* at) const {
        return output_too_large(at ? at->line : 0, at ? at->offset : 0);
    }

    // Work budget (see default_max_steps for the weights): the render fails once it has taken
    // settings.max_steps. Counting sits on every call, so the check is one compare here and the
    // error is built out of line:
    //   if (r.over_step_budget()) [[unlikely]] return r.step_budget_error(line, offset);
    // Work on data is charged before its result is built, so no single operation outruns it.
    static constexpr uint64_t bytes_per_step = 64;
    static constexpr uint64_t macro_call_steps = 8;
    uint64_t steps = 0;
    bool over_step_budget() { return ++steps > settings.max_steps; }
    bool over_step_budget(uint64_t weight) {
        steps += weight;
        return steps > settings.max_steps;
    }
    // Charges copying or comparing `bytes` bytes and building `elements` elements.
    Result<Ok> charge(size_t bytes, size_t elements = 0) {
        if (over_step_budget(bytes / bytes_per_step + elements)) [[unlikely]]
            return step_budget_error();
        return Ok{};
    }
    [[gnu::cold]] Error step_budget_error() const;
    [[gnu::cold]] Error step_budget_error(uint32_t line, uint32_t offset) const;
    // The length of the text that printing or serializing `v` writes, at least: strings by their
    // bytes, two bytes per separator. Measuring charges the budget for every element each time
    // it is reached (a list that holds one sub-list twice is expanded twice) and stops once the
    // length passes `stop_at`, so a value that shares itself exponentially fails fast.
    Result<size_t> measure_expansion(const Value& v, size_t stop_at);
    // Fails with the value cap when printing `v` would pass settings.max_value_bytes.
    Result<Ok> check_expansion(const Value& v);

    // Every filter, test, method, function and operator is charged here, before it runs, for
    // how far it reads its operands (see Reach), from their expanded sizes; a result larger
    // than that is charged again after. A value that reaches a namespace has no size of its
    // own and is measured by a walk that charges as it goes. Yields what was charged.
    // Inline, as every call passes here: scalars and strings cost a few instructions.
    [[gnu::always_inline]] Result<uint64_t> charge_operation(Reach reach, const Value& input, const Args* args,
                                                             const Value* other) {
        uint64_t cost = 1 + operand_cost(reach, input);
        if (reach != Reach::Fixed) {
            if (other) cost = detail::saturating_add(cost, operand_cost(reach, *other));
            if (args) {
                for (const Value& v : args->positional) cost = detail::saturating_add(cost, operand_cost(reach, v));
                for (const auto& [_, v] : args->keyword) cost = detail::saturating_add(cost, operand_cost(reach, v));
            }
        }
        if (over_step_budget(cost) || steps < cost) [[unlikely]]
            return budget_spent();
        return cost;
    }
    Result<Ok> charge_result(Reach reach, const Value& result, uint64_t paid) {
        uint64_t cost = operand_cost(reach, result);
        if (cost <= paid) return Ok{};
        if (over_step_budget(cost - paid) || steps < cost - paid) [[unlikely]]
            return budget_spent();
        return Ok{};
    }
    // What reading `v` that far costs, in steps; a namespace walk charges on the way. For a
    // string every reach but Fixed and Text reads at memory speed.
    [[gnu::always_inline]] uint64_t operand_cost(Reach reach, const Value& v) {
        if (reach == Reach::Fixed || !v.object()) return 0;
        if (v.is_string()) {
            uint64_t bytes = static_cast<const detail::StringObj*>(v.object())->text.size();
            return reach == Reach::Text ? bytes : bytes / bytes_per_step;
        }
        return walk_cost(reach, v);
    }
    uint64_t walk_cost(Reach reach, const Value& v);
    // The budget error, once a charge passed it (or wrapped the count past it).
    [[gnu::cold]] Error budget_spent();
    // The dispatchers: each charges, then runs the filter, test or operator by name or kind.
    // Errors carry no position; the caller locates them.
    // The charge of a filter or test is resolved with it when the template is added; the
    // by-name forms look both up, for filters called by name (map, select).
    Result<Value> run_filter(FilterCharge charge, const Value& input, const Args& args, const Filter* added,
                             BuiltinFilter builtin);
    Result<Value> run_filter(std::string_view name, const Value& input, const Args& args);
    Result<bool> run_test(Reach reach, const Value& input, const Args& args, BuiltinTest test);
    Result<bool> run_test(std::string_view name, const Value& input, const Args& args);
    Result<Value> operate(ast::BinOp op, const Value& a, const Value& b);
    // A string, list or map an operation builds must fit in settings.max_value_bytes, unless it
    // is no larger than the operation's largest input; a list or map may also hold that input
    // and add up to the cap beside it. Only a value past the cap needs its inputs measured:
    //   if (r.past_value_cap(v)) [[unlikely]] if (auto g = r.check_growth(v, largest, at); !g) ...
    bool past_value_cap(const Value& v) const { return value_bytes(v) > settings.max_value_bytes; }
    [[gnu::cold]] Result<Ok> check_growth(const Value& v, size_t largest_input, const ast::Expr* at) const;
    // check_growth for a list or map literal, whose inputs are its items.
    [[gnu::cold]] Result<Ok> check_literal_growth(const Value& v, const ast::Expr& e) const;
    Error value_too_large(std::string_view what) const {
        return jinja::value_too_large(what, settings.max_value_bytes);
    }

    // Errors: fills in the current template and the expression's position.
    Error fail(const ast::Expr* at, ErrorKind kind, std::string detail) const;
    Error locate(Error e, uint32_t line, uint32_t offset) const;
    Value undefined_or_markup(std::string s) const {
        return autoescape ? Value::safe_string(std::move(s)) : Value(std::move(s));
    }
};

// Built-ins (builtins.cpp)
BuiltinFilter find_builtin_filter(std::string_view name);
// How far a filter, test or method reads its operands. Anything not named is charged as Text,
// the furthest: a new built-in is charged fully until it is given a lower reach.
FilterCharge filter_charge(std::string_view name);
Reach test_reach(std::string_view name);
Reach method_reach(const Value& obj, std::string_view name);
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
// Character `index` of UTF-8 text (negative counts from the end), or nullopt when out of range;
// and the characters from `start` to `stop` (Python's indices, clamped). Both walk from the
// end the index counts from, so the cost follows the index, not the length of the text.
std::optional<std::string_view> string_char_at(std::string_view s, int64_t index);
std::string_view string_slice(std::string_view s, std::optional<int64_t> start, std::optional<int64_t> stop);
// Python's slice of `n` items by `step` (not 0): it takes `first`, then every step-th index
// while before `end` (after it, for a negative step); `end` may be -1.
struct SliceRange {
    int64_t first, end;
};
SliceRange slice_range(int64_t n, std::optional<int64_t> start, std::optional<int64_t> stop, int64_t step);
// The characters from `start` to `stop` by `step` (not 1, not 0), as Python slices them.
std::string string_step_slice(std::string_view s, std::optional<int64_t> start, std::optional<int64_t> stop,
                              int64_t step);
Result<Value> binary_op(Renderer& r, ast::BinOp op, const Value& a, const Value& b);
// Ordering for sort/min/max/comparisons: <0, 0, >0, or an error for unorderable kinds.
Result<int> compare_values(const Value& a, const Value& b, bool case_sensitive = true);
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);
// One character in title case (ǅ for ǆ, Ff for ﬀ); more than one character is mapped each.
std::string to_title_char(std::string_view ch);
// Python's str.title: each cased character after an uncased one in title case, the others lower.
std::string to_title(std::string_view s);
// The code point that starts at s[i], moving i past it. A byte that starts no complete
// sequence is returned as its own value and skipped alone.
uint32_t decode_utf8(std::string_view s, size_t& i);
std::string escape_html(std::string_view s);
// Python-style `%` formatting (`"%s and %d"|format(a, b)`).
Result<std::string> percent_format(std::string_view fmt, const std::vector<Value>& args,
                                   const ValueMap* named);
// Python's str.format (str_format.cpp): fields, conversions and the format spec mini-language.
// With `markup` (a safe format string), fields are escaped as Jinja's Markup.format does.
Result<std::string> brace_format(Renderer& r, std::string_view fmt, const Args& args, bool markup);
std::string to_json_text(const Value& v, int indent, bool html_safe);

// urlize (urlize.cpp): links the URLs and e-mail addresses of HTML-escaped text.
struct UrlizeOptions {
    std::string rel_attr;     // ` rel="..."` or empty
    std::string target_attr;  // ` target="..."` or empty
    std::optional<int64_t> trim_url_limit;
    std::vector<std::string> extra_schemes;
};
std::string urlize_text(std::string_view escaped, const UrlizeOptions& options);
// `scheme` is a URI scheme with its colon and up to two slashes ("tel:", "ftp://").
bool is_uri_scheme_prefix(std::string_view scheme);


}  // namespace vellox::jinja
