// The work budget of a render: the errors of its caps, charging every dispatched operation by
// how far it reads its operands, measuring what printing a value would write, and appending to
// a namespace attribute in place.
//
// Lists and maps carry their expanded size (elements and bytes counted once per path), set when
// they are built, so a list that holds one sub-list twice per level is charged what walking it
// costs, not what it occupies, in constant time; a value past the cap is refused where it is
// built. Only namespaces change after they are built: what reaches one is measured by a walk
// that charges as it goes. Appending in place is chosen over a rope: strings stay plain
// std::string for every other operation, and the one loop shape that grows a value step by step
// (`set ns.x = ns.x ~ y`) gets amortised growth.

#include <algorithm>
#include <bit>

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
    // A list or map may hold its largest input and more: what it adds must fit the cap, so
    // grouping or wrapping large data passes while holding a sub-list twice per level stops.
    if (!v.is_string() && size - largest_input <= settings.max_value_bytes) return Ok{};
    std::string_view what = v.is_string() ? "string" : v.is_list() ? "list" : "dict";
    return fail(at, ErrorKind::InvalidOperation, value_too_large(what).detail);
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

}  // namespace

Result<size_t> Renderer::measure_expansion(const Value& v, size_t stop_at) {
    Expansion x{*this, stop_at};
    expand(x, v);
    if (steps > settings.max_steps) return step_budget_error();
    return x.bytes;
}

Result<Ok> Renderer::check_expansion(const Value& v) {
    if (!v.is_list() && !v.is_map()) return Ok{};
    // Printed, an element takes at most eight bytes besides its text (a map entry's separators
    // and quotes), so a value whose carried size is within the cap prints within it, and the
    // operation that prints it was charged for the walk already. Only what reaches a namespace
    // has no carried size.
    if (!detail::reaches_namespace(v) && settings.max_value_bytes >= 2 &&
        value_bytes(v) <= settings.max_value_bytes - 2)
        return Ok{};
    auto bytes = measure_expansion(v, settings.max_value_bytes);
    if (!bytes) return std::move(bytes).error();
    if (*bytes > settings.max_value_bytes) return value_too_large("string");
    return Ok{};
}

namespace {

// Adds the expanse of `v` to `x`. Only what reaches a namespace has no size of its own and is
// walked: one step per element reached, so a namespace that holds itself ends at the budget.
// False once the budget is spent.
bool walk_expanse(Renderer& r, const Value& v, detail::Expanse& x) {
    if (!detail::reaches_namespace(v)) {
        detail::add_expanse(x, detail::expanse(v));
        return true;
    }
    if (r.over_step_budget()) return false;
    if (v.is_list()) {
        for (const Value& item : v.as_list()) {
            x.items = detail::saturating_add(x.items, 1);
            if (!walk_expanse(r, item, x)) return false;
        }
        return true;
    }
    for (const auto& [key, item] : v.as_map()) {
        x.items = detail::saturating_add(x.items, 1);
        if (!walk_expanse(r, key, x) || !walk_expanse(r, item, x)) return false;
    }
    return true;
}

}  // namespace

uint64_t Renderer::walk_cost(Reach reach, const Value& v) {
    if (!v.is_list() && !v.is_map()) return 0;
    if (reach == Reach::Items) return v.length();
    detail::Expanse x;
    if (!walk_expanse(*this, v, x)) return UINT64_MAX;
    switch (reach) {
        case Reach::Print:
            return detail::saturating_add(detail::saturating_mul(x.items, 16), x.text / bytes_per_step);
        case Reach::Text:
            return detail::saturating_add(detail::saturating_mul(x.items, 16), x.text);
        case Reach::Sort: {
            uint64_t n = v.length();
            return detail::saturating_add(detail::saturating_add(x.items, x.text / bytes_per_step),
                                          detail::saturating_mul(n, std::bit_width(n)));
        }
        default:
            return detail::saturating_add(x.items, x.text / bytes_per_step);
    }
}

Error Renderer::budget_spent() {
    steps = std::max(steps, settings.max_steps);
    return step_budget_error();
}

namespace {

// How far operator `op` reads its operands.
Reach operator_reach(ast::BinOp op, const Value& a, const Value& b) {
    using ast::BinOp;
    switch (op) {
        case BinOp::Add:
            return a.is_list() ? Reach::Items : Reach::Copy;
        case BinOp::Mul:
            return a.is_list() || b.is_list() ? Reach::Items : Reach::Copy;
        case BinOp::Concat:
        case BinOp::Mod:
            return Reach::Print;
        case BinOp::Eq:
        case BinOp::Ne:
            // A value is equal to itself without a look inside.
            return a.object() && a.object() == b.object() ? Reach::Fixed : Reach::Copy;
        case BinOp::Lt:
        case BinOp::Le:
        case BinOp::Gt:
        case BinOp::Ge:
            return Reach::Copy;
        case BinOp::In:
        case BinOp::NotIn:
            return b.is_map() ? Reach::Fixed : Reach::Copy;
        default:
            return Reach::Fixed;
    }
}

}  // namespace

Result<Value> Renderer::operate(ast::BinOp op, const Value& a, const Value& b) {
    // Numbers and other scalars cost what the loop around them is charged.
    if (!a.object() && !b.object()) return binary_op(*this, op, a, b);
    Reach reach = operator_reach(op, a, b);
    auto paid = charge_operation(reach, a, nullptr, &b);
    if (!paid) return std::move(paid).error();
    auto res = binary_op(*this, op, a, b);
    if (res)
        if (auto c = charge_result(reach, *res, *paid); !c) res = std::move(c).error();
    return res;
}

Result<Value> Renderer::run_filter(FilterCharge charge, const Value& input, const Args& args,
                                   const Filter* added, BuiltinFilter builtin) {
    Reach reach = charge.reach(input);
    auto paid = charge_operation(reach, input, &args, nullptr);
    if (!paid) return std::move(paid).error();
    // Printing is capped as a value: a list or map is measured before a filter prints it.
    if (charge.prints_input && (input.is_list() || input.is_map()))
        if (auto c = check_expansion(input); !c) return std::move(c).error();
    // One return of `res`, so it is built in the caller's place.
    Result<Value> res = added ? (*added)(input, args) : builtin(*this, input, args);
    if (res)
        if (auto c = charge_result(reach, *res, *paid); !c) res = std::move(c).error();
    return res;
}

Result<Value> Renderer::run_filter(std::string_view name, const Value& input, const Args& args) {
    auto it = env.filters.find(name);
    const Filter* added = it == env.filters.end() ? nullptr : &it->second;
    BuiltinFilter builtin = added ? nullptr : find_builtin_filter(name);
    if (!added && !builtin) return make_error(ErrorKind::UnknownFilter, std::string(name));
    return run_filter(added ? FilterCharge{} : filter_charge(name), input, args, added, builtin);
}

Result<bool> Renderer::run_test(Reach reach, const Value& input, const Args& args, BuiltinTest test) {
    auto paid = charge_operation(reach, input, &args, nullptr);
    if (!paid) return std::move(paid).error();
    return test(*this, input, args);
}

Result<bool> Renderer::run_test(std::string_view name, const Value& input, const Args& args) {
    BuiltinTest test = find_builtin_test(name);
    if (!test) return make_error(ErrorKind::UnknownTest, std::string(name));
    return run_test(test_reach(name), input, args, test);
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
    for (const Value& item : right.as_list()) {
        list->items.push_back(item);
        list->add(item);
    }
    return true;
}

}  // namespace vellox::jinja
