// The work budget of a render: the errors of its caps, measuring what printing a value would
// write, comparing within the budget, and appending to a namespace attribute in place.
//
// Printing and comparing walk a value once per path to each part, so a list that holds one
// sub-list twice per level costs what its printed form costs, not what it occupies; both walks
// charge as they go and stop at the budget, never building text first. Appending in place is
// chosen over a rope: strings stay plain std::string for every other operation, and the one
// loop shape that grows a value step by step (`set ns.x = ns.x ~ y`) gets amortised growth.

#include <algorithm>

#include "template/engine/render.h"

namespace vellox::jinja {

using ast::Node;

Error Renderer::step_budget_error() const {
    return make_error(ErrorKind::InvalidOperation,
                      "render exceeds the limit of " + std::to_string(settings.max_steps) +
                          " steps of work (loop iterations, calls and data handled)");
}

Error Renderer::step_budget_error(uint32_t line, uint32_t offset) const {
    return locate(step_budget_error(), line, offset);
}

Result<Ok> Renderer::check_growth(const Value& v, size_t largest_input, const ast::Expr* at) const {
    size_t size = value_bytes(v);
    if (size <= settings.max_value_bytes || size <= largest_input) return Ok{};
    return fail(at, ErrorKind::InvalidOperation, value_too_large(v.is_string() ? "string" : "list").detail);
}

namespace {

struct Expansion {
    Renderer& r;
    size_t stop_at;
    size_t bytes = 0;
};

// False once the budget is spent or the text is longer than `stop_at`.
bool expand(Expansion& x, const Value& v) {
    switch (v.kind()) {
        case ValueKind::String:
            x.bytes += v.as_string().size() + 2;
            if (x.r.over_step_budget(1 + v.as_string().size() / Renderer::bytes_per_step)) return false;
            break;
        case ValueKind::List:
            x.bytes += 2;
            if (x.r.over_step_budget()) return false;
            for (const Value& item : v.as_list()) {
                x.bytes += 2;
                if (!expand(x, item)) return false;
            }
            break;
        case ValueKind::Map:
            x.bytes += 2;
            if (x.r.over_step_budget()) return false;
            for (const auto& [key, item] : v.as_map()) {
                x.bytes += 4;
                if (!expand(x, key) || !expand(x, item)) return false;
            }
            break;
        default:
            x.bytes += 1;
            if (x.r.over_step_budget()) return false;
    }
    return x.bytes <= x.stop_at;
}

// Value's operator== with the budget charged on the way; false once it is spent.
bool equal_charged(Renderer& r, const Value& a, const Value& b) {
    if (a.object() && a.object() == b.object() && a.kind() == b.kind()) return true;
    if (a.is_list() && b.is_list()) {
        const auto& x = a.as_list();
        const auto& y = b.as_list();
        if (x.size() != y.size()) return false;
        if (r.over_step_budget(x.size())) return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (!equal_charged(r, x[i], y[i])) return false;
        return true;
    }
    if (a.is_map() && b.is_map()) {
        const auto& x = a.as_map();
        const auto& y = b.as_map();
        if (x.size() != y.size()) return false;
        if (r.over_step_budget(x.size())) return false;
        for (const auto& [k, v] : x) {
            const Value* other = y.find(k);
            if (!other || !equal_charged(r, v, *other)) return false;
        }
        return true;
    }
    if (a.is_string() && b.is_string() && r.over_step_budget(a.as_string().size() / Renderer::bytes_per_step))
        return false;
    return a == b;
}

}  // namespace

Result<size_t> Renderer::measure_expansion(const Value& v, size_t stop_at) {
    Expansion x{*this, stop_at};
    expand(x, v);
    if (steps > settings.max_steps) return step_budget_error();
    return x.bytes;
}

Result<Ok> Renderer::check_expansion(const Value& v) {
    if (!v.is_list() && !v.is_map()) return Ok{};
    auto bytes = measure_expansion(v, settings.max_value_bytes);
    if (!bytes) return std::move(bytes).error();
    if (*bytes > settings.max_value_bytes) return value_too_large("string");
    return Ok{};
}

Result<bool> Renderer::equal(const Value& a, const Value& b) {
    bool eq = equal_charged(*this, a, b);
    if (steps > settings.max_steps) return step_budget_error();
    return eq;
}

namespace {

// The attribute `attr` of the namespace called `name`, when there is one.
Value* namespace_slot(const Renderer& r, std::string_view name, std::string_view attr) {
    const Value* ns = r.lookup(name);
    const auto* obj = ns && ns->is_map() ? static_cast<const detail::MapObj*>(ns->object()) : nullptr;
    if (!obj || !obj->is_namespace) return nullptr;
    return const_cast<Value*>(obj->map.find(attr));
}

// Whether `e` is `name.attr ~ ...` or `name.attr + ...`.
bool appends_to(const ast::Expr& e, const ast::Target& target) {
    return e.kind == ast::ExprKind::Binary && (e.op == ast::BinOp::Concat || e.op == ast::BinOp::Add) &&
           e.a->kind == ast::ExprKind::Attr && e.a->a->kind == ast::ExprKind::Name &&
           e.a->a->name == target.names[0] && e.a->name == target.attr;
}

bool is_plain_list(const Value& v) {
    return v.is_list() && !static_cast<const detail::ListObj*>(v.object())->is_tuple;
}

}  // namespace

Result<bool> Renderer::append_in_place(const Node& node) {
    if (node.target.attr.empty() || node.target.is_tuple || !appends_to(*node.expr, node.target))
        return false;
    const ast::Expr& e = *node.expr;
    Value* slot = namespace_slot(*this, node.target.names[0], node.target.attr);
    if (!slot || !(slot->is_string() || is_plain_list(*slot))) return false;
    // The right side may reassign the attribute; appending is only safe to the value that the
    // left side read, so it is held while the right side runs and compared after.
    Value before = *slot;
    auto rhs = eval(*e.b);
    if (!rhs) return std::move(rhs).error();
    slot = namespace_slot(*this, node.target.names[0], node.target.attr);
    bool unchanged = slot && slot->object() == before.object() && slot->is_safe() == before.is_safe();
    if (unchanged) {
        before = Value();
        if (slot->owns_storage_alone()) {
            auto done = grow_in_place(e, *slot, *rhs);
            if (!done || *done) return done;
        }
    }
    auto v = combine(e, unchanged ? *slot : before, *rhs);
    if (!v) return std::move(v).error();
    if (auto a = assign(node.target, std::move(*v), node); !a) return std::move(a).error();
    return true;
}

Result<bool> Renderer::grow_in_place(const ast::Expr& e, Value& left, const Value& right) {
    if (left.is_string()) {
        bool text = right.is_string() ||
                    (e.op == ast::BinOp::Concat && (right.is_number() || right.is_bool() || right.is_none()));
        bool result_safe = autoescape && (left.is_safe() || right.is_safe());
        if (!text || result_safe != left.is_safe()) return false;
        std::string tail = right.is_string() ? right.as_string() : right.to_display_string();
        if (result_safe && !right.is_safe()) tail = escape_html(tail);
        auto& str =
            const_cast<detail::StringObj*>(static_cast<const detail::StringObj*>(left.object()))->text;
        if (str.size() + tail.size() > std::max({settings.max_value_bytes, str.size(), tail.size()}))
            return fail(&e, ErrorKind::InvalidOperation, value_too_large("string").detail);
        if (auto c = charge(tail.size()); !c) return locate(std::move(c).error(), e.line, e.offset);
        str += tail;
        return true;
    }
    if (e.op != ast::BinOp::Add || !is_plain_list(right)) return false;
    auto* list = const_cast<detail::ListObj*>(static_cast<const detail::ListObj*>(left.object()));
    if (detail::nesting_depth(right) > list->depth) return false;
    if (value_bytes(left) + value_bytes(right) >
        std::max({settings.max_value_bytes, value_bytes(left), value_bytes(right)}))
        return fail(&e, ErrorKind::InvalidOperation, value_too_large("list").detail);
    if (auto c = charge(0, right.length()); !c) return locate(std::move(c).error(), e.line, e.offset);
    list->items.insert(list->items.end(), right.as_list().begin(), right.as_list().end());
    return true;
}

}  // namespace vellox::jinja
