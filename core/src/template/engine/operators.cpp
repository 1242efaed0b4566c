// Operators and conversions with Python's semantics as Jinja exposes them: integer arithmetic
// checked for 64-bit overflow (Python would grow the number; we fail instead), true division
// giving floats, floor division and modulo rounding toward negative infinity.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "template/engine/render.h"

namespace vellox::jinja {

using ast::BinOp;

// Gives the Python type name for each kind, for use in error messages; "object" is returned only
// for a kind value outside the listed cases.
std::string_view type_name(const Value& v) {
    switch (v.kind()) {
        case ValueKind::Undefined:
            return "undefined";
        case ValueKind::None:
            return "NoneType";
        case ValueKind::Bool:
            return "bool";
        case ValueKind::Int:
            return "int";
        case ValueKind::Float:
            return "float";
        case ValueKind::String:
            return "str";
        case ValueKind::List:
            return "list";
        case ValueKind::Map:
            return "dict";
        case ValueKind::Callable:
            return "function";
    }
    return "object";
}

namespace {

// Splits UTF-8 text into its scalar values, one string each.
std::vector<Value> split_chars(std::string_view s) {
    // Reserving one slot per byte is an upper bound, since every character takes at least one
    // byte. A lead byte plus the continuation bytes (10xxxxxx) after it form one string, so "hé"
    // gives "h" and the two-byte "é".
    std::vector<Value> out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        size_t n = 1;
        while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
        out.emplace_back(std::string(s.substr(i, n)));
        i += n;
    }
    return out;
}

}  // namespace

// Converts a value to a list for iteration. Lists come back as they are, maps give their keys in
// the map's iteration order, strings give one string per character, and a non-strict undefined
// gives an empty list. A strict undefined, and any other kind, is an error.
Result<Value> to_list(const Renderer& r, const Value& v) {
    switch (v.kind()) {
        case ValueKind::List:
            // A tuple is copied into a plain list value, so the result no longer carries the tuple
            // flag.
            if (static_cast<const detail::ListObj*>(v.object())->is_tuple) return Value(v.as_list());
            return v;
        case ValueKind::Map: {
            std::vector<Value> keys;
            keys.reserve(v.as_map().size());
            for (const auto& [k, _] : v.as_map()) keys.push_back(k);
            return Value(std::move(keys));
        }
        case ValueKind::String:
            return Value(split_chars(v.as_string()));
        case ValueKind::Undefined:
            if (r.is_strict_undefined(v)) return make_error(ErrorKind::UndefinedValue, "");
            return Value(std::vector<Value>{});
        default:
            return make_error(ErrorKind::InvalidOperation,
                              "'" + std::string(type_name(v)) + "' object is not iterable");
    }
}

// Attribute access never fails: a missing map key, an unknown name or an unsupported kind gives a
// default-constructed Value. Callables answer through their own attr().
Value get_attr(const Value& obj, std::string_view name) {
    switch (obj.kind()) {
        case ValueKind::Map:
            if (const Value* v = obj.as_map().find(name)) return *v;
            return Value();
        case ValueKind::Callable:
            return obj.callable()->attr(name);
        case ValueKind::List: {
            // groupby() results are (grouper, list) pairs that also answer to those names.
            const auto& items = obj.as_list();
            // Any two-element list matches here, not only groupby results: index 0 for "grouper",
            // index 1 for "list".
            if (items.size() == 2 && (name == "grouper" || name == "list"))
                return items[name == "grouper" ? 0 : 1];
            return Value();
        }
        default:
            return Value();
    }
}

namespace {

// Python-style index: a negative index counts from the end. With size 3, -1 maps to 2, while -4
// and 3 both give nullopt.
std::optional<int64_t> normalize_index(int64_t i, size_t size) {
    int64_t n = static_cast<int64_t>(size);
    if (i < 0) i += n;
    if (i < 0 || i >= n) return std::nullopt;
    return i;
}

}  // namespace

namespace {

// Continuation bytes of UTF-8 have the bit pattern 10xxxxxx; every other byte starts a character.
bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The byte offset `count` characters after `from`, or nullopt when the text ends first.
std::optional<size_t> walk_forward(std::string_view s, size_t from, uint64_t count) {
    // Each step passes one lead byte and its continuation bytes. Landing exactly on the end is
    // still a value: for "ab", count 2 gives 2 and count 3 gives nullopt.
    size_t i = from;
    for (; count > 0; --count) {
        if (i >= s.size()) return std::nullopt;
        ++i;
        while (i < s.size() && is_continuation(s[i])) ++i;
    }
    return i;
}

// The byte offset `count` characters before the end, or nullopt when the text starts first.
std::optional<size_t> walk_back(std::string_view s, uint64_t count) {
    // Each step moves to the previous lead byte. For "aé", count 1 gives 1 (the start of "é") and
    // count 3 gives nullopt.
    size_t i = s.size();
    for (; count > 0; --count) {
        if (i == 0) return std::nullopt;
        --i;
        while (i > 0 && is_continuation(s[i])) --i;
    }
    return i;
}

// A slice bound as a byte offset, clamped to the text as Python clamps indices.
size_t bound_offset(std::string_view s, int64_t index) {
    // Negating through uint64_t keeps INT64_MIN from overflowing. A positive index past the end
    // clamps to the text's size, and a negative one before the start clamps to 0.
    if (index >= 0) return walk_forward(s, 0, static_cast<uint64_t>(index)).value_or(s.size());
    return walk_back(s, 0 - static_cast<uint64_t>(index)).value_or(0);
}

}  // namespace

// Index equal to the character count is rejected by the `>= s.size()` test, because walk_forward
// reaches the end without failing. For "aé", index 1 starts at byte 1 and ends at byte 3.
std::optional<std::string_view> string_char_at(std::string_view s, int64_t index) {
    std::optional<size_t> start = index >= 0 ? walk_forward(s, 0, static_cast<uint64_t>(index))
                                             : walk_back(s, 0 - static_cast<uint64_t>(index));
    if (!start || *start >= s.size()) return std::nullopt;
    // Dereferencing is sound here because start is below the size, so one more character always
    // exists.
    size_t end = *walk_forward(s, *start, 1);
    return s.substr(*start, end - *start);
}

// Step-1 slice by character positions. When the clamped start is not before the stop, the result
// is empty: "abc"[2:1] gives "".
std::string_view string_slice(std::string_view s, std::optional<int64_t> start, std::optional<int64_t> stop) {
    size_t from = start ? bound_offset(s, *start) : 0;
    size_t to = stop ? bound_offset(s, *stop) : s.size();
    return from < to ? s.substr(from, to - from) : std::string_view();
}

// Returns the first index and the exclusive stop, as Python's slice.indices does for a step's
// sign. With a negative step, -1 stands for "before the first element". With n=5 and step -1 and
// no bounds, the range is {4, -1}; with step 2 it is {0, 5}.
SliceRange slice_range(int64_t n, std::optional<int64_t> start, std::optional<int64_t> stop, int64_t step) {
    auto clamp = [&](std::optional<int64_t> v, int64_t def, int64_t lo, int64_t hi) {
        if (!v) return def;
        int64_t x = *v < 0 ? *v + n : *v;
        return std::clamp(x, lo, hi);
    };
    if (step > 0) return {clamp(start, 0, 0, n), clamp(stop, n, 0, n)};
    return {clamp(start, n - 1, -1, n - 1), clamp(stop, -1, -1, n - 1)};
}

// Slices by characters with any nonzero step, walking the text in place rather than building a
// character list.
std::string string_step_slice(std::string_view s, std::optional<int64_t> start, std::optional<int64_t> stop,
                              int64_t step) {
    // Reversing whole text, the common case, writes each character once from the end.
    if (step == -1 && !start && !stop) {
        // Reversal keeps the byte count, so the output is sized once. Each character's bytes are
        // copied in their own order, which keeps multi-byte characters valid.
        std::string out(s.size(), '\0');
        size_t end = s.size(), at = 0;
        while (end > 0) {
            size_t begin = end - 1;
            while (begin > 0 && (static_cast<unsigned char>(s[begin]) & 0xC0) == 0x80) --begin;
            s.copy(out.data() + at, end - begin, begin);
            at += end - begin;
            end = begin;
        }
        return out;
    }
    // Characters as utf8_chars splits them: a byte that is not a continuation byte, or the
    // first byte, starts one. Walked in place, never listed.
    auto starts_char = [&](size_t i) { return i == 0 || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80; };
    int64_t n = 0;
    // n counts lead bytes, plus byte 0 whatever it holds, so n is the character count used for
    // Python-style index clamping.
    for (size_t i = 0; i < s.size(); ++i) n += starts_char(i);
    const auto [from, to] = slice_range(n, start, stop, step);
    std::string out;
    if (step > 0) {
        // index is the number of the current character. Only characters from `from` onward whose
        // distance is a multiple of step are copied: "abcdef"[1:5:2] takes indexes 1 and 3, giving
        // "bd".
        int64_t index = -1;
        for (size_t i = 0; i < s.size(); ++i) {
            if (!starts_char(i)) continue;
            if (++index >= to) break;
            if (index < from || (index - from) % step != 0) continue;
            size_t end = i + 1;
            while (end < s.size() && !starts_char(end)) ++end;
            out.append(s.substr(i, end - i));
        }
    } else {
        // The walk goes from the end. `end` marks where the current character's bytes stop, and
        // the walk breaks once index reaches the exclusive stop. For "abcde"[::-2] (from 4, to
        // -1), indexes 4, 2 and 0 are taken, giving "eca".
        int64_t index = n;
        size_t end = s.size();
        for (size_t i = s.size(); i-- > 0;) {
            if (!starts_char(i)) continue;
            if (--index <= to) break;
            if (index <= from && (from - index) % (0 - step) == 0) out.append(s.substr(i, end - i));
            end = i;
        }
    }
    return out;
}

// Subscript access: maps look up the key, lists take int or bool indexes (negatives count from the
// end), and strings give a one-character string. Every miss gives a default-constructed Value
// rather than an error.
Value get_item(const Value& obj, const Value& key) {
    switch (obj.kind()) {
        case ValueKind::Map:
            if (const Value* v = obj.as_map().find(key)) return *v;
            return Value();
        case ValueKind::List:
            if (key.is_int() || key.is_bool()) {
                const auto& items = obj.as_list();
                if (auto i = normalize_index(key.as_int(), items.size()))
                    return items[static_cast<size_t>(*i)];
            }
            // A string key on a list falls back to get_attr, so pair["grouper"] works like
            // pair.grouper.
            if (key.is_string()) return get_attr(obj, key.as_string());
            return Value();
        case ValueKind::String:
            if (key.is_int() || key.is_bool())
                if (auto ch = string_char_at(obj.as_string(), key.as_int()))
                    return obj.is_safe() ? Value::safe_string(std::string(*ch)) : Value(*ch);
            return Value();
        case ValueKind::Callable:
            if (key.is_string()) return obj.callable()->attr(key.as_string());
            return Value();
        default:
            return Value();
    }
}

std::string escape_html(std::string_view s) {
    std::string out;
    // The eight extra bytes leave room for a few escapes before the string must grow.
    out.reserve(s.size() + 8);
    append_html_escaped(out, s);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Ordering

Result<int> compare_values(const Value& a, const Value& b, bool case_sensitive) {
    // Bools compare as numbers. If either side is a float, both compare as doubles; otherwise they
    // compare as 64-bit integers, so True < 2 holds.
    auto numeric = [](const Value& v) { return v.is_number() || v.is_bool(); };
    if (numeric(a) && numeric(b)) {
        if (a.is_float() || b.is_float()) {
            double x = a.as_double(), y = b.as_double();
            return x < y ? -1 : x > y ? 1 : 0;
        }
        int64_t x = a.as_int(), y = b.as_int();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    if (a.is_string() && b.is_string()) {
        // Case-sensitive comparison orders strings by their bytes; the other mode lowercases both
        // sides first.
        int c = case_sensitive ? a.as_string().compare(b.as_string())
                               : to_lower(a.as_string()).compare(to_lower(b.as_string()));
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    if (a.is_list() && b.is_list()) {
        const auto& x = a.as_list();
        const auto& y = b.as_list();
        // Lists compare element by element, and an error from any element pair is returned at
        // once. When one list is a prefix of the other, the shorter sorts first: [1, 2] < [1, 2,
        // 3] gives -1.
        for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
            auto c = compare_values(x[i], y[i], case_sensitive);
            if (!c || *c != 0) return c;
        }
        return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
    }
    return make_error(ErrorKind::InvalidOperation, "'<' not supported between instances of '" +
                                                       std::string(type_name(a)) + "' and '" +
                                                       std::string(type_name(b)) + "'");
}

// ---------------------------------------------------------------------------------------------
// Size caps

std::string describe_bytes(size_t bytes) {
    // Units are used only for exact multiples: 2097152 gives "2 MiB", 1536 gives "1536 bytes", and
    // 0 gives "0 bytes".
    if (bytes != 0 && bytes % (size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes != 0 && bytes % (size_t{1} << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

// Builds the error text for a cap, e.g. "string exceeds the limit of 1 MiB per value".
Error value_too_large(std::string_view what, size_t limit) {
    return make_error(ErrorKind::InvalidOperation,
                      std::string(what) + " exceeds the limit of " + describe_bytes(limit) + " per value");
}

// ---------------------------------------------------------------------------------------------
// Arithmetic

namespace {

Error unsupported(std::string_view op, const Value& a, const Value& b) {
    return make_error(ErrorKind::InvalidOperation, "unsupported operand type(s) for " + std::string(op) +
                                                       ": '" + std::string(type_name(a)) + "' and '" +
                                                       std::string(type_name(b)) + "'");
}

Error overflow() {
    return make_error(ErrorKind::InvalidOperation, "integer overflow");
}

bool numeric(const Value& v) {
    return v.is_number() || v.is_bool();
}

// Repeats a string or list; a negative count acts as zero, as in Python. The check divides rather
// than multiplies, so size times count cannot overflow before it is compared with
// max_repeat_bytes.
Result<Value> repeat(const Value& seq, int64_t times) {
    if (times < 0) times = 0;
    if (seq.is_string()) {
        const std::string& s = seq.as_string();
        // An empty string skips the check, because any count gives an empty result.
        if (!s.empty() && static_cast<uint64_t>(times) > max_repeat_bytes / s.size())
            return make_error(ErrorKind::InvalidOperation, "string repetition too large");
        std::string out;
        out.reserve(s.size() * static_cast<size_t>(times));
        for (int64_t i = 0; i < times; ++i) out += s;
        Value v(std::move(out));
        // Repeating a safe string keeps it safe.
        return seq.is_safe() ? Value::safe_string(v.as_string()) : v;
    }
    const auto& items = seq.as_list();
    // Lists are estimated at 16 bytes per element for the same byte cap.
    if (!items.empty() && static_cast<uint64_t>(times) > max_repeat_bytes / 16 / items.size())
        return make_error(ErrorKind::InvalidOperation, "list repetition too large");
    std::vector<Value> out;
    out.reserve(items.size() * static_cast<size_t>(times));
    for (int64_t i = 0; i < times; ++i) out.insert(out.end(), items.begin(), items.end());
    return Value(std::move(out));
}

// Python's float modulo: the result takes the divisor's sign. fmod(-7, 3) is -1, which becomes 2;
// for 7 % -3, fmod gives 1, which becomes -2.
double py_fmod(double a, double b) {
    double m = std::fmod(a, b);
    if (m != 0 && ((m < 0) != (b < 0))) m += b;
    return m;
}

// Python's float floor division: derived from the remainder, not from the rounded quotient,
// so that `a // b` and `a % b` agree (75 // 0.1 is 749.0: 0.1 is slightly above one tenth).
double py_floor_div(double a, double b) {
    double mod = std::fmod(a, b);
    double div = (a - mod) / b;
    // Steps the quotient down when the remainder's sign differs from the divisor's, as Python's
    // floor rounds toward negative infinity.
    if (mod != 0 && ((b < 0) != (mod < 0))) div -= 1.0;
    // A zero quotient keeps the sign of the true quotient: -0.0 // 1 gives -0.0.
    if (div == 0) return std::copysign(0.0, a / b);
    double floor_div = std::floor(div);
    // div lies close to an integer, so floor plus the 0.5 test snaps it to the nearest one. A
    // value that rounding left just below 749 still gives 749.
    if (div - floor_div > 0.5) floor_div += 1.0;
    return floor_div;
}

// Square-and-multiply with overflow checks. A negative exponent gives a float, as in Python (2 **
// -1 is 0.5), and exp 0 gives 1.
Result<Value> int_pow(int64_t base, int64_t exp) {
    if (exp < 0) return Value(std::pow(static_cast<double>(base), static_cast<double>(exp)));
    int64_t result = 1;
    while (exp > 0) {
        if (exp & 1)
            if (__builtin_mul_overflow(result, base, &result)) return overflow();
        exp >>= 1;
        // Base is squared only while exponent bits remain, so an unneeded final square cannot
        // report overflow: 2 ** 62 succeeds, while 2 ** 63 fails.
        if (exp > 0 && __builtin_mul_overflow(base, base, &base)) return overflow();
    }
    return Value(result);
}

Result<Value> concat_strings(Renderer& r, const Value& a, const Value& b) {
    // Escaping may grow the unsafe side up to sixfold; the result is checked again after.
    size_t size = a.as_string().size() + b.as_string().size();
    // The cap is the largest of the limit and either operand's own size, so joining a value that
    // already exceeds the limit with an empty string does not fail.
    if (size > std::max({r.settings.max_value_bytes, a.as_string().size(), b.as_string().size()}))
        return r.value_too_large("string");
    // With autoescaping on and at least one side marked safe, the unsafe side is HTML-escaped and
    // the joined result is marked safe. Two unsafe strings join plainly.
    if (r.autoescape && (a.is_safe() || b.is_safe())) {
        std::string out;
        if (a.is_safe())
            out += a.as_string();
        else
            append_html_escaped(out, a.as_string());
        if (b.is_safe())
            out += b.as_string();
        else
            append_html_escaped(out, b.as_string());
        return Value::safe_string(std::move(out));
    }
    return Value(a.as_string() + b.as_string());
}

}  // namespace

// Applies one binary operator with Python's rules. Undefined operands fail for every operator
// except ~, == and !=.
Result<Value> binary_op(Renderer& r, BinOp op, const Value& a, const Value& b) {
    if ((a.is_undefined() || b.is_undefined()) && op != BinOp::Concat && op != BinOp::Eq && op != BinOp::Ne)
        return make_error(ErrorKind::UndefinedValue, "");
    // Bools count as integers, so True + 1 gives 2.
    const bool ints = (a.is_int() || a.is_bool()) && (b.is_int() || b.is_bool());
    switch (op) {
        case BinOp::Add:
            if (ints) {
                int64_t out;
                if (__builtin_add_overflow(a.as_int(), b.as_int(), &out)) return overflow();
                return Value(out);
            }
            // Checked after the integer case, so only a float on either side reaches here, and the
            // result is a double.
            if (numeric(a) && numeric(b)) return Value(a.as_double() + b.as_double());
            if (a.is_string() && b.is_string()) return concat_strings(r, a, b);
            if (a.is_list() && b.is_list()) {
                bool a_tuple = static_cast<const detail::ListObj*>(a.object())->is_tuple;
                bool b_tuple = static_cast<const detail::ListObj*>(b.object())->is_tuple;
                // Mixing a tuple and a list is an error, as in Python, e.g. "can only concatenate
                // list (not "tuple") to list".
                if (a_tuple != b_tuple)
                    return make_error(ErrorKind::InvalidOperation,
                                      std::string("can only concatenate ") + (a_tuple ? "tuple" : "list") +
                                          " (not \"" + (b_tuple ? "tuple" : "list") + "\") to " +
                                          (a_tuple ? "tuple" : "list"));
                // Applies the same size rule as string joining, measured with value_bytes.
                if (value_bytes(a) + value_bytes(b) >
                    std::max({r.settings.max_value_bytes, value_bytes(a), value_bytes(b)}))
                    return r.value_too_large("list");
                std::vector<Value> out = a.as_list();
                out.insert(out.end(), b.as_list().begin(), b.as_list().end());
                // Both sides share the tuple flag here, so the result keeps it.
                return a_tuple ? make_tuple(std::move(out)) : Value(std::move(out));
            }
            return unsupported("+", a, b);
        case BinOp::Sub:
            if (ints) {
                int64_t out;
                if (__builtin_sub_overflow(a.as_int(), b.as_int(), &out)) return overflow();
                return Value(out);
            }
            if (numeric(a) && numeric(b)) return Value(a.as_double() - b.as_double());
            return unsupported("-", a, b);
        case BinOp::Mul:
            if (ints) {
                int64_t out;
                if (__builtin_mul_overflow(a.as_int(), b.as_int(), &out)) return overflow();
                return Value(out);
            }
            if (numeric(a) && numeric(b)) return Value(a.as_double() * b.as_double());
            // Sequence repetition works with the count on either side; a bool counts as 0 or 1. A
            // float count falls through to unsupported.
            if ((a.is_string() || a.is_list()) && (b.is_int() || b.is_bool()))
                return repeat(a, b.as_int());
            if ((b.is_string() || b.is_list()) && (a.is_int() || a.is_bool()))
                return repeat(b, a.as_int());
            return unsupported("*", a, b);
        case BinOp::Div:
            if (numeric(a) && numeric(b)) {
                // Testing the divisor as a double catches 0, 0.0 and False alike.
                if (b.as_double() == 0) return make_error(ErrorKind::InvalidOperation, "division by zero");
                return Value(a.as_double() / b.as_double());
            }
            return unsupported("/", a, b);
        case BinOp::FloorDiv:
            if (ints) {
                int64_t x = a.as_int(), y = b.as_int();
                if (y == 0)
                    return make_error(ErrorKind::InvalidOperation, "integer division or modulo by zero");
                // INT64_MIN // -1 is the only quotient that does not fit, and C++ division there
                // has undefined behaviour.
                if (x == std::numeric_limits<int64_t>::min() && y == -1) return overflow();
                int64_t q = x / y;
                // C++ truncates toward zero. Stepping down when the remainder is nonzero and the
                // signs differ gives Python's floor: -7 // 2 goes from -3 to -4.
                if ((x % y != 0) && ((x < 0) != (y < 0))) --q;
                return Value(q);
            }
            if (numeric(a) && numeric(b)) {
                if (b.as_double() == 0)
                    return make_error(ErrorKind::InvalidOperation, "float floor division by zero");
                return Value(py_floor_div(a.as_double(), b.as_double()));
            }
            return unsupported("//", a, b);
        case BinOp::Mod:
            if (ints) {
                int64_t x = a.as_int(), y = b.as_int();
                if (y == 0)
                    return make_error(ErrorKind::InvalidOperation, "integer division or modulo by zero");
                // Every integer modulo -1 is 0. Answering early avoids INT64_MIN % -1, which C++
                // leaves undefined.
                if (y == -1) return Value(int64_t{0});
                int64_t m = x % y;
                // Moves the remainder to the divisor's sign: -7 % 3 goes from C++'s -1 to 2.
                if (m != 0 && ((m < 0) != (y < 0))) m += y;
                return Value(m);
            }
            if (numeric(a) && numeric(b)) {
                if (b.as_double() == 0) return make_error(ErrorKind::InvalidOperation, "float modulo");
                return Value(py_fmod(a.as_double(), b.as_double()));
            }
            if (a.is_string()) {
                // Python takes a list or map on the right as one argument that may go unused.
                bool container = (b.is_list() && !static_cast<const detail::ListObj*>(b.object())->is_tuple) ||
                                 b.is_map();
                // A non-tuple list or a map with no '%' in the format leaves the string unchanged.
                if (container && a.as_string().find('%') == std::string::npos) return a;
                if (auto c = r.check_expansion(b); !c) return std::move(c).error();
                std::vector<Value> args;
                const ValueMap* named = nullptr;
                // A tuple spreads into positional arguments and a map supplies %(name) keys. Any
                // other value, including a plain list, is one positional argument.
                if (b.is_list() && static_cast<const detail::ListObj*>(b.object())->is_tuple)
                    args = b.as_list();
                else if (b.is_map())
                    named = &b.as_map();
                else
                    args.push_back(b);
                auto s = percent_format(a.as_string(), args, named);
                if (!s) return std::move(s).error();
                return Value(std::move(*s));
            }
            return unsupported("%", a, b);
        case BinOp::Pow:
            // Integer powers are exact or fail on overflow; any float operand uses std::pow.
            if (ints) return int_pow(a.as_int(), b.as_int());
            if (numeric(a) && numeric(b)) return Value(std::pow(a.as_double(), b.as_double()));
            return unsupported("**", a, b);
        case BinOp::Concat: {
            // A strict undefined on either side fails; other values, undefined included, are
            // joined through their display strings.
            if (r.is_strict_undefined(a) || r.is_strict_undefined(b))
                return make_error(ErrorKind::UndefinedValue, "");
            for (const Value* side : {&a, &b})
                if (auto c = r.check_expansion(*side); !c) return std::move(c).error();
            // Strings are kept as they are so their safe flag reaches concat_strings; other values
            // become unsafe display strings.
            Value x = a.is_string() ? a : Value(a.to_display_string());
            Value y = b.is_string() ? b : Value(b.to_display_string());
            return concat_strings(r, x, y);
        }
        case BinOp::Eq:
        case BinOp::Ne: {
            // Equality relies on Value's operator==, so differing kinds simply compare unequal and
            // never raise.
            bool eq = a == b;
            return Value(op == BinOp::Eq ? eq : !eq);
        }
        case BinOp::Lt:
        case BinOp::Le:
        case BinOp::Gt:
        case BinOp::Ge: {
            auto c = compare_values(a, b);
            // An error from compare_values, such as comparing a string with an int, becomes the
            // result of the operator.
            if (!c) return std::move(c).error();
            switch (op) {
                case BinOp::Lt:
                    return Value(*c < 0);
                case BinOp::Le:
                    return Value(*c <= 0);
                case BinOp::Gt:
                    return Value(*c > 0);
                default:
                    return Value(*c >= 0);
            }
        }
        case BinOp::In:
        case BinOp::NotIn: {
            bool found = false;
            if (b.is_string()) {
                if (!a.is_string())
                    return make_error(
                        ErrorKind::InvalidOperation,
                        "'in <string>' requires string as left operand, not " + std::string(type_name(a)));
                // Substring test; an empty left string is found in any string, including an empty
                // one.
                found = b.as_string().find(a.as_string()) != std::string::npos;
            } else if (b.is_list()) {
                found = std::find(b.as_list().begin(), b.as_list().end(), a) != b.as_list().end();
            } else if (b.is_map()) {
                // Lists and maps cannot be map keys, so testing them gives Python's "unhashable
                // type" error instead of a failed lookup.
                if (a.is_list() || a.is_map())
                    return make_error(ErrorKind::NotAKey, "unhashable type: '" + std::string(type_name(a)) + "'");
                found = b.as_map().find(a) != nullptr;
            } else {
                return make_error(ErrorKind::InvalidOperation,
                                  "argument of type '" + std::string(type_name(b)) + "' is not iterable");
            }
            return Value(op == BinOp::In ? found : !found);
        }
    }
    // Reached only for an operator value outside the cases above.
    return unsupported("?", a, b);
}

// ---------------------------------------------------------------------------------------------
// Formatting

namespace {

// The sign a conversion's flags ask for, then the digits, zero-filled to `width` unless the
// piece is left-aligned.
std::string signed_number(bool negative, std::string digits, const std::string& flags, int width) {
    // A negative number always gets "-". Otherwise "+" wins over " ", and with neither flag the
    // number gets no sign.
    std::string sign = negative                               ? "-"
                       : flags.find('+') != std::string::npos ? "+"
                       : flags.find(' ') != std::string::npos ? " "
                                                              : "";
    // Zero padding goes between the sign and the digits and counts the sign: -5 with flags "0" and
    // width 4 gives "-005". A '-' flag turns zero padding off.
    if (flags.find('0') != std::string::npos && flags.find('-') == std::string::npos)
        while (static_cast<int>(sign.size() + digits.size()) < width) digits.insert(digits.begin(), '0');
    return sign + digits;
}

}  // namespace

// Python's printf-style formatting. `next` indexes the positional arguments, and a %(key)
// conversion reads the map instead without consuming one.
Result<std::string> percent_format(std::string_view fmt, const std::vector<Value>& args,
                                   const ValueMap* named) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < fmt.size(); ++i) {
        char c = fmt[i];
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        // A lone '%' at the end of the format is an "incomplete format" error.
        if (++i >= fmt.size()) return make_error(ErrorKind::InvalidOperation, "incomplete format");
        if (fmt[i] == '%') {
            out.push_back('%');
            continue;
        }
        const Value* arg = nullptr;
        if (fmt[i] == '(') {
            size_t close = fmt.find(')', i);
            // %(key) needs both a closing parenthesis and a map argument.
            if (close == std::string_view::npos || !named)
                return make_error(ErrorKind::InvalidOperation, "format requires a mapping");
            arg = named->find(fmt.substr(i + 1, close - i - 1));
            if (!arg)
                return make_error(
                    ErrorKind::InvalidOperation,
                    "missing format key '" + std::string(fmt.substr(i + 1, close - i - 1)) + "'");
            i = close + 1;
        }
        std::string flags;
        while (i < fmt.size() && std::string_view("-+ 0#").find(fmt[i]) != std::string_view::npos)
            flags.push_back(fmt[i++]);
        int width = 0;
        while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9')
            width = std::min(width * 10 + (fmt[i++] - '0'), 10000);
        int precision = -1;
        if (i < fmt.size() && fmt[i] == '.') {
            ++i;
            precision = 0;
            while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9')
                precision = std::min(precision * 10 + (fmt[i++] - '0'), 100);
        }
        if (i >= fmt.size()) return make_error(ErrorKind::InvalidOperation, "incomplete format");
        char conv = fmt[i];
        if (!arg) {
            if (next >= args.size())
                return make_error(ErrorKind::InvalidOperation, "not enough arguments for format string");
            arg = &args[next++];
        }
        std::string piece;
        switch (conv) {
            case 's':
                piece = arg->to_display_string();
                if (precision >= 0 && piece.size() > static_cast<size_t>(precision))
                    piece.resize(static_cast<size_t>(precision));
                break;
            case 'r':
                piece = arg->repr();
                break;
            case 'd':
            case 'i':
            case 'x':
            case 'X':
            case 'o': {
                if (!arg->is_number() && !arg->is_bool())
                    return make_error(ErrorKind::InvalidOperation, "%" + std::string(1, conv) +
                                                                       " format: a number is required, not " +
                                                                       std::string(type_name(*arg)));
                int64_t n =
                    arg->is_float() ? static_cast<int64_t>(std::trunc(arg->as_double())) : arg->as_int();
                int base = conv == 'x' || conv == 'X' ? 16 : conv == 'o' ? 8 : 10;
                char buf[80];
                // The magnitude is taken in unsigned arithmetic so INT64_MIN negates without
                // overflow; 80 bytes exceed the 22 octal digits of any 64-bit value.
                uint64_t mag = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
                auto res = std::to_chars(buf, buf + sizeof buf, mag, base);
                std::string digits(buf, res.ptr);
                if (conv == 'X') digits = to_upper(digits);
                piece = signed_number(n < 0, std::move(digits), flags, width);
                break;
            }
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G': {
                if (!arg->is_number() && !arg->is_bool())
                    return make_error(ErrorKind::InvalidOperation,
                                      "must be real number, not " + std::string(type_name(*arg)));
                double d = arg->as_double();
                char buf[512];
                // Without a precision, six digits are used, as with C's printf.
                int p = precision < 0 ? 6 : precision;
                std::chars_format f = (conv == 'f' || conv == 'F')   ? std::chars_format::fixed
                                      : (conv == 'e' || conv == 'E') ? std::chars_format::scientific
                                                                     : std::chars_format::general;
                // The magnitude is formatted so that signed_number alone places the sign; signbit
                // gives -0.0 a "-" as well.
                auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(d), f, p);
                std::string digits =
                    res.ec == std::errc() ? std::string(buf, res.ptr) : format_float(std::fabs(d));
                if (conv == 'E' || conv == 'G') digits = to_upper(digits);
                piece = signed_number(std::signbit(d), std::move(digits), flags, width);
                break;
            }
            default:
                return make_error(ErrorKind::InvalidOperation,
                                  "unsupported format character '" + std::string(1, conv) + "'");
        }
        size_t len = 0;
        // Width counts characters, not bytes, so "é" in a field of width 3 gets two spaces.
        for (unsigned char ch : piece) len += (ch & 0xC0) != 0x80;
        if (static_cast<int>(len) < width) {
            std::string pad(static_cast<size_t>(width) - len, ' ');
            // A '-' flag pads on the right (left-aligned); otherwise the padding goes on the left.
            piece = flags.find('-') != std::string::npos ? piece + pad : pad + piece;
        }
        out += piece;
    }
    // Unused positional arguments are an error, but not when a map was given, matching Python.
    if (next < args.size() && !named)
        return make_error(ErrorKind::InvalidOperation,
                          "not all arguments converted during string formatting");
    return out;
}

namespace {

void json_string(std::string& out, std::string_view s, bool html_safe) {
    out.push_back('"');
    size_t i = 0;
    static const char hex[] = "0123456789abcdef";
    auto u = [&](uint32_t cp) {
        out += "\\u";
        out.push_back(hex[(cp >> 12) & 15]);
        out.push_back(hex[(cp >> 8) & 15]);
        out.push_back(hex[(cp >> 4) & 15]);
        out.push_back(hex[cp & 15]);
    };
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            // This branch does not advance i, so the loop relies on decode_utf8 moving i past the
            // sequence.
            uint32_t cp = decode_utf8(s, i);
            if (cp >= 0x10000) {
                cp -= 0x10000;
                u(0xD800 + (cp >> 10));
                u(0xDC00 + (cp & 0x3FF));
            } else {
                u(cp);
            }
            continue;
        }
        ++i;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                // Control bytes are always escaped. With html_safe, <, >, & and ' are escaped too,
                // so the JSON can sit inside HTML or a script block.
                if (c < 0x20 || (html_safe && (c == '<' || c == '>' || c == '&' || c == '\'')))
                    u(c);
                else
                    out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
}

// indent < 0 gives compact output with ", " between items. Otherwise each item goes on its own
// line, indented by indent times its depth, with "," between items: with indent 2, [1, 2] becomes
// "[", "  1,", "  2", "]" on four lines.
void json_value(std::string& out, const Value& v, int indent, int level, bool html_safe) {
    auto newline = [&](int lvl) {
        if (indent < 0) return;
        out.push_back('\n');
        out.append(static_cast<size_t>(indent * lvl), ' ');
    };
    switch (v.kind()) {
        case ValueKind::Undefined:
        case ValueKind::None:
        // Values JSON cannot express, functions and undefined included, are written as null.
        case ValueKind::Callable:
            out += "null";
            return;
        case ValueKind::Bool:
            out += v.as_bool() ? "true" : "false";
            return;
        case ValueKind::Int:
            out += std::to_string(v.as_int());
            return;
        case ValueKind::Float: {
            double d = v.as_double();
            // NaN and infinities are written as Python's json module writes them, even though
            // strict JSON has no such literals.
            out += std::isnan(d)   ? "NaN"
                   : std::isinf(d) ? (d < 0 ? "-Infinity" : "Infinity")
                                   : format_float(d);
            return;
        }
        case ValueKind::String:
            json_string(out, v.as_string(), html_safe);
            return;
        case ValueKind::List: {
            const auto& items = v.as_list();
            if (items.empty()) {
                out += "[]";
                return;
            }
            out.push_back('[');
            for (size_t i = 0; i < items.size(); ++i) {
                if (i) out += indent < 0 ? ", " : ",";
                newline(level + 1);
                json_value(out, items[i], indent, level + 1, html_safe);
            }
            newline(level);
            out.push_back(']');
            return;
        }
        case ValueKind::Map: {
            // Sorted keys, as Jinja's tojson does, so the output does not depend on data order.
            std::vector<std::pair<std::string, const Value*>> entries;
            // Keys go through their display strings, so an int key 1 is written as "1". Sorting
            // compares bytes, and the stable sort keeps keys whose text is equal in map order.
            for (const auto& [k, item] : v.as_map()) entries.emplace_back(k.to_display_string(), &item);
            std::stable_sort(entries.begin(), entries.end(),
                             [](const auto& x, const auto& y) { return x.first < y.first; });
            if (entries.empty()) {
                out += "{}";
                return;
            }
            out.push_back('{');
            for (size_t i = 0; i < entries.size(); ++i) {
                if (i) out += indent < 0 ? ", " : ",";
                newline(level + 1);
                json_string(out, entries[i].first, html_safe);
                out += ": ";
                json_value(out, *entries[i].second, indent, level + 1, html_safe);
            }
            newline(level);
            out.push_back('}');
            return;
        }
    }
}

}  // namespace

// Serialization begins at depth 0, so the top level is not indented.
std::string to_json_text(const Value& v, int indent, bool html_safe) {
    std::string out;
    json_value(out, v, indent, 0, html_safe);
    return out;
}

}  // namespace vellox::jinja
