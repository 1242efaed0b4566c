#pragma once
// Engine-internal declarations shared by the compiler, the renderer and the built-ins.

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

struct ListObj final : Object {
    std::vector<Value> items;
    bool is_tuple = false;  // only changes how it prints: (1, 2) rather than [1, 2]
    explicit ListObj(std::vector<Value> v) : items(std::move(v)) {}
};

// `mutable` only for namespace() objects, whose attributes `{% set ns.x = ... %}` assigns;
// every other map is never changed after construction.
struct MapObj final : Object {
    mutable ValueMap map;
    bool is_namespace = false;
    explicit MapObj(ValueMap m, bool ns = false) : map(std::move(m)), is_namespace(ns) {}
};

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

// A list that prints as a Python tuple: tuple literals, macro varargs, pairs from items().
Value make_tuple(std::vector<Value> items);

// Python's repr of a float: shortest round-trip digits, exponent form outside 1e-4 .. 1e16.
std::string format_float(double d);
// HTML escaping as Jinja's markup escaping does it: & < > " ' become entities.
void append_html_escaped(std::string& out, std::string_view text);

}  // namespace vellox::jinja
