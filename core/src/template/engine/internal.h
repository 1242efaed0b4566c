#pragma once
// Engine-internal declarations shared by the compiler, the renderer and the built-ins.

#include <algorithm>
#include <string>
#include <string_view>

#include "template/engine/jinja.h"

namespace vellox::jinja {

struct Renderer;

namespace detail {

struct StringObj final : Object {
    std::string text;
    explicit StringObj(std::string s) : text(std::move(s)) {}
};

// Nesting depth of a value: 0 for scalars, 1 + the deepest item for lists and maps.
uint32_t nesting_depth(const Value& v);

// What walking a value whole reaches: its elements and the bytes of its strings, counted once
// per path to each (a list that holds one sub-list twice counts it twice). Set when a list or
// map is built from its parts, so charging for a walk costs nothing however large the value;
// both counts saturate instead of wrapping. A string is no element, its bytes are its text; a
// list or map entry is one element, a map entry's key and value are reached through it.
struct Expanse {
    uint64_t items = 0;
    uint64_t text = 0;
};
Expanse expanse(const Value& v);
// Whether walking `v` may reach a namespace: its attributes change after it is built, so what
// holds one has no fixed size and is measured by walking it.
bool reaches_namespace(const Value& v);

inline uint64_t saturating_add(uint64_t a, uint64_t b) {
    uint64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

inline uint64_t saturating_mul(uint64_t a, uint64_t b) {
    uint64_t product;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

inline void add_expanse(Expanse& to, const Expanse& part) {
    to.items = saturating_add(to.items, part.items);
    to.text = saturating_add(to.text, part.text);
}

struct ListObj final : Object {
    std::vector<Value> items;
    bool is_tuple = false;  // only changes how it prints: (1, 2) rather than [1, 2]
    bool holds_namespace = false;
    uint32_t depth = 1;
    Expanse expanded;
    explicit ListObj(std::vector<Value> v) : items(std::move(v)) {
        for (const Value& item : items) add(item);
    }
    // Accounts for an item appended to `items`.
    void add(const Value& item) {
        depth = std::max(depth, nesting_depth(item) + 1);
        add_expanse(expanded, expanse(item));
        expanded.items = saturating_add(expanded.items, 1);
        holds_namespace = holds_namespace || reaches_namespace(item);
    }
};

// `mutable` only for namespace() objects, whose attributes `{% set ns.x = ... %}` assigns;
// every other map is never changed after construction. A namespace counts as one element:
// what it holds is reached by walking it.
struct MapObj final : Object {
    mutable ValueMap map;
    bool is_namespace = false;
    bool holds_namespace = false;
    uint32_t depth = 1;
    Expanse expanded;
    explicit MapObj(ValueMap m, bool ns = false) : map(std::move(m)), is_namespace(ns) {
        for (const auto& [k, v] : map) {
            depth = std::max(depth, nesting_depth(v) + 1);
            add_expanse(expanded, expanse(k));
            add_expanse(expanded, expanse(v));
            expanded.items = saturating_add(expanded.items, 1);
            holds_namespace = holds_namespace || reaches_namespace(v);
        }
    }
};

}  // namespace detail

inline uint32_t detail::nesting_depth(const Value& v) {
    if (v.is_list()) return static_cast<const ListObj*>(v.object())->depth;
    if (v.is_map()) return static_cast<const MapObj*>(v.object())->depth;
    return 0;
}

inline detail::Expanse detail::expanse(const Value& v) {
    if (v.is_string()) return {0, static_cast<const StringObj*>(v.object())->text.size()};
    if (v.is_list()) return static_cast<const ListObj*>(v.object())->expanded;
    if (v.is_map()) {
        const auto* m = static_cast<const MapObj*>(v.object());
        return m->is_namespace ? Expanse{} : m->expanded;
    }
    return {};
}

inline bool detail::reaches_namespace(const Value& v) {
    if (v.is_list()) return static_cast<const ListObj*>(v.object())->holds_namespace;
    if (v.is_map()) {
        const auto* m = static_cast<const MapObj*>(v.object());
        return m->is_namespace || m->holds_namespace;
    }
    return false;
}

// Values nested deeper than this are refused: printing, comparing and freeing them recurse
// once per level on the native stack.
inline constexpr uint32_t max_value_depth = 512;

namespace detail {

// Anything that can be called or carries attributes computed on demand: macros, added
// functions, loop objects, cyclers, joiners.
struct Callable : Object {
    virtual std::string_view name() const = 0;
    // `renderer` is null when called from outside a render (not done today).
    virtual Result<Value> call(Renderer* renderer, const Args& args) const = 0;
    // Attribute access (`loop.index`); undefined when there is no such attribute.
    virtual Value attr(std::string_view /*name*/) const { return Value(); }
    // Method call (`loop.cycle(...)`); nullopt when there is no such method.
    virtual std::optional<Result<Value>> call_method(Renderer* /*renderer*/, std::string_view /*name*/,
                                                     const Args& /*args*/) const {
        return std::nullopt;
    }
    virtual bool is_macro() const { return false; }
};

}  // namespace detail

Error make_error(ErrorKind kind, std::string detail);

using BuiltinFilter = Result<Value> (*)(Renderer& r, const Value& input, const Args& args);
using BuiltinTest = Result<bool> (*)(Renderer& r, const Value& input, const Args& args);

// How far an operation reads its operands, which sets what it is charged per element and per
// byte reached (a step is about one loop iteration). Calibrated by bench/template: printing an
// element costs about sixteen loop iterations, transforming a byte of text one, comparing or
// copying an element one and a byte a sixty-fourth.
enum class Reach : uint8_t {
    Fixed,  // reads one item or a fixed part: length, first, default, type tests, a map lookup
    Items,  // walks the top level once: list, items(), batch, selectattr, list concatenation
    Copy,   // reads everything once at memory speed: ==, <, in, string concatenation
    Print,  // prints lists and maps, copies strings: ~ and % on lists, join, string
    Text,   // works on every character and prints every element: upper, escape, tojson
    Sort,   // Copy, and n log n comparisons of the top level: sort, unique, max, groupby
};

// How a filter is charged: its reach when the input is a string and otherwise (counting
// characters reads the text, counting items does not), and whether it prints a list or map
// input whole first. What the embedding adds is charged as the furthest.
struct FilterCharge {
    Reach on_text = Reach::Text;
    Reach on_other = Reach::Text;
    bool prints_input = true;
    Reach reach(const Value& input) const { return input.is_string() ? on_text : on_other; }
};

// A list that prints as a Python tuple: tuple literals, macro varargs, pairs from items().
Value make_tuple(std::vector<Value> items);

// Python's repr of a float: shortest round-trip digits, exponent form outside 1e-4 .. 1e16.
std::string format_float(double d);
// HTML escaping as Jinja's markup escaping does it: & < > " ' become entities.
void append_html_escaped(std::string& out, std::string_view text);

// The UTF-8 encoding of `cp` (at most 21 bits), in one to four bytes.
void append_utf8(std::string& out, uint32_t cp);
// `s` split into characters: each lead byte with the continuation bytes that follow it.
std::vector<std::string_view> utf8_chars(std::string_view s);
// The characters of `s`: its bytes that are no continuation byte.
size_t char_count(std::string_view s);

}  // namespace vellox::jinja
