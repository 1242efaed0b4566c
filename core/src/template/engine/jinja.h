#pragma once
// A Jinja-style template engine: named templates compiled once into a tree, rendered many times
// against a JSON-like context, with added filters and functions, HTML auto-escaping, strict or
// lenient undefined values and a recursion limit. It stands on its own: nothing here knows the
// rest of the document pipeline.
//
// Ownership: an Environment owns its compiled templates, filters and functions. After setup it is
// only read, so one Environment may be rendered from many threads at once. Values share their
// storage (strings, lists, maps) immutably, so copying a Value is cheap and thread-safe.
// Callables a render hands to an added filter or function (macros, loop objects) are valid only
// during that render.
//
// Where this differs from Jinja, on purpose:
// - Integers are 64-bit: overflow, and `int` of a float or text beyond 64 bits, fail ("integer
//   overflow") instead of growing.
// - Lists and maps cannot be changed in place (no `append`, `pop`); only namespace() attributes
//   can be set. Python's object attributes (`__class__`, a dict's methods through `attr`) are not
//   values, and lists, safe strings and ranges print as lists and text, not as Python objects
//   (`range(0, 3)`, `Markup('x')`); `pprint` prints on one line.
// - No `random` filter, lipsum() is deterministic: equal input gives equal output. `truncate`
//   and `wordwrap` are left to the embedding application.
// - Work is bounded: range() and batch sizes (see the caps in render.h); any string or list an
//   operation builds, the text of one render and the work of one render (Settings::
//   max_value_bytes, max_output_bytes, max_steps); the recursion limit, which also ends
//   templates that extend themselves. Each fails with InvalidOperation naming the limit.
// - A slice of something that is neither a list nor a string fails; Jinja gives undefined when
//   the expression is made of literals only and fails otherwise.
// - A name set at the top level is visible in loops, blocks and macros before that `set` runs
//   (with the context's value); Jinja makes it undefined there.
// - Included templates also see the includer's `loop`.
// - urlize reads every non-ASCII character as a letter; Python's `\w` reads only letters and
//   digits.
// - str.format reads items of its arguments (`{0[key]}`) but no attributes (`{0.name}`): values
//   here have no Python attributes.

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vellox::jinja {

// ---------------------------------------------------------------------------------------------
// Errors

// The codes are stable; describe() gives the text that starts every display().
enum class ErrorKind : uint8_t {
    NotAPrimitive = 0,
    NotAKey = 1,
    InvalidOperation = 2,
    SyntaxError = 3,
    TemplateNotFound = 4,
    TooManyArguments = 5,
    MissingArgument = 6,
    UnknownFilter = 7,
    UnknownTest = 8,
    UnknownFunction = 9,
    UnknownMethod = 10,
    BadEscape = 11,
    UndefinedValue = 12,
    BadSerialization = 13,
    CannotDeserialize = 14,
    BadInclude = 15,
    BlockEvaluation = 16,
    CannotUnpack = 17,
    WriteFailure = 18,
    InvalidDelimiter = 19,
    UnknownBlock = 20,
};

// "not a primitive", "syntax error", "undefined value", ...
std::string_view describe(ErrorKind kind);

// The detail of the engine's own recursion-limit failure (kind InvalidOperation).
inline constexpr std::string_view recursion_limit_detail = "recursion limit exceeded";

struct Error {
    ErrorKind kind = ErrorKind::InvalidOperation;
    std::string detail;                  // may be empty
    std::string template_name;           // empty: the error names no template
    uint32_t line = 0;                   // 1-based line in the template's source; 0 when unknown
    std::optional<uint32_t> span_start;  // byte offset of the failing construct in the source

    // "description: detail (in name:line)"; ": detail" only with a detail, the parenthesis
    // only when the error names a template.
    std::string display() const;
    bool operator==(const Error&) const = default;
};

// Marks success for operations that return nothing.
struct Ok {};

// A T or an Error. Check with `if (!r) return r.error();` before using the value.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    explicit operator bool() const { return state_.index() == 0; }
    bool ok() const { return state_.index() == 0; }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const& { return std::get<1>(state_); }
    Error&& error() && { return std::get<1>(std::move(state_)); }

private:
    std::variant<T, Error> state_;
};

// ---------------------------------------------------------------------------------------------
// Values

class Value;
class ValueMap;
struct Args;

namespace detail {
// Shared immutable storage behind strings, lists, maps and callables.
struct Object {
    virtual ~Object() = default;
};
struct Callable;
}  // namespace detail

// A function added by the caller (or a value in the context that can be called).
using Function = std::function<Result<Value>(const Args& args)>;
// A filter added by the caller: `input` is the value left of the `|`.
using Filter = std::function<Result<Value>(const Value& input, const Args& args)>;

enum class ValueKind : uint8_t { Undefined, None, Bool, Int, Float, String, List, Map, Callable };

// A large array of numbers can travel in JSON as one binary value, its elements packed one after
// another in the machine's byte order, with the element type as the binary subtype: from_json
// then builds the list in one pass, with one allocation and no JSON node per element. Integer
// elements become integers. Float elements become integers when whole and within
// -2147483648..4294967295 and floats otherwise: the kinds that JSON numbers written from the
// same values carry. A length that is not a whole number of elements leaves the last bytes out.
enum class PackedElement : uint8_t {
    Int8 = 1,
    Uint8 = 2,
    Int16 = 3,
    Uint16 = 4,
    Int32 = 5,
    Uint32 = 6,
    Float32 = 7,
    Float64 = 8,
};

class Value {
public:
    Value() = default;  // undefined
    Value(bool b) : kind_(ValueKind::Bool) { scalar_.b = b; }
    Value(int i) : Value(static_cast<long long>(i)) {}
    Value(unsigned i) : Value(static_cast<long long>(i)) {}
    Value(long i) : Value(static_cast<long long>(i)) {}
    Value(long long i) : kind_(ValueKind::Int) { scalar_.i = static_cast<int64_t>(i); }
    // Values above INT64_MAX wrap; JSON input goes through from_json, which keeps them as floats.
    Value(unsigned long i) : Value(static_cast<long long>(i)) {}
    Value(double d) : kind_(ValueKind::Float) { scalar_.d = d; }
    Value(std::string s);
    Value(std::string_view s) : Value(std::string(s)) {}
    Value(const char* s) : Value(std::string(s)) {}
    Value(std::vector<Value> list);
    Value(ValueMap map);

    static Value none();
    // What an if-expression without `else` gives when its condition is false: undefined, yet
    // printed, tested, iterated and concatenated as empty even under the strict policy.
    static Value silent_undefined() {
        Value v;
        v.is_silent_ = true;
        return v;
    }
    // A string that auto-escaping leaves as it is (already markup).
    static Value safe_string(std::string s);
    static Value function(Function fn);
    // Objects keep their order (ordered_json), integers stay 64-bit (unsigned ones above
    // INT64_MAX become floats). Nesting deeper than 512 levels is cut: deeper values become none,
    // as printing, comparing and freeing values recurse once per level. A binary value whose
    // subtype is a PackedElement becomes a list of numbers (see there); any other binary value
    // becomes none.
    static Value from_json(const nlohmann::json& json);
    static Value from_json(const nlohmann::ordered_json& json);

    ValueKind kind() const { return kind_; }
    bool is_undefined() const { return kind_ == ValueKind::Undefined; }
    bool is_none() const { return kind_ == ValueKind::None; }
    bool is_bool() const { return kind_ == ValueKind::Bool; }
    bool is_int() const { return kind_ == ValueKind::Int; }
    bool is_float() const { return kind_ == ValueKind::Float; }
    bool is_number() const { return kind_ == ValueKind::Int || kind_ == ValueKind::Float; }
    bool is_string() const { return kind_ == ValueKind::String; }
    bool is_list() const { return kind_ == ValueKind::List; }
    bool is_map() const { return kind_ == ValueKind::Map; }
    bool is_callable() const { return kind_ == ValueKind::Callable; }
    bool is_safe() const { return is_safe_; }
    bool is_silent_undefined() const { return kind_ == ValueKind::Undefined && is_silent_; }

    // Accessors of one kind; calling one on another kind is a bug of the caller (checked).
    bool as_bool() const;
    int64_t as_int() const;
    double as_double() const;  // Int converts, Float as is, Bool 0/1
    const std::string& as_string() const;
    const std::vector<Value>& as_list() const;
    const ValueMap& as_map() const;

    // Map lookup by string key, or nullptr (also for non-maps).
    const Value* get(std::string_view key) const;
    // Items of a list, characters of a string, entries of a map; 0 otherwise.
    size_t length() const;

    // Jinja truthiness: undefined, none, false, 0, 0.0, "", [] and {} are false.
    bool truthy() const;
    // What `{{ value }}` prints before escaping: 1.0 as "1.0", none as "None", True/False,
    // lists and maps in Python's repr form.
    std::string to_display_string() const;
    // Python-repr text ('a' quoted, lists and maps as [..] and {..}).
    std::string repr() const;
    // Undefined, callables and non-finite floats become null.
    nlohmann::ordered_json to_json() const;

    // Jinja `==`: ints and floats compare by value, lists and maps deeply, strings by bytes.
    friend bool operator==(const Value& a, const Value& b);

    // For the engine's own callables (macros, loop objects, ...) and shared storage.
    const detail::Callable* callable() const;
    const detail::Object* object() const { return object_.get(); }
    // No other value shares this one's storage, so the engine may grow it in place.
    bool owns_storage_alone() const { return object_ && object_.use_count() == 1; }
    static Value from_callable(std::shared_ptr<const detail::Callable> c);

private:
    ValueKind kind_ = ValueKind::Undefined;
    bool is_safe_ = false;
    bool is_silent_ = false;
    union {
        bool b;
        int64_t i;
        double d;
    } scalar_{};
    std::shared_ptr<const detail::Object> object_;
};

// A map that keeps insertion order; inserting an existing key replaces its value in place.
// Keys are usually strings; numbers and booleans are allowed as in Jinja's dict literals.
class ValueMap {
public:
    using Entry = std::pair<Value, Value>;
    ValueMap() = default;
    void insert(Value key, Value value);
    void insert(std::string_view key, Value value);
    void insert(const std::string& key, Value value) { insert(std::string_view(key), std::move(value)); }
    void insert(const char* key, Value value) { insert(std::string_view(key), std::move(value)); }
    const Value* find(const Value& key) const;
    const Value* find(std::string_view key) const;
    const Value* find(const std::string& key) const { return find(std::string_view(key)); }
    const Value* find(const char* key) const { return find(std::string_view(key)); }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    const std::vector<Entry>& entries() const { return entries_; }
    void reserve(size_t n) { entries_.reserve(n); }

private:
    void insert_string(std::string_view text, Value key, Value value);
    void build_index();
    size_t slot_of(std::string_view key, uint32_t hash) const;
    // Linear for small maps, an index of the string keys once the map grows (built by insert).
    std::vector<Entry> entries_;
    std::shared_ptr<struct MapIndex> index_;
};

// The arguments of a call: positional in order, then keyword arguments in call order.
struct Args {
    std::vector<Value> positional;
    std::vector<std::pair<std::string, Value>> keyword;

    // The positional argument at `index`, or the keyword argument `name`, or nullptr.
    const Value* get(size_t index, std::string_view name) const;
    const Value* keyword_arg(std::string_view name) const;
};

// ---------------------------------------------------------------------------------------------
// Environment

enum class UndefinedPolicy : uint8_t {
    // Printing, testing truth, iterating or reading an attribute of an undefined value fails
    // with UndefinedValue; `is defined` / `is undefined` and `default` still work.
    Strict,
    // Undefined prints as empty text, is false and iterates as empty; reading an attribute of
    // it still fails.
    Lenient,
};

enum class AutoEscape : uint8_t { None, Html };

// Larger requested recursion limits are lowered to this. Each nested include, import or macro
// call costs a few kilobytes of native stack; 500 levels stay well inside the 8 MB stack of the
// thread that renders. Independently of it, a render that has used max_render_stack_bytes of
// stack (deeply nested blocks inside deep recursion) fails with "recursion limit exceeded".
inline constexpr uint32_t max_recursion_limit = 500;
inline constexpr size_t max_render_stack_bytes = size_t{4} << 20;

// The work one render may do by default, in steps: a loop iteration or a call of a filter, test,
// function or method is one step, a macro call a few (it costs as much as a few loop
// iterations), and each operation is charged for how far it reads its operands, from the sizes
// they carry: a step per element compared or copied and per 64 bytes copied, sixteen per
// element printed and one per byte of text a whole-text filter transforms (a thousand-page
// report takes a few million; fifty million end a runaway template within a few seconds). The
// text one render writes, captured blocks included (far above the markup of thousands of pages,
// far below what would exhaust a server). One
// string or list an operation builds: ten times the largest text a real document interpolates
// in one piece; doubling a string in a loop reaches it within a few steps.
inline constexpr uint64_t default_max_steps = 50'000'000;
inline constexpr size_t default_max_output_bytes = size_t{256} << 20;
inline constexpr size_t default_max_value_bytes = size_t{10} << 20;

struct Settings {
    // Depth of nested includes, imports, extends and macro calls; capped at max_recursion_limit.
    uint32_t recursion_limit = 64;
    // Beyond these a render fails with InvalidOperation naming the limit.
    uint64_t max_steps = default_max_steps;
    size_t max_output_bytes = default_max_output_bytes;
    // A string, list or map an operation or literal builds (an element counts as 16 bytes and
    // lists and maps count what they hold once per path to it), unless it is no larger than the
    // operation's largest input, or a list or map adds no more than the cap to that input:
    // passing large data through is not building it.
    size_t max_value_bytes = default_max_value_bytes;
    UndefinedPolicy undefined = UndefinedPolicy::Lenient;
    bool trim_blocks = false;            // drop the first newline after a block tag
    bool lstrip_blocks = false;          // drop blanks and tabs before a block tag on its line
    bool keep_trailing_newline = false;  // off: one newline at the end of a source is dropped
    // Decides the escaping of a template by its name; absent means no escaping.
    std::function<AutoEscape(std::string_view template_name)> auto_escape;
};

struct Template;  // compiled form, internal

class Environment {
public:
    Environment();
    explicit Environment(Settings settings);
    ~Environment();
    Environment(Environment&&) noexcept;
    Environment& operator=(Environment&&) noexcept;

    const Settings& settings() const { return settings_; }
    // Settings apply to templates rendered afterwards; set them before adding templates
    // (whitespace options are applied while compiling).
    void set_settings(Settings settings);

    // Compiles `source` once under `name`, replacing any template of that name. A syntax error
    // (also nesting deeper than the parser's cap) comes back as an Error naming the template.
    Result<Ok> add_template(std::string name, std::string_view source);
    bool has_template(std::string_view name) const;

    // Added filters and functions replace built-ins of the same name.
    void add_filter(std::string name, Filter fn);
    void add_function(std::string name, Function fn);
    void add_global(std::string name, Value value);

    // Renders the template `name` with `context` (a map, or undefined/none for no variables).
    // Never throws; every failure is an Error naming the template and line where it happened.
    Result<std::string> render(std::string_view name, const Value& context) const;

    struct State;  // internal

private:
    Settings settings_;
    std::unique_ptr<State> state_;
};

}  // namespace vellox::jinja
