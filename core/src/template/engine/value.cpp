// The dynamic value: construction, accessors, equality, display text and JSON conversion.
// Display follows Python's str/repr, which template authors see through Jinja: floats use the
// shortest repr that reads back the same number (0.1+0.2 is 0.30000000000000004, 1.0 is "1.0").

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <unordered_map>

#include "template/engine/internal.h"
#include "template/engine/name_index.h"

namespace vellox::jinja {

using detail::Callable;
using detail::ListObj;
using detail::MapObj;
using detail::StringObj;

namespace {

// Writes which accessor was misused to stderr and ends the process, so an accessor used on a value
// of another kind never returns a made-up result. Being noreturn also lets the switch in as_double
// end without a return statement.
[[noreturn]] void wrong_kind(const char* what) {
    std::fputs("jinja value accessor used on a value of another kind: ", stderr);
    std::fputs(what, stderr);
    std::fputc('\n', stderr);
    std::abort();
}

}  // namespace

// Positions of the string keys in a map's entries.
struct MapIndex {
    // Maps a string key's text to its position in the map's entries. Keys that are not strings are
    // never put here; find(const Value&) reaches them by a linear scan.
    NameIndex by_string;
};

// ---------------------------------------------------------------------------------------------
// Construction

Value::Value(std::string s) : kind_(ValueKind::String), object_(std::make_shared<StringObj>(std::move(s))) {}
Value::Value(std::vector<Value> list)
    : kind_(ValueKind::List), object_(std::make_shared<ListObj>(std::move(list))) {}
Value::Value(ValueMap map) : kind_(ValueKind::Map), object_(std::make_shared<MapObj>(std::move(map))) {}

// Builds an ordinary list and then sets is_tuple, which repr reads to print parentheses, and a
// trailing comma for one item, instead of square brackets.
Value make_tuple(std::vector<Value> items) {
    Value v(std::move(items));
    // The object is fresh and not shared yet; this is its only change.
    const_cast<ListObj*>(static_cast<const ListObj*>(v.object()))->is_tuple = true;
    return v;
}

// Starts from a default-constructed value and sets the kind to None explicitly, so the result
// never depends on what the default kind is.
Value Value::none() {
    Value v;
    v.kind_ = ValueKind::None;
    return v;
}

// The same string value as Value(std::string), with is_safe_ set as the only difference.
Value Value::safe_string(std::string s) {
    Value v(std::move(s));
    v.is_safe_ = true;
    return v;
}

namespace {
// Adapts a plain Function to the Callable interface. The Renderer pointer is ignored and only the
// arguments reach fn.
struct NativeFunction final : Callable {
    std::string fn_name;
    Function fn;
    std::string_view name() const override { return fn_name; }
    Result<Value> call(Renderer*, const Args& args) const override { return fn(args); }
};
}  // namespace

// Every value made here reports the name "function", so display shows each of them as
// "<function>".
Value Value::function(Function fn) {
    auto c = std::make_shared<NativeFunction>();
    c->fn_name = "function";
    c->fn = std::move(fn);
    return from_callable(std::move(c));
}

// The value shares ownership of the callable. Equality compares this pointer, so two copies of one
// value are equal, while two separate wraps of the same function are not.
Value Value::from_callable(std::shared_ptr<const detail::Callable> c) {
    Value v;
    v.kind_ = ValueKind::Callable;
    v.object_ = std::move(c);
    return v;
}

// Unlike the as_* accessors, this returns nullptr for a value of another kind instead of aborting.
const detail::Callable* Value::callable() const {
    return kind_ == ValueKind::Callable ? static_cast<const Callable*>(object_.get()) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Accessors

bool Value::as_bool() const {
    if (kind_ != ValueKind::Bool) wrong_kind("bool");
    return scalar_.b;
}
// Bool is accepted as 0 or 1, as Python treats bool as an int. operator== relies on this when it
// compares True with 1.
int64_t Value::as_int() const {
    if (kind_ == ValueKind::Bool) return scalar_.b ? 1 : 0;
    if (kind_ != ValueKind::Int) wrong_kind("int");
    return scalar_.i;
}
// Int and Bool are widened to double. An int above 2^53 loses precision: 9007199254740993 becomes
// 9007199254740992.0.
double Value::as_double() const {
    switch (kind_) {
        case ValueKind::Float:
            return scalar_.d;
        case ValueKind::Int:
            return static_cast<double>(scalar_.i);
        case ValueKind::Bool:
            return scalar_.b ? 1.0 : 0.0;
        default:
            wrong_kind("number");
    }
}
// Returns a reference into the shared string object. It stays valid only while this value, or a
// copy sharing the object, is alive.
const std::string& Value::as_string() const {
    if (kind_ != ValueKind::String) wrong_kind("string");
    return static_cast<const StringObj*>(object_.get())->text;
}
const std::vector<Value>& Value::as_list() const {
    if (kind_ != ValueKind::List) wrong_kind("list");
    return static_cast<const ListObj*>(object_.get())->items;
}
const ValueMap& Value::as_map() const {
    if (kind_ != ValueKind::Map) wrong_kind("map");
    return static_cast<const MapObj*>(object_.get())->map;
}

// Returns nullptr both for a value that is not a map and for a missing key, so callers can probe
// any value without aborting.
const Value* Value::get(std::string_view key) const {
    if (kind_ != ValueKind::Map) return nullptr;
    return as_map().find(key);
}

// Counts the bytes that start a character, eight at a time: a byte continues one when its top
// bits are 10. Large texts are counted at memory speed, as `length` is charged.
size_t char_count(std::string_view s) {
    // Selects bit 7 of each of the eight bytes in the word.
    constexpr uint64_t high_bits = 0x8080808080808080ULL;
    size_t continuation = 0, i = 0;
    // Whole 8-byte blocks are counted here; the loop below handles the 0 to 7 bytes left over.
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, s.data() + i, 8);
        // Bit 7 of each byte set when its bit 7 is 1 and its bit 6 is 0; the multiply sums them
        // into the top byte (at most 8, no carry).
        uint64_t marks = (word & ~(word << 1) & high_bits) >> 7;
        // Shifting left moves each byte's bit 6 into its own bit 7. Bit 7 moves into the next
        // byte's bit 0, which the mask drops, so bytes never affect each other.
        continuation += (marks * 0x0101010101010101ULL) >> 56;
    }
    for (; i < s.size(); ++i) continuation += (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
    // Every byte that is not a continuation starts a character. "héllo" is 6 bytes, and é's second
    // byte is its only continuation byte, so the result is 5.
    return s.size() - continuation;
}

// Strings count characters, not bytes. Lists and maps count their items. Every other kind, numbers
// included, reports 0.
size_t Value::length() const {
    switch (kind_) {
        case ValueKind::String:
            return char_count(as_string());
        case ValueKind::List:
            return as_list().size();
        case ValueKind::Map:
            return as_map().size();
        default:
            return 0;
    }
}

// Follows Python truthiness: none, undefined, zero, the empty string and empty containers are
// false, and any callable is true.
bool Value::truthy() const {
    switch (kind_) {
        case ValueKind::Undefined:
        case ValueKind::None:
            return false;
        case ValueKind::Bool:
            return scalar_.b;
        case ValueKind::Int:
            return scalar_.i != 0;
        case ValueKind::Float:
            return scalar_.d != 0.0;
        case ValueKind::String:
            return !as_string().empty();
        case ValueKind::List:
            return !as_list().empty();
        case ValueKind::Map:
            return !as_map().empty();
        case ValueKind::Callable:
            return true;
    }
    // Reached only for a kind outside the enumerators listed above.
    return false;
}

// ---------------------------------------------------------------------------------------------
// Equality

bool operator==(const Value& a, const Value& b) {
    // Bools and numbers compare by value across kinds, so True == 1 and 1 == 1.0 both hold.
    auto numeric = [](const Value& v) { return v.is_number() || v.is_bool(); };
    if (numeric(a) && numeric(b)) {
        // Two ints are compared as int64 rather than as doubles, so large ints that differ by less
        // than a double can resolve still compare unequal.
        if (a.is_float() || b.is_float()) return a.as_double() == b.as_double();
        return a.as_int() == b.as_int();
    }
    // Past the numeric case, different kinds are never equal: "1" does not equal 1.
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
        case ValueKind::Undefined:
        case ValueKind::None:
            // Any two undefined values are equal, and so are any two nones.
            return true;
        case ValueKind::String:
            return a.as_string() == b.as_string();
        case ValueKind::List: {
            const auto& x = a.as_list();
            const auto& y = b.as_list();
            if (x.size() != y.size()) return false;
            for (size_t i = 0; i < x.size(); ++i)
                if (!(x[i] == y[i])) return false;
            return true;
        }
        case ValueKind::Map: {
            const auto& x = a.as_map();
            const auto& y = b.as_map();
            // Map equality ignores order. Equal sizes, plus every key of x found in y with an
            // equal value, decide the result.
            if (x.size() != y.size()) return false;
            for (const auto& [k, v] : x) {
                const Value* other = y.find(k);
                if (!other || !(*other == v)) return false;
            }
            return true;
        }
        case ValueKind::Callable:
            // Callables are equal only when both values hold the same object.
            return a.object_ == b.object_;
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Display

std::string format_float(double d) {
    // Gives Python's spellings for non-finite values.
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    char buf[64];
    // With no precision given, to_chars writes the shortest digits that read back the same double:
    // 0.1+0.2 gives "3.0000000000000004e-01".
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
    bool negative = false;
    if (!sci.empty() && sci[0] == '-') {
        negative = true;
        sci.remove_prefix(1);
    }
    size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits.push_back(c);
    // The mantissa digits now sit in digits with the point removed, and exp10 holds the exponent.
    // For 1234.5 these are "12345" and 3.
    int exp10 = std::atoi(std::string(sci.substr(e + 1)).c_str());
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // For 1234.5, decpt is 4, so the last branch writes "1234" + "." + "5".
    int decpt = exp10 + 1;  // value = 0.DIGITS * 10^decpt
    std::string out;
    if (negative) out.push_back('-');
    // Python's repr switches to exponent form for these exponents. 1e16 has decpt 17 and prints
    // "1e+16"; 0.0001 (decpt -3) stays "0.0001", while 0.00001 (decpt -4) prints "1e-05".
    if (decpt <= -4 || decpt > 16) {
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        out.push_back('e');
        int x = decpt - 1;
        out.push_back(x < 0 ? '-' : '+');
        if (x < 0) x = -x;
        // The exponent always has at least two digits, as in "1e-05".
        if (x < 10) out.push_back('0');
        out += std::to_string(x);
    } else if (decpt <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-decpt), '0');
        out += digits;
    } else if (static_cast<size_t>(decpt) >= digits.size()) {
        out += digits;
        out.append(static_cast<size_t>(decpt) - digits.size(), '0');
        out += ".0";
    } else {
        out.append(digits, 0, static_cast<size_t>(decpt));
        out.push_back('.');
        out.append(digits, static_cast<size_t>(decpt));
    }
    return out;
}

// Copies each run of unchanged bytes with one append, and replaces the five HTML-special
// characters: "a<b" becomes "a&lt;b".
void append_html_escaped(std::string& out, std::string_view text) {
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char* rep = nullptr;
        switch (text[i]) {
            case '&':
                rep = "&amp;";
                break;
            case '<':
                rep = "&lt;";
                break;
            case '>':
                rep = "&gt;";
                break;
            case '"':
                rep = "&#34;";
                break;
            case '\'':
                rep = "&#39;";
                break;
            default:
                continue;
        }
        out.append(text.data() + start, i - start);
        out += rep;
        start = i + 1;
    }
    out.append(text.data() + start, text.size() - start);
}

// Picks 1 to 4 bytes by the code point's range: U+00E9 is below 0x800 and becomes the bytes C3 A9.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Each piece is a byte that is not a continuation plus the continuation bytes after it. Leading
// stray continuation bytes group together into one piece. The pieces are views into s, so s must
// outlive them.
std::vector<std::string_view> utf8_chars(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        size_t n = 1;
        while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

namespace {

void append_string_repr(std::string& out, std::string_view s) {
    bool has_single = s.find('\'') != std::string_view::npos;
    bool has_double = s.find('"') != std::string_view::npos;
    // Double quotes are used only when the text holds a single quote and no double quote, as in
    // Python: it's becomes "it's".
    char quote = (has_single && !has_double) ? '"' : '\'';
    out.push_back(quote);
    for (unsigned char c : s) {
        switch (c) {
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
            default:
                // Only the chosen quote needs escaping; the other kind of quote is written as it
                // is.
                if (c == static_cast<unsigned char>(quote)) {
                    out.push_back('\\');
                    out.push_back(static_cast<char>(c));
                } else if (c < 0x20 || c == 0x7f) {
                    static const char hex[] = "0123456789abcdef";
                    out += "\\x";
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 15]);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back(quote);
}

// Declared ahead because display and repr call each other.
void append_repr(std::string& out, const Value& v, bool top_level);

// Produces str-like text: an undefined value adds nothing, and strings are added without quotes.
// Lists and maps go through repr, so a string inside them is quoted: ["a"] shows as ['a'].
void append_display(std::string& out, const Value& v) {
    switch (v.kind()) {
        case ValueKind::Undefined:
            return;
        case ValueKind::None:
            out += "None";
            return;
        case ValueKind::Bool:
            out += v.as_bool() ? "True" : "False";
            return;
        case ValueKind::Int: {
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, v.as_int());
            out.append(buf, r.ptr);
            return;
        }
        case ValueKind::Float:
            out += format_float(v.as_double());
            return;
        case ValueKind::String:
            out += v.as_string();
            return;
        case ValueKind::List:
        case ValueKind::Map:
            append_repr(out, v, true);
            return;
        case ValueKind::Callable:
            out += "<";
            out += v.callable()->name();
            out += ">";
            return;
    }
}

void append_repr(std::string& out, const Value& v, bool /*top_level*/) {
    switch (v.kind()) {
        case ValueKind::String:
            append_string_repr(out, v.as_string());
            return;
        case ValueKind::Undefined:
            out += "Undefined";
            return;  // never printed top-level by repr
        case ValueKind::List: {
            bool tuple = static_cast<const ListObj*>(v.object())->is_tuple;
            out.push_back(tuple ? '(' : '[');
            bool first = true;
            for (const Value& item : v.as_list()) {
                if (!first) out += ", ";
                first = false;
                append_repr(out, item, false);
            }
            // A one-item tuple prints as "(1,)", as Python writes it.
            if (tuple && v.as_list().size() == 1) out.push_back(',');
            out.push_back(tuple ? ')' : ']');
            return;
        }
        case ValueKind::Map: {
            out.push_back('{');
            bool first = true;
            for (const auto& [k, item] : v.as_map()) {
                if (!first) out += ", ";
                first = false;
                // Keys go through repr too, so a string key prints quoted.
                append_repr(out, k, false);
                out += ": ";
                append_repr(out, item, false);
            }
            out.push_back('}');
            return;
        }
        default:
            append_display(out, v);
            return;
    }
}

}  // namespace

// Strings are copied directly, without building through append_display.
std::string Value::to_display_string() const {
    if (kind_ == ValueKind::String) return as_string();
    std::string out;
    append_display(out, *this);
    return out;
}

std::string Value::repr() const {
    std::string out;
    append_repr(out, *this, true);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Maps and arguments

namespace {
// Below this size a linear scan beats hashing.
constexpr size_t map_index_threshold = 12;
}  // namespace

// A string key takes the indexed path and is passed along whole, so its shared string object is
// reused. An existing key keeps its position and only its value is replaced.
void ValueMap::insert(Value key, Value value) {
    if (key.is_string()) {
        std::string_view text = static_cast<const StringObj*>(key.object())->text;
        return insert_string(text, std::move(key), std::move(value));
    }
    if (Value* existing = const_cast<Value*>(find(key))) {
        *existing = std::move(value);
        return;
    }
    entries_.emplace_back(std::move(key), std::move(value));
    // The index is built the first time the entry count reaches the threshold. It holds only
    // string keys, so later non-string inserts never update it.
    if (!index_ && entries_.size() >= map_index_threshold) build_index();
}

// An undefined key value makes insert_string build the key string only when the key is new.
void ValueMap::insert(std::string_view key, Value value) {
    insert_string(key, Value(), std::move(value));
}

// `key` is the key as a value, or undefined to make one from `text` only when it is new.
void ValueMap::insert_string(std::string_view text, Value key, Value value) {
    // Reuses the caller's key value when it is a string; otherwise it makes one from text.
    auto append = [&] {
        entries_.emplace_back(key.is_string() ? std::move(key) : Value(text), std::move(value));
    };
    if (!index_) {
        if (Value* existing = const_cast<Value*>(find(text))) {
            *existing = std::move(value);
            return;
        }
        append();
        // The index is built on the insert that brings the map to 12 entries.
        if (entries_.size() >= map_index_threshold) build_index();
        return;
    }
    // Copies of a map share its index until one of them grows.
    if (index_.use_count() > 1) index_ = std::make_shared<MapIndex>(*index_);
    uint32_t hash = NameIndex::hash(text);
    // The slot probed here is used both to read an existing position and, when the key is absent,
    // as the place insert_at records the new one.
    size_t slot = slot_of(text, hash);
    uint32_t position = index_->by_string.position(slot);
    if (position != NameIndex::absent) {
        entries_[position].second = std::move(value);
        return;
    }
    // The new entry's position is its index before append runs, which is entries_.size() now.
    index_->by_string.insert_at(slot, hash, static_cast<uint32_t>(entries_.size()));
    append();
}

// The callback reads entry i's key as text. This holds only because build_index and insert_string
// index string keys alone.
size_t ValueMap::slot_of(std::string_view key, uint32_t hash) const {
    return index_->by_string.probe(key, hash, [this](uint32_t i) {
        return std::string_view(static_cast<const StringObj*>(entries_[i].first.object())->text);
    });
}

void ValueMap::build_index() {
    // The table starts with room for twice the current number of entries.
    index_ = std::make_shared<MapIndex>(MapIndex{NameIndex(entries_.size() * 2)});
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (!entries_[i].first.is_string()) continue;
        std::string_view text = static_cast<const StringObj*>(entries_[i].first.object())->text;
        uint32_t hash = NameIndex::hash(text);
        index_->by_string.insert_at(slot_of(text, hash), hash, static_cast<uint32_t>(i));
    }
}

// With no index, non-string keys are skipped, so find("1") never returns the entry whose key is
// the int 1.
const Value* ValueMap::find(std::string_view key) const {
    if (index_) {
        uint32_t position = index_->by_string.position(slot_of(key, NameIndex::hash(key)));
        return position == NameIndex::absent ? nullptr : &entries_[position].second;
    }
    // Keys of one map rarely share a first byte and length; test those before a full compare.
    for (const auto& e : entries_) {
        if (!e.first.is_string()) continue;
        const std::string& k = static_cast<const StringObj*>(e.first.object())->text;
        if (k.size() == key.size() &&
            (key.empty() || (k[0] == key[0] && std::memcmp(k.data(), key.data(), key.size()) == 0)))
            return &e.second;
    }
    return nullptr;
}

// A non-string key is found with operator==. This means a lookup for 1 matches an entry stored
// under 1.0 or True, and inserting True after 1 overwrites that entry.
const Value* ValueMap::find(const Value& key) const {
    if (key.is_string()) return find(std::string_view(key.as_string()));
    for (const auto& e : entries_)
        if (!e.first.is_string() && e.first == key) return &e.second;
    return nullptr;
}

// A linear scan; when a name appears twice, the first occurrence wins.
const Value* Args::keyword_arg(std::string_view name) const {
    for (const auto& [k, v] : keyword)
        if (k == name) return &v;
    return nullptr;
}

// The positional argument wins over the keyword: get(0, "x") returns the first positional argument
// even when x= is also passed.
const Value* Args::get(size_t index, std::string_view name) const {
    if (index < positional.size()) return &positional[index];
    return keyword_arg(name);
}

// ---------------------------------------------------------------------------------------------
// JSON

namespace {

// Rows of data repeat the same keys thousands of times; sharing one string per distinct key
// keeps map lookups in cache and saves an allocation per entry.
using KeyCache = std::unordered_map<std::string, Value>;

// Built in place: a list of millions of numbers should cost little more than its own memory.
// Whole floats in the range that JSON writers give as integers read as integers.
template <class Element>
void append_packed_number(std::vector<Value>& items, Element element) {
    if constexpr (std::is_floating_point_v<Element>) {
        const double number = element;
        // 3.0 becomes the int 3. 2.5 and 5e9 stay floats. NaN fails the trunc test, so it stays a
        // float.
        if (std::trunc(number) == number && number >= -2147483648.0 && number <= 4294967295.0)
            items.emplace_back(static_cast<int64_t>(number));
        else
            items.emplace_back(number);
    } else {
        items.emplace_back(static_cast<int64_t>(element));
    }
}

// Every item is a scalar, so the list's depth is 1 without the list constructor's pass over
// its items. The object is fresh and not shared yet; this is its only change.
Value scalar_list(std::vector<Value> items) {
    Value list{std::vector<Value>{}};
    const_cast<ListObj*>(static_cast<const ListObj*>(list.object()))->items = std::move(items);
    return list;
}

// Elements are copied out one by one: the bytes carry no alignment.
template <class Element>
Value packed_list(const std::vector<uint8_t>& bytes, bool is_cut) {
    // Trailing bytes that do not fill a whole element are dropped: 7 bytes of int16 give 3
    // elements.
    const size_t count = bytes.size() / sizeof(Element);
    // A cut list keeps its length, but every element is none.
    if (is_cut) return scalar_list(std::vector<Value>(count, Value::none()));
    std::vector<Value> items;
    items.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        Element element;
        // Each element is read in the host's byte order.
        std::memcpy(&element, bytes.data() + i * sizeof(Element), sizeof(Element));
        append_packed_number(items, element);
    }
    return scalar_list(std::move(items));
}

// `is_cut`: the elements lie beyond the nesting cap and become none, as in any other list.
template <class Binary>
Value value_from_binary(const Binary& binary, bool is_cut) {
    // A binary with no subtype, or with one that cannot be a PackedElement byte, becomes none.
    if (!binary.has_subtype() || binary.subtype() > UINT8_MAX) return Value::none();
    switch (static_cast<PackedElement>(binary.subtype())) {
        case PackedElement::Int8:
            return packed_list<int8_t>(binary, is_cut);
        case PackedElement::Uint8:
            return packed_list<uint8_t>(binary, is_cut);
        case PackedElement::Int16:
            return packed_list<int16_t>(binary, is_cut);
        case PackedElement::Uint16:
            return packed_list<uint16_t>(binary, is_cut);
        case PackedElement::Int32:
            return packed_list<int32_t>(binary, is_cut);
        case PackedElement::Uint32:
            return packed_list<uint32_t>(binary, is_cut);
        case PackedElement::Float32:
            return packed_list<float>(binary, is_cut);
        case PackedElement::Float64:
            return packed_list<double>(binary, is_cut);
    }
    // Reached for a subtype byte that names no listed element type.
    return Value::none();
}

template <class Json>
Value value_from_json(const Json& j, KeyCache& keys, uint32_t depth = 0) {
    // At the depth cap, whatever is nested deeper collapses to none instead of recursing further.
    if (depth >= max_value_depth) return Value::none();
    switch (j.type()) {
        case nlohmann::json::value_t::null:
            return Value::none();
        case nlohmann::json::value_t::boolean:
            return Value(j.template get<bool>());
        case nlohmann::json::value_t::number_integer:
            return Value(j.template get<int64_t>());
        case nlohmann::json::value_t::number_unsigned: {
            uint64_t u = j.template get<uint64_t>();
            // Unsigned numbers above INT64_MAX become doubles: 18446744073709551615 reads as
            // 1.8446744073709552e19.
            if (u > static_cast<uint64_t>(INT64_MAX)) return Value(static_cast<double>(u));
            return Value(static_cast<int64_t>(u));
        }
        case nlohmann::json::value_t::number_float:
            return Value(j.template get<double>());
        case nlohmann::json::value_t::string:
            return Value(j.template get_ref<const std::string&>());
        case nlohmann::json::value_t::array: {
            std::vector<Value> items;
            items.reserve(j.size());
            for (const auto& item : j) items.push_back(value_from_json(item, keys, depth + 1));
            return Value(std::move(items));
        }
        case nlohmann::json::value_t::object: {
            ValueMap map;
            map.reserve(j.size());
            for (auto it = j.begin(); it != j.end(); ++it) {
                // The first time a key is seen, its string value is stored in the cache. Later
                // objects reuse that same value, and insert passes it through to the map.
                auto [slot, fresh] = keys.try_emplace(it.key());
                if (fresh) slot->second = Value(it.key());
                map.insert(slot->second, value_from_json(it.value(), keys, depth + 1));
            }
            return Value(std::move(map));
        }
        case nlohmann::json::value_t::binary:
            // Uses depth + 1 because the packed elements sit one level below the binary itself.
            return value_from_binary(j.get_binary(), depth + 1 >= max_value_depth);
        default:
            return Value::none();
    }
}

}  // namespace

// Each conversion gets its own key cache, so keys are shared only within one document.
Value Value::from_json(const nlohmann::json& json) {
    KeyCache keys;
    return value_from_json(json, keys);
}
Value Value::from_json(const nlohmann::ordered_json& json) {
    KeyCache keys;
    return value_from_json(json, keys);
}

nlohmann::ordered_json Value::to_json() const {
    switch (kind_) {
        case ValueKind::Bool:
            return scalar_.b;
        case ValueKind::Int:
            return scalar_.i;
        case ValueKind::Float:
            // JSON has no NaN or infinity, so these become null.
            if (!std::isfinite(scalar_.d)) return nullptr;
            return scalar_.d;
        case ValueKind::String:
            return as_string();
        case ValueKind::List: {
            auto arr = nlohmann::ordered_json::array();
            for (const Value& item : as_list()) arr.push_back(item.to_json());
            return arr;
        }
        case ValueKind::Map: {
            auto obj = nlohmann::ordered_json::object();
            // Keys are written as their display text, so the int key 1 becomes "1". Keys that
            // display the same collide, and the later one overwrites the earlier.
            for (const auto& [k, v] : as_map()) obj[k.to_display_string()] = v.to_json();
            return obj;
        }
        default:
            // None, undefined values and callables all become null.
            return nullptr;
    }
}

}  // namespace vellox::jinja
