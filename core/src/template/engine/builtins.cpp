// The built-in filters, tests, global functions and methods of strings, lists and maps, with
// Jinja's argument names and results. Filters that build markup keep or produce safe strings the
// way Jinja's do, so auto-escaping neither misses nor doubles an escape.

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "template/engine/render.h"

namespace vellox::jinja {
namespace {

// ---------------------------------------------------------------------------------------------
// Argument helpers

Result<Ok> check_args(const Args& a, std::initializer_list<std::string_view> names, std::string_view fn) {
    // Checks only the shape of a call: no more positional arguments than `names`, and each keyword
    // among them. A missing argument, or one given both by position and by keyword, passes here
    // and is left to the caller. For example, trim(1, 2) fails with "trim() takes at most 1
    // argument(s)".
    if (a.positional.size() > names.size())
        return make_error(ErrorKind::TooManyArguments, std::string(fn) + "() takes at most " +
                                                           std::to_string(names.size()) + " argument(s)");
    for (const auto& [k, _] : a.keyword)
        if (std::find(names.begin(), names.end(), k) == names.end())
            return make_error(ErrorKind::TooManyArguments,
                              std::string(fn) + "() got an unexpected keyword argument '" + k + "'");
    return Ok{};
}

// Copies out the argument that Args::get finds for this position or name, or else `def`. Callers
// bind the result to a const reference, which keeps the returned temporary alive for that
// reference's scope.
Value arg(const Args& a, size_t i, std::string_view name, const Value& def) {
    const Value* v = a.get(i, name);
    return v ? *v : def;
}

// One static default-constructed Value, the undefined value that end_char also returns. Callers
// pass it as the default and test is_undefined to see that an argument was not given.
const Value& no_value() {
    static const Value v;
    return v;
}

// Reads an integer argument. Absent, none and undefined give `def`, and booleans go through
// as_int. Floats are truncated toward zero by the cast, so 2.9 gives 2 and -2.9 gives -2. Any
// other type is an error that names the argument.
Result<int64_t> int_arg(const Args& a, size_t i, std::string_view name, int64_t def) {
    const Value* v = a.get(i, name);
    if (!v || v->is_none() || v->is_undefined()) return def;
    if (v->is_int() || v->is_bool()) return v->as_int();
    if (v->is_float()) return static_cast<int64_t>(v->as_double());
    return make_error(
        ErrorKind::InvalidOperation,
        "argument '" + std::string(name) + "' must be an integer, not " + std::string(type_name(*v)));
}

// A given argument decides by its truthiness, so an empty string or 0 reads as false. Only an
// absent argument takes `def`.
bool bool_arg(const Args& a, size_t i, std::string_view name, bool def) {
    const Value* v = a.get(i, name);
    return v ? v->truthy() : def;
}

// Strings pass through with their text, markup included. Any other value becomes its display form.
std::string str(const Value& v) {
    return v.is_string() ? v.as_string() : v.to_display_string();
}

// These are the six ASCII white space characters. They are tested directly, so the result does not
// depend on the C locale.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Trims both ends. With `chars` empty, ASCII white space is dropped; otherwise any byte found in
// `chars` is, so strip("xxhixy", "xy") gives "hi". The view points into `s`, which must outlive
// it.
std::string_view strip(std::string_view s, std::string_view chars = {}) {
    auto drop = [&](char c) { return chars.empty() ? is_space(c) : chars.find(c) != std::string_view::npos; };
    while (!s.empty() && drop(s.front())) s.remove_prefix(1);
    while (!s.empty() && drop(s.back())) s.remove_suffix(1);
    return s;
}

// `attribute` arguments: "a.b.0" walks maps by key and lists by index.
Value resolve_path(const Value& v, const Value& path) {
    // An integer path is a single index: 2 gives get_item(v, 2).
    if (path.is_int()) return get_item(v, path);
    if (path.is_string()) {
        const std::string& p = path.as_string();
        // A plain name is one attribute lookup: non-empty, not starting with a digit and without a
        // dot. Anything else is walked part by part below.
        if (!p.empty() && !(p[0] >= '0' && p[0] <= '9') && p.find('.') == std::string::npos)
            return get_attr(v, p);
    }
    std::string_view p = path.is_string() ? std::string_view(path.as_string()) : std::string_view();
    Value cur = v;
    // A dot-separated part that parses in full as an integer is an item index, and from_chars
    // accepts a leading minus. Any other part is an attribute: "users.0.name" is get_attr,
    // get_item(0), then get_attr. A missing step does not stop the walk; it continues from
    // whatever the lookup returned.
    while (true) {
        size_t dot = p.find('.');
        std::string_view part = p.substr(0, dot);
        int64_t idx = 0;
        auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), idx);
        if (ec == std::errc() && ptr == part.data() + part.size() && !part.empty())
            cur = get_item(cur, Value(idx));
        else
            cur = get_attr(cur, part);
        if (dot == std::string_view::npos) return cur;
        p.remove_prefix(dot + 1);
    }
}

// Carries an input's safe flag onto transformed text, so escaped input stays marked and is not
// escaped a second time on output.
Value safe_if(bool safe, std::string s) {
    return safe ? Value::safe_string(std::move(s)) : Value(std::move(s));
}

// Lower-cases strings for comparisons that ignore case.
Value fold_case(const Value& v, bool case_sensitive) {
    // Only strings are folded; numbers, lists and none compare as they are. Under case_sensitive
    // the value is returned untouched.
    if (case_sensitive || !v.is_string()) return v;
    return Value(to_lower(v.as_string()));
}

// Filters that are named at render time, as map names them, run by name through the renderer's
// run_filter rather than through this file's tables.
Result<Value> call_filter(Renderer& r, std::string_view name, const Value& input, const Args& args) {
    return r.run_filter(name, input, args);
}

// The same applies to tests, which select and reject name.
Result<bool> call_test(Renderer& r, std::string_view name, const Value& input, const Args& args) {
    return r.run_test(name, input, args);
}

// ---------------------------------------------------------------------------------------------
// Filters on strings

Result<Value> f_lower(Renderer&, const Value& v, const Args&) {
    // The safe flag carries over from the input, so lowered markup is not escaped again.
    return safe_if(v.is_safe(), to_lower(str(v)));
}
Result<Value> f_upper(Renderer&, const Value& v, const Args&) {
    return safe_if(v.is_safe(), to_upper(str(v)));
}

// Bytes in the character that starts with `lead`.
size_t utf8_length(char lead) {
    // Decides the sequence length from the lead byte alone. Below 0xC0 (ASCII or a stray
    // continuation byte) counts as 1, then 2, 3 and 4 by range. Callers clamp the result to the
    // bytes left, so a cut-off sequence never reads past the end.
    unsigned char c = static_cast<unsigned char>(lead);
    return c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
}

// True when no byte has the high bit set, which lets casing take the byte-wise path.
bool is_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// `first` upper-cased (title-cased when `title`), then `rest` lower-cased as a whole, so a
// final sigma is seen in its word. ASCII text takes the short way.
void append_cased_word(std::string& out, std::string_view word, bool title) {
    // `word` must not be empty. The length of the first character is clamped to the word, so a
    // truncated sequence is taken as it stands.
    size_t n = std::min(utf8_length(word[0]), word.size());
    // An ASCII first letter is upper-cased by subtracting 32; other ASCII bytes are kept as they
    // are.
    if (n == 1) {
        char c = word[0];
        out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
    } else {
        // title_case passes title=false and so upper-cases here; capitalize passes true and gets
        // the title-case form.
        out += title ? to_title_char(word.substr(0, n)) : to_upper(word.substr(0, n));
    }
    std::string_view rest = word.substr(n);
    // An ASCII remainder is lowered byte by byte in place. Anything else goes to to_lower as one
    // string.
    if (is_ascii(rest)) {
        for (char c : rest) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    } else {
        out += to_lower(rest);
    }
}

// Python's str.capitalize: the first character in title case, the rest in lower case.
std::string capitalize(std::string_view s) {
    std::string out;
    // An empty string stays empty. The reserve is only a hint, because case changes may lengthen
    // the text.
    if (s.empty()) return out;
    out.reserve(s.size());
    // The rest is lowered with the first character before it, for the final-sigma rule.
    size_t n = std::min(utf8_length(s[0]), s.size());
    // The common path: ASCII text, or text without this byte sequence, goes through
    // append_cased_word. There the first character is title-cased and the rest is lowered
    // separately.
    if (is_ascii(s) || s.find("\xCE\xA3") == std::string_view::npos) {
        append_cased_word(out, s, true);
        return out;
    }
    // Otherwise the whole string is lowered at once and the title-cased first character is put in
    // front. The rest is cut from `lowered` after its own first character, measured in `lowered`
    // because lowering may change that character's byte length.
    std::string lowered = to_lower(s);
    out = to_title_char(s.substr(0, n));
    out += std::string_view(lowered).substr(std::min(utf8_length(lowered[0]), lowered.size()));
    return out;
}

Result<Value> f_capitalize(Renderer&, const Value& v, const Args&) {
    return safe_if(v.is_safe(), capitalize(str(v)));
}

// The byte length of the white space character that starts at s[i] by Python's str.isspace
// (the separators of Unicode's bidirectional classes B, S and WS, and the Zs spaces), else 0.
size_t python_space_at(std::string_view s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // ASCII white space plus the four separator controls 0x1C to 0x1F, which Python's isspace
    // counts and C's isspace does not.
    if (c < 0x80) return is_space(s[i]) || (c >= 0x1C && c <= 0x1F) ? 1 : 0;
    // Every listed code point above U+007F is encoded with one of these four lead bytes, so other
    // leads are rejected before decoding.
    if (c != 0xC2 && c != 0xE1 && c != 0xE2 && c != 0xE3) return 0;
    size_t next = i;
    const uint32_t cp = decode_utf8(s, next);
    const bool space = cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
                       cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
    // Only a multi-byte match counts. The returned length lets the caller copy the whole sequence,
    // for example 3 for U+3000.
    return space && next - i > 1 ? next - i : 0;
}

// Words begin after white space, hyphens and opening brackets, as Jinja's title filter splits;
// each word is its first character upper-cased and the rest lower-cased.
std::string title_case(std::string_view s) {
    // Gives the byte length of the separator at i, or 0 when a word character starts there.
    auto separator_at = [&](size_t i) -> size_t {
        const char c = s[i];
        if (c == '-' || c == '(' || c == '{' || c == '[' || c == '<') return 1;
        return python_space_at(s, i);
    };
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    // Separators are copied through unchanged, and each maximal run between them is one word. So
    // "hello-WORLD (x)" becomes "Hello-World (X)", and the ")" stays part of the word "x)".
    while (i < s.size()) {
        if (size_t n = separator_at(i)) {
            out.append(s.substr(i, n));
            i += n;
            continue;
        }
        size_t end = i;
        while (end < s.size() && !separator_at(end)) ++end;
        append_cased_word(out, s.substr(i, end - i), false);
        i = end;
    }
    return out;
}

Result<Value> f_title(Renderer&, const Value& v, const Args&) {
    return safe_if(v.is_safe(), title_case(str(v)));
}

Result<Value> f_trim(Renderer&, const Value& v, const Args& a) {
    if (auto c = check_args(a, {"chars"}, "trim"); !c) return std::move(c).error();
    // A `chars` argument that is not a string, or none at all, falls back to white space.
    const Value& chars = arg(a, 0, "chars", no_value());
    std::string s = str(v);
    // The stripped view points into the local `s` and is copied into a new string before `s` goes
    // away.
    return safe_if(v.is_safe(), std::string(strip(s, chars.is_string() ? std::string_view(chars.as_string())
                                                                       : std::string_view())));
}

Result<Value> f_center(Renderer&, const Value& v, const Args& a) {
    if (auto c = check_args(a, {"width"}, "center"); !c) return std::move(c).error();
    auto width = int_arg(a, 0, "width", 80);
    if (!width) return std::move(width).error();
    std::string s = str(v);
    int64_t len = static_cast<int64_t>(char_count(s));
    // The width is refused beyond max_repeat_bytes before any string of `width` spaces is built.
    if (*width > static_cast<int64_t>(max_repeat_bytes))
        return make_error(ErrorKind::InvalidOperation, "width too large");
    // Text already as wide as `width` comes back unchanged, never cut.
    if (*width <= len) return safe_if(v.is_safe(), s);
    int64_t marg = *width - len;
    // The odd extra space goes to the left only when both the margin and the width are odd. "abc"
    // at width 6 has margin 3 and pads 1 left, 2 right; "abcd" at width 7 has margin 3 and pads 2
    // left, 1 right.
    int64_t left = marg / 2 + (marg & *width & 1);
    return safe_if(v.is_safe(), std::string(static_cast<size_t>(left), ' ') + s +
                                    std::string(static_cast<size_t>(marg - left), ' '));
}

// Breaks at \n, \r and \r\n, the pair counting once. A trailing break adds no empty last line, so
// "a\r\nb\n" gives ["a", "b"].
std::vector<std::string_view> split_lines(std::string_view s) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\n' || s[i] == '\r') {
            out.push_back(s.substr(start, i - start));
            if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    if (start < s.size()) out.push_back(s.substr(start));
    return out;
}

Result<Value> f_indent(Renderer&, const Value& v, const Args& a) {
    if (auto c = check_args(a, {"width", "first", "blank"}, "indent"); !c) return std::move(c).error();
    // Lists, numbers and other types are refused. An undefined value is let through to str().
    if (!v.is_string() && !v.is_undefined())
        return make_error(ErrorKind::InvalidOperation, "indent() needs a string, not " + std::string(type_name(v)));
    const Value& w = arg(a, 0, "width", no_value());
    std::string indention;
    // A string width is the indentation text itself. A number is that many spaces: a negative
    // number gives none, and more than 10000 is refused.
    if (w.is_string()) {
        indention = w.as_string();
    } else {
        auto width = int_arg(a, 0, "width", 4);
        if (!width) return std::move(width).error();
        if (*width > 10000) return make_error(ErrorKind::InvalidOperation, "indent width too large");
        indention.assign(static_cast<size_t>(std::max<int64_t>(*width, 0)), ' ');
    }
    bool first = bool_arg(a, 1, "first", false);
    bool blank = bool_arg(a, 2, "blank", false);
    // The added newline preserves a trailing newline of the input. "a\n" becomes "a\n\n", splits
    // into ["a", ""], and is rejoined as "a\n" instead of losing its end.
    std::string s = str(v) + "\n";
    auto lines = split_lines(s);
    // Each line may take one copy of the indentation. Lines times indentation length is checked
    // against max_repeat_bytes by division, so the check itself cannot overflow.
    if (!indention.empty() && lines.size() > max_repeat_bytes / indention.size())
        return make_error(ErrorKind::InvalidOperation, "indented text too large");
    std::string rv;
    // With `blank`, every line after the first is indented, empty ones too: "a\n" at width 2 gives
    // "a\n  ". Without it, empty lines stay bare. Either way lines are rejoined with \n, so \r\n
    // input comes out with \n.
    if (blank) {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i) rv += "\n" + indention;
            rv += lines[i];
        }
    } else {
        rv = lines.empty() ? "" : std::string(lines[0]);
        for (size_t i = 1; i < lines.size(); ++i) {
            rv += "\n";
            if (!lines[i].empty()) rv += indention;
            rv += lines[i];
        }
    }
    // The first line is indented only on request, after the loop, so both modes share this step.
    if (first) rv = indention + rv;
    return safe_if(v.is_safe(), std::move(rv));
}

// `s` with the first `count` occurrences of `from` (not empty) replaced, all when `count` is
// negative. The result stops at the value cap unless the text was larger already.
Result<std::string> replace_text(Renderer& r, const std::string& s, std::string_view from,
                                 std::string_view to, int64_t count) {
    std::string out;
    size_t pos = 0;
    int64_t done = 0;
    // Each search starts after the previous match, so matches never overlap: replacing "aa" in
    // "aaa" gives "Xa". A negative `count` removes the limit.
    for (; count < 0 || done < count; ++done) {
        size_t hit = s.find(from, pos);
        if (hit == std::string::npos) break;
        // The size check comes before each append. The cap is max_value_bytes, or the input's own
        // size when that is larger, so a replacement no longer than its match never trips it on a
        // large input.
        if (out.size() + (hit - pos) + to.size() > std::max(r.settings.max_value_bytes, s.size()))
            return r.value_too_large("string");
        out.append(s, pos, hit - pos);
        out += to;
        pos = hit + from.size();
    }
    out.append(s, pos);
    return out;
}

Result<Value> f_replace(Renderer& r, const Value& v, const Args& a) {
    if (auto c = check_args(a, {"old", "new", "count"}, "replace"); !c) return std::move(c).error();
    const Value& old_v = arg(a, 0, "old", no_value());
    const Value& new_v = arg(a, 1, "new", no_value());
    // Both old and new are required. An argument that was not given reads as undefined through
    // no_value().
    if (old_v.is_undefined() || new_v.is_undefined())
        return make_error(ErrorKind::MissingArgument, "replace() needs old and new");
    auto count = int_arg(a, 2, "count", -1);
    if (!count) return std::move(count).error();
    // Markup mode applies under autoescape when the input or either argument is safe. Then the
    // plain ones are escaped first, the match runs on escaped text, and the result is safe;
    // otherwise all three stay plain and so does the result.
    bool markup = r.autoescape && (v.is_safe() || old_v.is_safe() || new_v.is_safe());
    auto text = [&](const Value& x) { return markup && !x.is_safe() ? escape_html(str(x)) : str(x); };
    std::string s = text(v), from = text(old_v), to = text(new_v);
    std::string out;
    // An empty `from` inserts `to` at every character boundary, at most bytes + 1 copies. That
    // bound is checked against max_repeat_bytes before building.
    if (from.empty() && !to.empty() && s.size() + 1 > max_repeat_bytes / to.size())
        return make_error(ErrorKind::InvalidOperation, "replacement result too large");
    // For example, "ab" with "" replaced by "-" gives "-a-b-". With count=2 it gives "-a-b", since
    // only the first two boundaries take the replacement.
    if (from.empty()) {
        // Python inserts the replacement between characters and at both ends.
        auto chars = utf8_chars(s);
        int64_t done = 0;
        for (auto ch : chars) {
            if (*count < 0 || done < *count) {
                out += to;
                ++done;
            }
            out += ch;
        }
        if (*count < 0 || done < *count) out += to;
    } else {
        auto replaced = replace_text(r, s, from, to, *count);
        if (!replaced) return std::move(replaced).error();
        out = std::move(*replaced);
    }
    return safe_if(markup, std::move(out));
}

std::string unescape_entities(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out.push_back(s[i]);
            continue;
        }
        size_t semi = s.find(';', i);
        // An ampersand with no ';' within ten bytes is kept literally, and scanning resumes right
        // after it.
        if (semi == std::string_view::npos || semi - i > 10) {
            out.push_back('&');
            continue;
        }
        std::string_view name = s.substr(i + 1, semi - i - 1);
        static const std::pair<std::string_view, std::string_view> named[] = {
            {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"}};
        bool done = false;
        // Named references come from this short table only. Any other name falls to the numeric
        // check and then to a literal '&'.
        for (const auto& [n, rep] : named)
            if (name == n) {
                out += rep;
                done = true;
            }
        // Numeric references "&#NNN;" and "&#xHH;" must parse in full and name a code point from 1
        // to 0x10FFFF outside the surrogate range. "&#0;" and "&#xD800;" stay as text.
        if (!done && name.size() > 1 && name[0] == '#') {
            uint32_t cp = 0;
            bool hex = name[1] == 'x' || name[1] == 'X';
            std::string_view digits = name.substr(hex ? 2 : 1);
            auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
            if (ec == std::errc() && ptr == digits.data() + digits.size() && cp > 0 && cp <= 0x10FFFF &&
                !(cp >= 0xD800 && cp <= 0xDFFF)) {
                append_utf8(out, cp);
                done = true;
            }
        }
        // On success the loop jumps to the ';' and its ++i steps past it. Otherwise only the '&'
        // is written, and the name is copied byte by byte on later passes.
        if (done)
            i = semi;
        else
            out.push_back('&');
    }
    return out;
}

Result<Value> f_striptags(Renderer&, const Value& v, const Args&) {
    std::string s = str(v);
    std::string no_tags;
    size_t i = 0;
    while (i < s.size()) {
        // A comment is skipped through its "-->". A comment that is never closed ends the scan,
        // and the rest of the text is dropped.
        if (s.compare(i, 4, "<!--") == 0) {
            size_t end = s.find("-->", i + 4);
            if (end == std::string::npos) break;
            i = end + 3;
            continue;
        }
        // A tag runs from '<' to the next '>'. A '<' with no later '>' is kept as text.
        if (s[i] == '<') {
            size_t end = s.find('>', i + 1);
            if (end != std::string::npos) {
                i = end + 1;
                continue;
            }
        }
        no_tags.push_back(s[i++]);
    }
    std::string collapsed;
    bool space = false;
    // Runs of white space collapse to one space, and leading and trailing runs are dropped: "  a
    // \n b " gives "a b".
    for (char c : no_tags) {
        if (is_space(c)) {
            space = true;
            continue;
        }
        if (space && !collapsed.empty()) collapsed.push_back(' ');
        space = false;
        collapsed.push_back(c);
    }
    // Entities are decoded last, after tag removal, so "&lt;b&gt;" survives as the text "<b>". The
    // result is a plain string, not marked safe.
    return Value(unescape_entities(collapsed));
}

Result<Value> f_wordcount(Renderer&, const Value& v, const Args&) {
    std::string s = str(v);
    int64_t words = 0;
    bool in_word = false;
    for (unsigned char c : s) {
        // A word is a run of ASCII letters, digits, underscores or bytes of 0x80 and above, so
        // "it's 2" counts 3.
        bool w = std::isalnum(c) || c == '_' || c >= 0x80;
        if (w && !in_word) ++words;
        in_word = w;
    }
    return Value(words);
}

std::string url_quote(std::string_view s, bool for_query) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        // Letters, digits and "_.-~" pass through, and '/' passes in path mode. In query mode a
        // space becomes '+'. Every other byte, including each byte of a multi-byte character,
        // becomes %XX in upper-case hex: "a b/c" is "a%20b/c" as a path and "a+b%2Fc" as a query.
        if (std::isalnum(c) || c == '_' || c == '.' || c == '-' || c == '~' || (!for_query && c == '/')) {
            out.push_back(static_cast<char>(c));
        } else if (for_query && c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

Result<Value> f_urlencode(Renderer&, const Value& v, const Args&) {
    // Anything that is not a list or a map, strings included, is quoted whole in path mode.
    if (v.is_string() || !(v.is_map() || v.is_list())) return Value(url_quote(str(v), false));
    std::string out;
    auto add = [&](const Value& k, const Value& val) {
        if (!out.empty()) out += "&";
        out += url_quote(str(k), true) + "=" + url_quote(str(val), true);
    };
    // Maps give key=value pairs in their iteration order, joined by '&'. Lists must hold two-item
    // lists, so [["q", "a b"]] gives "q=a+b".
    if (v.is_map()) {
        for (const auto& [k, val] : v.as_map()) add(k, val);
    } else {
        for (const Value& pair : v.as_list()) {
            if (!pair.is_list() || pair.as_list().size() != 2)
                return make_error(ErrorKind::CannotUnpack, "urlencode() needs (key, value) pairs");
            add(pair.as_list()[0], pair.as_list()[1]);
        }
    }
    return Value(std::move(out));
}

Result<Value> f_format(Renderer& r, const Value& v, const Args& a) {
    ValueMap named;
    // Keyword arguments are gathered into a map for named lookups in percent_format.
    for (const auto& [k, val] : a.keyword) named.insert(k, val);
    // Each argument goes through check_expansion before it can be printed into the text. These
    // checks run before the check against mixed argument kinds.
    for (const Value& printed : a.positional)
        if (auto c = r.check_expansion(printed); !c) return std::move(c).error();
    for (const auto& [_, printed] : a.keyword)
        if (auto c = r.check_expansion(printed); !c) return std::move(c).error();
    if (!a.positional.empty() && !a.keyword.empty())
        return make_error(ErrorKind::InvalidOperation,
                          "can't handle positional and keyword arguments at the same time");
    // The named map is passed only when there are keywords, and the result keeps the format
    // string's safe flag.
    auto s = percent_format(str(v), a.positional, a.keyword.empty() ? nullptr : &named);
    if (!s) return std::move(s).error();
    return safe_if(v.is_safe(), std::move(*s));
}

Result<Value> f_escape(Renderer&, const Value& v, const Args&) {
    // Already-safe text is returned as is, so "&amp;" in safe input is not turned into
    // "&amp;amp;".
    if (v.is_safe()) return v;
    return Value::safe_string(escape_html(str(v)));
}

std::optional<double> parse_float(std::string_view s);

// Splits on runs of ASCII white space and drops empty pieces: " a  b " gives ["a", "b"].
std::vector<std::string_view> split_words(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_space(s[i])) ++i;
        size_t j = i;
        while (j < s.size() && !is_space(s[j])) ++j;
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// Escapes even what is already marked safe.
Result<Value> f_forceescape(Renderer&, const Value& v, const Args&) {
    return Value::safe_string(escape_html(str(v)));
}

// A mapping as HTML attributes: ` key="value"` for each entry whose value is neither none nor
// undefined, both escaped. A key that could end the attribute or the tag (whitespace, `/`, `>`,
// `=`) is refused: it would let data write markup.
Result<Value> f_xmlattr(Renderer& r, const Value& v, const Args& a) {
    if (auto c = check_args(a, {"autospace"}, "xmlattr"); !c) return std::move(c).error();
    if (!v.is_map())
        return make_error(ErrorKind::InvalidOperation, "xmlattr() needs a mapping, not " + std::string(type_name(v)));
    std::string out;
    for (const auto& [key, value] : v.as_map()) {
        // Entries whose value is none or undefined are left out entirely, with no attribute and no
        // separating space.
        if (value.is_none() || value.is_undefined()) continue;
        std::string name = str(key);
        // Keys are checked byte by byte; any other byte passes on to append_html_escaped.
        for (char c : name)
            if (is_space(c) || c == '/' || c == '>' || c == '=')
                return make_error(ErrorKind::InvalidOperation, "invalid character in attribute name: " + key.repr());
        if (!out.empty()) out += ' ';
        append_html_escaped(out, name);
        out += "=\"";
        // Safe values are written without escaping; all others are escaped.
        if (value.is_safe())
            out += value.as_string();
        else
            append_html_escaped(out, str(value));
        out += '"';
    }
    // autospace, on by default, puts one space before the first attribute, so {"a": 1} gives `
    // a="1"`. With no attributes written, no space is added.
    if (bool_arg(a, 0, "autospace", true) && !out.empty()) out.insert(out.begin(), ' ');
    // The text is marked safe only under autoescape.
    return r.autoescape ? Value::safe_string(std::move(out)) : Value(std::move(out));
}

// Python's "{:.1f}".
std::string fixed_one_decimal(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    // 400 bytes hold the longest fixed form of a finite double with one decimal: about 309 integer
    // digits, a sign, the point and one digit.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 1);
    return std::string(buf, res.ptr);
}

Result<Value> f_filesizeformat(Renderer&, const Value& v, const Args& a) {
    if (auto c = check_args(a, {"binary"}, "filesizeformat"); !c) return std::move(c).error();
    double bytes = 0;
    // Numbers and booleans are taken directly. Strings are parsed with parse_float, underscores
    // allowed, and anything else is an error.
    if (v.is_number() || v.is_bool()) {
        bytes = v.as_double();
    } else if (auto d = v.is_string() ? parse_float(v.as_string()) : std::nullopt) {
        bytes = *d;
    } else {
        return make_error(ErrorKind::InvalidOperation,
                          "filesizeformat() needs a number, not " + std::string(type_name(v)));
    }
    bool binary = bool_arg(a, 0, "binary", false);
    double base = binary ? 1024 : 1000;
    static constexpr std::string_view decimal_units[] = {"kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
    static constexpr std::string_view binary_units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB", "YiB"};
    // Exactly 1 is the singular form. Anything below the base, negatives included, is a truncated
    // integer count of Bytes.
    if (bytes == 1) return Value("1 Byte");
    if (bytes < base) return Value(std::to_string(static_cast<int64_t>(bytes)) + " Bytes");
    double unit = base;
    // `unit` is one power above the current unit, so the value scales as base × bytes / unit. 1500
    // at base 1000 meets unit 10^6 at i = 0 and prints "1.5 kB", and 1048576 binary prints "1.0
    // MiB". Past the eighth unit the output stays in YB or YiB.
    for (size_t i = 0; i < 8; ++i) {
        unit *= base;
        if (bytes < unit || i == 7)
            return Value(fixed_one_decimal(base * bytes / unit) + " " +
                         std::string(binary ? binary_units[i] : decimal_units[i]));
    }
    return Value();
}

Result<Value> f_urlize(Renderer& r, const Value& v, const Args& a) {
    if (auto c = check_args(a, {"trim_url_limit", "nofollow", "target", "rel", "extra_schemes"}, "urlize"); !c)
        return std::move(c).error();
    UrlizeOptions o;
    const Value& limit = arg(a, 0, "trim_url_limit", no_value());
    // trim_url_limit is set only when given and not none, and is read as an integer.
    if (!limit.is_undefined() && !limit.is_none()) {
        auto n = int_arg(a, 0, "trim_url_limit", 0);
        if (!n) return std::move(n).error();
        o.trim_url_limit = *n;
    }
    // rel: the caller's words, "nofollow" when asked, and always "noopener", sorted and unique.
    std::vector<std::string> rel{"noopener"};
    const Value& rel_v = arg(a, 3, "rel", no_value());
    if (rel_v.truthy())
        for (std::string_view word : split_words(str(rel_v))) rel.emplace_back(word);
    if (bool_arg(a, 1, "nofollow", false)) rel.emplace_back("nofollow");
    // Sorting then removing duplicates gives a fixed order: rel="external noopener" with nofollow
    // becomes "external nofollow noopener".
    std::sort(rel.begin(), rel.end());
    rel.erase(std::unique(rel.begin(), rel.end()), rel.end());
    std::string joined;
    for (const auto& w : rel) joined += (joined.empty() ? "" : " ") + w;
    o.rel_attr = " rel=\"" + escape_html(joined) + "\"";
    const Value& target = arg(a, 2, "target", no_value());
    if (target.truthy()) o.target_attr = " target=\"" + escape_html(str(target)) + "\"";
    // Each extra scheme must pass is_uri_scheme_prefix, or the whole filter fails and names the
    // bad entry.
    const Value& schemes = arg(a, 4, "extra_schemes", no_value());
    if (!schemes.is_undefined() && !schemes.is_none()) {
        auto l = to_list(r, schemes);
        if (!l) return l;
        for (const Value& s : l->as_list()) {
            if (!is_uri_scheme_prefix(str(s)))
                return make_error(ErrorKind::InvalidOperation, s.repr() + " is not a valid URI scheme prefix.");
            o.extra_schemes.push_back(str(s));
        }
    }
    // urlize_text works on escaped text: safe input is used as it stands, and anything else is
    // escaped first.
    std::string escaped = v.is_safe() ? v.as_string() : escape_html(str(v));
    std::string out = urlize_text(escaped, o);
    return r.autoescape ? Value::safe_string(std::move(out)) : Value(std::move(out));
}

Result<Value> f_safe(Renderer&, const Value& v, const Args&) {
    // Marks the display text of any value as safe without escaping it.
    return Value::safe_string(str(v));
}

Result<Value> f_string(Renderer& r, const Value& v, const Args&) {
    // Strings come back unchanged, with any safe flag. Other values pass check_expansion before
    // being printed.
    if (v.is_string()) return v;
    if (auto c = r.check_expansion(v); !c) return std::move(c).error();
    return Value(v.to_display_string());
}

// Maps with their keys in order, as Python's pprint prints them; keys that cannot be ordered
// keep their insertion order.
Value with_sorted_keys(const Value& v) {
    // Lists are rebuilt item by item so that maps nested inside get sorted too. is_tuple decides
    // whether the rebuilt value is a tuple again.
    if (v.is_list()) {
        std::vector<Value> items;
        for (const Value& item : v.as_list()) items.push_back(with_sorted_keys(item));
        return static_cast<const detail::ListObj*>(v.object())->is_tuple ? make_tuple(std::move(items))
                                                                          : Value(std::move(items));
    }
    if (!v.is_map()) return v;
    std::vector<ValueMap::Entry> entries(v.as_map().begin(), v.as_map().end());
    bool orderable = true;
    // If compare_values fails on any pair, the map is marked unorderable. The comparator then
    // answers false, so the sort still finishes, and the original order is restored below.
    std::stable_sort(entries.begin(), entries.end(), [&](const auto& x, const auto& y) {
        auto c = compare_values(x.first, y.first);
        if (!c) orderable = false;
        return c && *c < 0;
    });
    if (!orderable) entries.assign(v.as_map().begin(), v.as_map().end());
    ValueMap out;
    // Values are sorted recursively even when their map's own keys kept insertion order.
    for (auto& [k, val] : entries) out.insert(k, with_sorted_keys(val));
    return Value(std::move(out));
}

Result<Value> f_pprint(Renderer& r, const Value& v, const Args&) {
    // check_expansion runs before repr prints the whole structure.
    if (auto c = r.check_expansion(v); !c) return std::move(c).error();
    return Value(with_sorted_keys(v).repr());
}

Result<Value> f_tojson(Renderer& r, const Value& v, const Args& a) {
    // Undefined is refused before any other check.
    if (v.is_undefined())
        return make_error(ErrorKind::BadSerialization, "an undefined value is not JSON serializable");
    if (auto c = r.check_expansion(v); !c) return std::move(c).error();
    if (auto c = check_args(a, {"indent"}, "tojson"); !c) return std::move(c).error();
    auto indent = int_arg(a, 0, "indent", -1);
    if (!indent) return std::move(indent).error();
    // The default indent of -1 passes through unchanged, and larger indents are capped at 64. The
    // JSON text is marked safe.
    return Value::safe_string(to_json_text(v, static_cast<int>(std::min<int64_t>(*indent, 64)), true));
}

// ---------------------------------------------------------------------------------------------
// Filters on numbers

Result<Value> f_abs(Renderer&, const Value& v, const Args&) {
    if (v.is_int() || v.is_bool()) {
        int64_t i = v.as_int();
        // INT64_MIN has no positive counterpart in 64 bits, so it is refused rather than negated.
        if (i == INT64_MIN) return make_error(ErrorKind::InvalidOperation, "integer overflow");
        return Value(i < 0 ? -i : i);
    }
    if (v.is_float()) return Value(std::fabs(v.as_double()));
    return make_error(ErrorKind::InvalidOperation,
                      "bad operand type for abs(): '" + std::string(type_name(v)) + "'");
}

// Python's float() of a decimal beyond the double range: inf when the value is too large, a
// zero when it is too small, with the written sign. `s` is a number from_chars read in full.
double out_of_range_float(std::string_view s) {
    bool negative = !s.empty() && s[0] == '-';
    size_t e = s.find_first_of("eE");
    std::string_view mantissa = s.substr(0, e);
    int64_t exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view x = s.substr(e + 1);
        bool minus = !x.empty() && x[0] == '-';
        if (!x.empty() && (x[0] == '-' || x[0] == '+')) x.remove_prefix(1);
        // Exponents past 9e15 saturate: their sign alone decides.
        for (char c : x)
            exponent = std::min<int64_t>(exponent * 10 + (c - '0'), int64_t{9'000'000'000'000'000});
        if (minus) exponent = -exponent;
    }
    // The decimal position of the first significant digit: positive means at least 1.
    int64_t position = 0;
    bool seen_point = false, seen_digit = false;
    // Counts integer digits from the first nonzero one. For a pure fraction it counts the zeros
    // after the point as negative: "123.4" gives 3 and "0.001" gives -2. The first significant
    // digit is then at 10^(position - 1).
    for (char c : mantissa) {
        if (c == '.') {
            seen_point = true;
        } else if (c >= '1' && c <= '9' && !seen_digit) {
            seen_digit = true;
            if (seen_point) break;
            ++position;
        } else if (c >= '0' && c <= '9') {
            if (seen_digit && !seen_point) ++position;
            if (!seen_digit && seen_point) --position;
        }
    }
    // The value is at least 1 exactly when position + exponent > 0, and then it overflowed;
    // otherwise it underflowed. "1e400" gives 1 + 400 and inf, "0.001e-400" gives -2 - 400 and
    // zero. A mantissa of zeros only is zero.
    double magnitude = seen_digit && position + exponent > 0 ? HUGE_VAL : 0.0;
    return negative ? -magnitude : magnitude;
}

std::optional<double> parse_float(std::string_view s) {
    s = strip(s);
    // from_chars rejects a leading '+', so it is removed here. A '-' is left for from_chars to
    // read.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    std::string clean;
    // Underscores are removed wherever they stand, so "1_000.5" reads 1000.5.
    for (char c : s)
        if (c != '_') clean.push_back(c);
    double d = 0;
    auto [ptr, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), d);
    // The whole text must be consumed, so "1.5x" and "" are not numbers.
    if (ptr != clean.data() + clean.size() || clean.empty()) return std::nullopt;
    // An out-of-range result comes with the text fully read. It goes to out_of_range_float, which
    // gives inf or a signed zero.
    if (ec == std::errc::result_out_of_range) return out_of_range_float(clean);
    if (ec != std::errc()) return std::nullopt;
    return d;
}

Result<Value> f_float(Renderer&, const Value& v, const Args& a) {
    if (auto c = check_args(a, {"default"}, "float"); !c) return std::move(c).error();
    Value def = arg(a, 0, "default", Value(0.0));
    // Numbers and booleans convert directly. The default is used only for strings that do not
    // parse and for other types, and it comes back as given, not converted.
    if (v.is_number() || v.is_bool()) return Value(v.as_double());
    if (v.is_string())
        if (auto d = parse_float(v.as_string())) return Value(*d);
    return def;
}

// Integers are 64-bit: a float whose integer part does not fit fails rather than wrapping or
// quietly turning into the default. NaN has no integer part and gives the default, as in Jinja.
Result<Value> float_to_int(double d, const Value& def) {
    if (std::isnan(d)) return def;
    // Both bounds are exactly representable doubles: -2^63 is in range and 2^63 is not. Every
    // double that passes therefore converts without overflow.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
        return make_error(ErrorKind::InvalidOperation, "integer overflow");
    return Value(static_cast<int64_t>(d));
}

Result<Value> f_int(Renderer&, const Value& v, const Args& a) {
    if (auto c = check_args(a, {"default", "base"}, "int"); !c) return std::move(c).error();
    Value def = arg(a, 0, "default", Value(int64_t{0}));
    // The base is read even for non-string input, so a bad base fails before any conversion.
    auto base = int_arg(a, 1, "base", 10);
    if (!base) return std::move(base).error();
    // Integers and booleans pass through. Floats truncate toward zero with overflow refused, and
    // other non-strings give the default.
    if (v.is_int() || v.is_bool()) return Value(v.as_int());
    if (v.is_float()) return float_to_int(v.as_double(), def);
    if (!v.is_string()) return def;
    std::string_view s = strip(v.as_string());
    bool neg = false;
    // The sign is removed first so the prefix check sees the digits.
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    int b = static_cast<int>(*base);
    // A 0x, 0o or 0b prefix is removed only when the base is 0 or matches it. "0x1F" with base 16
    // or 0 is 31; with base 10 it keeps the 'x', fails the integer parse and also fails as a
    // float.
    if (s.size() > 2 && s[0] == '0') {
        char p = static_cast<char>(s[1] | 0x20);
        int prefixed = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 0;
        if (prefixed && (b == prefixed || b == 0)) {
            b = prefixed;
            s.remove_prefix(2);
        }
    }
    // Base 0 without a prefix means decimal.
    if (b == 0) b = 10;
    std::string clean;
    for (char c : s)
        if (c != '_') clean.push_back(c);
    if (b >= 2 && b <= 36 && !clean.empty()) {
        uint64_t mag = 0;
        auto [ptr, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), mag, b);
        // The magnitude parses unsigned and must fit INT64_MAX. "-9223372036854775808" therefore
        // misses this path, but the float path below still gives INT64_MIN exactly.
        if (ec == std::errc() && ptr == clean.data() + clean.size() &&
            mag <= static_cast<uint64_t>(INT64_MAX))
            return Value(neg ? -static_cast<int64_t>(mag) : static_cast<int64_t>(mag));
    }
    // Otherwise the original text is tried as a float and truncated: "3.7" gives 3 and "1e3" gives
    // 1000.
    if (auto d = parse_float(v.as_string())) return float_to_int(*d, def);
    return def;
}

// The decimal digits of a non-negative integer, rounded half to even at 10^places (places > 0);
// `above_half_hint` says a fraction was dropped below the last digit, so an exact tie is above it.
std::string round_digits(std::string digits, size_t places, bool above_half_hint) {
    // Rounding at more places than there are digits gives zero: "12" at 3 places is "0".
    if (places > digits.size()) return "0";
    // The first size - places digits are kept, and the first dropped digit decides. A tie goes to
    // an even kept digit unless `above_half_hint` or a later nonzero digit breaks it: "125" at 1
    // place gives "120", "135" gives "140".
    size_t keep = digits.size() - places;
    char first_dropped = digits[keep];
    bool rest_nonzero = above_half_hint || digits.find_first_not_of('0', keep + 1) != std::string::npos;
    // With nothing kept (keep == 0), a tie rounds down: "5" at 1 place gives "0", while "7" gives
    // "10".
    bool odd = keep > 0 && (digits[keep - 1] - '0') % 2 == 1;
    bool up = first_dropped > '5' || (first_dropped == '5' && (rest_nonzero || odd));
    digits.replace(keep, places, places, '0');
    if (!up) return digits;
    size_t i = keep;
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) return "1" + digits;
    ++digits[i - 1];
    return digits;
}

// Python's round(): correctly rounded, halves to even, on the double's exact binary value.
double round_to(double d, int64_t precision) {
    if (!std::isfinite(d)) return d;
    char buf[512];
    // For non-negative precision, to_chars prints the exact binary value to that many places, at
    // most 300, and the text is parsed back. If printing fails, the input is returned.
    if (precision >= 0) {
        auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed,
                                 static_cast<int>(std::min<int64_t>(precision, 300)));
        if (res.ec != std::errc()) return d;
        double out = 0;
        std::from_chars(buf, res.ptr, out);
        return out;
    }
    // The integer part of a double is exact and prints exactly; the fraction only breaks ties.
    double whole = 0;
    double fraction = std::modf(std::fabs(d), &whole);
    auto res = std::to_chars(buf, buf + sizeof buf, whole, std::chars_format::fixed, 0);
    // Negative precision rounds the digits of the integer part. A nonzero fraction means an
    // apparent tie is really above half, so 25.5 at -1 gives 30 and 25.0 gives 20. Places are
    // clamped to 400, which is past any double's digits and gives zero.
    std::string rounded = round_digits(
        std::string(buf, res.ptr), static_cast<size_t>(std::min<int64_t>(-precision, 400)), fraction != 0);
    double out = 0;
    std::from_chars(rounded.data(), rounded.data() + rounded.size(), out);
    // The sign is put back with signbit, so -0.4 at precision -1 gives -0.0.
    return std::signbit(d) ? -out : out;
}

// Python's round() of an integer to a negative precision: exact, halves to even.
Result<Value> round_int(int64_t i, int64_t precision) {
    // Non-negative precision leaves an integer as it is.
    if (precision >= 0) return Value(i);
    char buf[24];
    // The magnitude is taken in unsigned arithmetic, so INT64_MIN does not overflow.
    uint64_t magnitude = i < 0 ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
    auto res = std::to_chars(buf, buf + sizeof buf, magnitude);
    std::string rounded = round_digits(std::string(buf, res.ptr),
                                       static_cast<size_t>(std::min<int64_t>(-precision, 40)), false);
    uint64_t out = 0;
    auto [ptr, ec] = std::from_chars(rounded.data(), rounded.data() + rounded.size(), out);
    // A rounded magnitude may leave the int64 range: INT64_MAX at -1 rounds up to
    // 9223372036854775810. A negative result may reach 2^63, one more than a positive one.
    if (ec != std::errc() || out > static_cast<uint64_t>(INT64_MAX) + (i < 0 ? 1 : 0))
        return make_error(ErrorKind::InvalidOperation, "integer overflow");
    return Value(i < 0 ? static_cast<int64_t>(0 - out) : static_cast<int64_t>(out));
}

Result<Value> f_round(Renderer&, const Value& v, const Args& a) {
    if (auto c = check_args(a, {"precision", "method"}, "round"); !c) return std::move(c).error();
    auto precision = int_arg(a, 0, "precision", 0);
    if (!precision) return std::move(precision).error();
    std::string method = str(arg(a, 1, "method", Value("common")));
    // The method is checked before the value, so a bad method fails even on a non-number.
    if (method != "common" && method != "ceil" && method != "floor")
        return make_error(ErrorKind::InvalidOperation, "method must be common, ceil or floor");
    if (!v.is_number() && !v.is_bool())
        return make_error(ErrorKind::InvalidOperation,
                          "round() needs a number, not " + std::string(type_name(v)));
    // common keeps integers integral through round_int and rounds floats through round_to.
    if (method == "common") {
        if (v.is_int() || v.is_bool()) return round_int(v.as_int(), *precision);
        return Value(round_to(v.as_double(), *precision));
    }
    // ceil and floor scale by 10^precision, round, and scale back in doubles: 1.25 with ceil at 1
    // is ceil(12.5) / 10 = 1.3. Their result is a float even for integer input.
    double p = std::pow(10.0, static_cast<double>(*precision));
    double x = v.as_double() * p;
    return Value((method == "ceil" ? std::ceil(x) : std::floor(x)) / p);
}

// ---------------------------------------------------------------------------------------------
// Filters on sequences

Result<Value> f_length(Renderer&, const Value& v, const Args&) {
    // The length is Value::length for strings, lists and maps. Undefined has length 0, and any
    // other type is an error.
    if (v.is_string() || v.is_list() || v.is_map()) return Value(static_cast<int64_t>(v.length()));
    if (v.is_undefined()) return Value(int64_t{0});
    return make_error(ErrorKind::InvalidOperation,
                      "object of type '" + std::string(type_name(v)) + "' has no len()");
}

Result<Value> f_list(Renderer& r, const Value& v, const Args&) {
    return to_list(r, v);
}

// The first or last character of a string (plain text even from markup, as iterating gives),
// or undefined when it is empty, without a string per character.
Value end_char(const Value& v, int64_t index) {
    std::optional<std::string_view> ch = string_char_at(v.as_string(), index);
    return ch ? Value(*ch) : Value();
}

Result<Value> f_first(Renderer& r, const Value& v, const Args&) {
    // Strings take the character path. Anything else goes through to_list, and an empty list gives
    // undefined.
    if (v.is_string()) return end_char(v, 0);
    auto l = to_list(r, v);
    if (!l) return l;
    return l->as_list().empty() ? Value() : l->as_list().front();
}

Result<Value> f_last(Renderer& r, const Value& v, const Args&) {
    if (v.is_string()) return end_char(v, -1);
    auto l = to_list(r, v);
    if (!l) return l;
    return l->as_list().empty() ? Value() : l->as_list().back();
}

Result<Value> f_reverse(Renderer& r, const Value& v, const Args&) {
    // Strings reverse by a slice with step -1 and keep their safe flag. Other iterables become a
    // reversed copy as a list.
    if (v.is_string()) return safe_if(v.is_safe(), string_step_slice(v.as_string(), std::nullopt, std::nullopt, -1));
    auto l = to_list(r, v);
    if (!l) return l;
    std::vector<Value> out(l->as_list().rbegin(), l->as_list().rend());
    return Value(std::move(out));
}

Result<Value> f_items(Renderer&, const Value& v, const Args&) {
    std::vector<Value> out;
    // Each entry becomes a (key, value) tuple in map order. Undefined gives an empty list, and
    // other types an error.
    if (v.is_map())
        for (const auto& [k, val] : v.as_map()) out.push_back(make_tuple(std::vector<Value>{k, val}));
    else if (!v.is_undefined())
        return make_error(ErrorKind::InvalidOperation,
                          "items() needs a mapping, not " + std::string(type_name(v)));
    return Value(std::move(out));
}

Result<Value> f_join(Renderer& r, const Value& v, const Args& a) {
    if (auto c = check_args(a, {"d", "attribute"}, "join"); !c) return std::move(c).error();
    const Value& sep = arg(a, 0, "d", Value(""));
    const Value& attribute = arg(a, 1, "attribute", no_value());
    auto l = to_list(r, v);
    if (!l) return l;
    // The list is copied so that the attribute lookup can replace each item in place.
    std::vector<Value> items = l->as_list();
    if (!attribute.is_undefined() && !attribute.is_none())
        for (Value& item : items) item = resolve_path(item, attribute);
    // Items picked by attribute were not charged with the input: lists and maps among them
    // are printed whole, and a list that shares itself grows exponentially when printed.
    if (!attribute.is_undefined() && !attribute.is_none()) {
        Value picked(items);
        if (auto c = r.charge_operation(Reach::Print, picked, nullptr, nullptr); !c) return std::move(c).error();
        if (auto c = r.check_expansion(picked); !c) return std::move(c).error();
    } else if (auto c = r.check_expansion(*l); !c) {
        return std::move(c).error();
    }
    // Markup mode works as in replace. Under autoescape, a safe separator or any safe item makes
    // the plain parts escaped and the result safe.
    bool markup = r.autoescape && (sep.is_safe() || std::any_of(items.begin(), items.end(),
                                                                [](const Value& x) { return x.is_safe(); }));
    auto text = [&](const Value& x) { return markup && !x.is_safe() ? escape_html(str(x)) : str(x); };
    std::string joiner = text(sep), out;
    size_t limit = r.settings.max_value_bytes;
    // The cap is max_value_bytes, raised to the longest string item, so joining one large item on
    // its own is not refused. The size is checked after each append.
    for (const Value& item : items) limit = std::max(limit, item.is_string() ? item.as_string().size() : 0);
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += joiner;
        out += text(items[i]);
        if (out.size() > limit) return r.value_too_large("string");
    }
    return safe_if(markup, std::move(out));
}

Result<Value> f_batch(Renderer& r, const Value& v, const Args& a) {
    if (auto c = check_args(a, {"linecount", "fill_with"}, "batch"); !c) return std::move(c).error();
    auto count = int_arg(a, 0, "linecount", 0);
    if (!count) return std::move(count).error();
    // The size must lie from 1 to max_range_length.
    if (*count <= 0) return make_error(ErrorKind::InvalidOperation, "batch size must be positive");
    if (*count > max_range_length) return make_error(ErrorKind::InvalidOperation, "batch size too large");
    const Value& fill = arg(a, 1, "fill_with", no_value());
    auto l = to_list(r, v);
    if (!l) return l;
    std::vector<Value> out, cur;
    // Items fill rows of `count`, and a short final row is padded with fill_with when given. 7
    // items in rows of 3 give 3, 3 and 1, or 3, 3 and 3 with padding. Empty input gives no rows.
    for (const Value& item : l->as_list()) {
        cur.push_back(item);
        if (static_cast<int64_t>(cur.size()) == *count) {
            out.push_back(Value(std::move(cur)));
            cur.clear();
        }
    }
    if (!cur.empty()) {
        if (!fill.is_undefined() && !fill.is_none())
            while (static_cast<int64_t>(cur.size()) < *count) cur.push_back(fill);
        out.push_back(Value(std::move(cur)));
    }
    return Value(std::move(out));
}

Result<Value> f_slice(Renderer& r, const Value& v, const Args& a) {
    if (auto c = check_args(a, {"slices", "fill_with"}, "slice"); !c) return std::move(c).error();
    auto slices = int_arg(a, 0, "slices", 0);
    if (!slices) return std::move(slices).error();
    if (*slices <= 0 || *slices > max_range_length)
        return make_error(ErrorKind::InvalidOperation, "slice count out of range");
    const Value& fill = arg(a, 1, "fill_with", no_value());
    auto l = to_list(r, v);
    if (!l) return l;
    const auto& seq = l->as_list();
    int64_t length = static_cast<int64_t>(seq.size());
    // Splits into `slices` columns, the first `extra` of them one item longer: 7 items into 3 give
    // [0,3), [3,5) and [5,7). Columns after the longer ones get fill_with appended, so with a fill
    // all three have 3. Columns beyond the items are empty or hold only the fill.
    int64_t per = length / *slices, extra = length % *slices, offset = 0;
    std::vector<Value> out;
    for (int64_t n = 0; n < *slices; ++n) {
        int64_t start = offset + n * per;
        if (n < extra) ++offset;
        int64_t end = offset + (n + 1) * per;
        std::vector<Value> part(seq.begin() + start, seq.begin() + end);
        if (!fill.is_undefined() && !fill.is_none() && n >= extra) part.push_back(fill);
        out.push_back(Value(std::move(part)));
    }
    return Value(std::move(out));
}

// Sort keys: the item itself or one or more comma-separated attribute paths.
std::vector<Value> attribute_paths(const Value& attribute) {
    std::vector<Value> paths;
    if (attribute.is_string()) {
        // Comma-separated paths are split and stripped: "name, age" gives ["name", "age"]. An
        // integer is one index path. Any other type, none or absent included, means the item
        // itself.
        std::string_view s = attribute.as_string();
        size_t start = 0;
        while (true) {
            size_t comma = s.find(',', start);
            paths.push_back(Value(std::string(strip(s.substr(start, comma - start)))));
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
    } else if (attribute.is_int()) {
        paths.push_back(attribute);
    }
    return paths;
}

Value sort_key(const Value& item, const std::vector<Value>& paths, bool case_sensitive) {
    // No path gives the item, one path gives its value, and several give a list of values compared
    // in order. Each is case-folded unless case_sensitive.
    if (paths.empty()) return fold_case(item, case_sensitive);
    if (paths.size() == 1) return fold_case(resolve_path(item, paths[0]), case_sensitive);
    std::vector<Value> keys;
    for (const Value& p : paths) keys.push_back(fold_case(resolve_path(item, p), case_sensitive));
    return Value(std::move(keys));
}

// Sorting takes about n log n comparisons, charged with the filter (Reach::Sort).
Result<Ok> sort_by_keys(std::vector<std::pair<Value, Value>>& keyed, bool reverse) {
    std::optional<Error> failure;
    // The first comparison error is kept, and every later comparison answers false, so the sort
    // finishes quickly before the error is returned.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& x, const auto& y) {
        if (failure) return false;
        // Reverse order swaps the operands instead of reversing afterwards, so items with equal
        // keys keep their input order in both directions.
        auto c = reverse ? compare_values(y.first, x.first) : compare_values(x.first, y.first);
        if (!c) {
            failure = c.error();
            return false;
        }
        return *c < 0;
    });
    if (failure) return *failure;
    return Ok{};
}

Result<Value> f_sort(Renderer& r, const Value& v, const Args& a) {
    if (auto c = check_args(a, {"reverse", "case_sensitive", "attribute"}, "sort"); !c)
        return std::move(c).error();
    bool reverse = bool_arg(a, 0, "reverse", false);
    bool case_sensitive = bool_arg(a, 1, "case_sensitive", false);
    auto paths = attribute_paths(arg(a, 2, "attribute", no_value()));
    auto l = to_list(r, v);
    if (!l) return l;
    std::vector<std::pair<Value, Value>> keyed;
    // Each item is paired with its key once, so keys are computed n times rather than once per
    // comparison.
    for (const Value& item : l->as_list()) keyed.emplace_back(sort_key(item, paths, case_sensitive), item);
    if (auto s = sort_by_keys(keyed, reverse); !s) return std::move(s).error();
    std::vector<Value> out;
    for (auto& [_, item] : keyed) out.push_back(std::move(item));
    return Value(std::move(out));
}

Result<Value> f_dictsort(Renderer&, const Value& v, const Args& a) {
    if (auto c = check_args(a, {"case_sensitive", "by", "reverse"}, "dictsort"); !c)
        return std::move(c).error();
    if (!v.is_map()) return make_error(ErrorKind::InvalidOperation, "dictsort needs a mapping");
    bool case_sensitive = bool_arg(a, 0, "case_sensitive", false);
    std::string by = str(arg(a, 1, "by", Value("key")));
    bool reverse = bool_arg(a, 2, "reverse", false);
    if (by != "key" && by != "value")
        return make_error(ErrorKind::InvalidOperation, "You can only sort by either \"key\" or \"value\"");
    std::vector<std::pair<Value, Value>> keyed;
    // Entries become (key, value) tuples, sorted by the folded key or the folded value as `by`
    // says.
    for (const auto& [k, val] : v.as_map())
        keyed.emplace_back(fold_case(by == "key" ? k : val, case_sensitive),
                           make_tuple(std::vector<Value>{k, val}));
    if (auto s = sort_by_keys(keyed, reverse); !s) return std::move(s).error();
    std::vector<Value> out;
    for (auto& [_, item] : keyed) out.push_back(std::move(item));
    return Value(std::move(out));
}

// A text that keys equal under Jinja `==` share: numbers by value (1, 1.0 and true alike),
// strings by their text; nothing for lists, maps and NaN, which need a comparison each.
std::optional<std::string> hash_text(const Value& key) {
    // A one-letter prefix per kind keeps the string "1" apart from the number 1.
    if (key.is_string()) return "s" + key.as_string();
    if (key.is_none()) return std::string("z");
    if (key.is_int() || key.is_bool()) return "n" + std::to_string(key.as_int());
    if (!key.is_float() || std::isnan(key.as_double())) return std::nullopt;
    // A float with an integral value in int64 range gets the integer's text, so 2.0 and 2 collide
    // as == says they should. Other floats use format_float.
    double d = key.as_double();
    if (d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
        return "n" + std::to_string(static_cast<int64_t>(d));
    return "f" + format_float(d);
}

Result<Value> f_unique(Renderer& r, const Value& v, const Args& a) {
    if (auto c = check_args(a, {"case_sensitive", "attribute"}, "unique"); !c) return std::move(c).error();
    bool case_sensitive = bool_arg(a, 0, "case_sensitive", false);
    auto paths = attribute_paths(arg(a, 1, "attribute", no_value()));
    auto l = to_list(r, v);
    if (!l) return l;
    // Keys Python can hash are found through a hash; lists and NaN are compared one by one,
    // each comparison charged.
    std::unordered_set<std::string> hashed;
    std::vector<Value> unhashed, out;
    for (const Value& item : l->as_list()) {
        // The key decides duplicates, not the item. The first item with each key is kept, in input
        // order: ["a", "A", "b"] gives ["a", "b"] when not case-sensitive.
        Value key = sort_key(item, paths, case_sensitive);
        if (std::optional<std::string> text = hash_text(key)) {
            if (!hashed.insert(*std::move(text)).second) continue;
        } else {
            // Before each linear scan, the scan length goes to the renderer's charge, and a
            // failure there ends the filter.
            if (auto c = r.charge(0, unhashed.size()); !c) return std::move(c).error();
            if (std::find(unhashed.begin(), unhashed.end(), key) != unhashed.end()) continue;
            unhashed.push_back(key);
        }
        out.push_back(item);
    }
    return Value(std::move(out));
}

Result<Value> min_max(Renderer& r, const Value& v, const Args& a, bool want_max) {
    if (auto c = check_args(a, {"case_sensitive", "attribute"}, want_max ? "max" : "min"); !c)
        return std::move(c).error();
    bool case_sensitive = bool_arg(a, 0, "case_sensitive", false);
    auto paths = attribute_paths(arg(a, 1, "attribute", no_value()));
    auto l = to_list(r, v);
    if (!l) return l;
    const Value* best = nullptr;
    Value best_key;
    for (const Value& item : l->as_list()) {
        Value key = sort_key(item, paths, case_sensitive);
        if (best) {
            auto c = compare_values(key, best_key);
            if (!c) return std::move(c).error();
            // Ties keep the earlier item, for min and max alike, and a comparison error ends the
            // filter. `best` points into the list `l` holds, which lives through the loop.
            if (want_max ? *c <= 0 : *c >= 0) continue;
        }
        best = &item;
        best_key = key;
    }
    // An empty sequence gives undefined.
    return best ? *best : Value();
}

Result<Value> f_max(Renderer& r, const Value& v, const Args& a) {
    return min_max(r, v, a, true);
}
Result<Value> f_min(Renderer& r, const Value& v, const Args& a) {
    return min_max(r, v, a, false);
}

Result<Value> f_sum(Renderer& r, const Value& v, const Args& a) {
    if (auto c = check_args(a, {"attribute", "start"}, "sum"); !c) return std::move(c).error();
    auto paths = attribute_paths(arg(a, 0, "attribute", no_value()));
    Value total = arg(a, 1, "start", Value(int64_t{0}));
    // As in Python: summing strings would copy the growing text once per item.
    if (total.is_string()) return make_error(ErrorKind::InvalidOperation, "sum() can't sum strings");
    auto l = to_list(r, v);
    if (!l) return l;
    for (const Value& item : l->as_list()) {
        // Each item, or the value at its first attribute path, is added with the renderer's Add
        // operation. The first failing addition ends the sum with its error.
        auto s = r.operate(ast::BinOp::Add, total, paths.empty() ? item : resolve_path(item, paths[0]));
        if (!s) return s;
        total = std::move(*s);
    }
    return total;
}

Result<Value> f_groupby(Renderer& r, const Value& v, const Args& a) {
    if (auto c = check_args(a, {"attribute", "default", "case_sensitive"}, "groupby"); !c)
        return std::move(c).error();
    const Value& attribute = arg(a, 0, "attribute", no_value());
    const Value& def = arg(a, 1, "default", no_value());
    bool case_sensitive = bool_arg(a, 2, "case_sensitive", false);
    auto paths = attribute_paths(attribute);
    auto l = to_list(r, v);
    if (!l) return l;
    // An item without the attribute takes `default` when one is given.
    auto key_of = [&](const Value& item) {
        Value k = paths.empty() ? item : resolve_path(item, paths[0]);
        if (k.is_undefined() && !def.is_undefined()) k = def;
        return k;
    };
    std::vector<std::pair<Value, Value>> keyed;
    for (const Value& item : l->as_list()) keyed.emplace_back(fold_case(key_of(item), case_sensitive), item);
    // Groups are found by sorting on the folded key and then cutting runs of equal keys.
    if (auto s = sort_by_keys(keyed, false); !s) return std::move(s).error();
    std::vector<Value> groups;
    size_t i = 0;
    while (i < keyed.size()) {
        std::vector<Value> members;
        size_t j = i;
        while (j < keyed.size() && keyed[j].first == keyed[i].first) members.push_back(keyed[j++].second);
        // The group is named by its first member's unfolded key. With case folding, "A" and "a"
        // form one group, named after whichever came first in input order, since the stable sort
        // keeps that order.
        Value grouper = key_of(members.front());
        groups.push_back(make_tuple(std::vector<Value>{grouper, Value(std::move(members))}));
        i = j;
    }
    return Value(std::move(groups));
}

Result<Value> f_map(Renderer& r, const Value& v, const Args& a) {
    // Like Jinja, a false value (none, 0, empty) maps and selects to nothing.
    if (!v.truthy()) return Value(std::vector<Value>{});
    auto l = to_list(r, v);
    if (!l) return l;
    std::vector<Value> out;
    // attribute is read only as a keyword. In this form `default` replaces undefined results and
    // filter arguments are ignored.
    if (const Value* attribute = a.keyword_arg("attribute")) {
        const Value* def = a.keyword_arg("default");
        for (const Value& item : l->as_list()) {
            Value x = resolve_path(item, *attribute);
            if (x.is_undefined() && def) x = *def;
            out.push_back(std::move(x));
        }
        return Value(std::move(out));
    }
    // Otherwise the first positional argument names the filter. The remaining positionals and all
    // keywords go to that filter for every item, as in map("round", 1).
    if (a.positional.empty() || !a.positional[0].is_string())
        return make_error(ErrorKind::MissingArgument, "map() needs a filter name or attribute");
    Args rest;
    rest.positional.assign(a.positional.begin() + 1, a.positional.end());
    rest.keyword = a.keyword;
    const std::string& name = a.positional[0].as_string();
    for (const Value& item : l->as_list()) {
        auto x = call_filter(r, name, item, rest);
        if (!x) return x;
        out.push_back(std::move(*x));
    }
    return Value(std::move(out));
}

Result<Value> select_impl(Renderer& r, const Value& v, const Args& a, bool by_attr, bool keep) {
    // Like Jinja, a false value (none, 0, empty) maps and selects to nothing.
    if (!v.truthy()) return Value(std::vector<Value>{});
    auto l = to_list(r, v);
    if (!l) return l;
    // Positional arguments are laid out as the attribute (when by_attr), then the test name, then
    // the test's arguments. `next` walks that layout.
    size_t next = 0;
    Value attribute;
    if (by_attr) {
        if (a.positional.empty())
            return make_error(ErrorKind::MissingArgument, "missing parameter for attribute name");
        attribute = a.positional[next++];
    }
    std::string test;
    if (next < a.positional.size()) {
        if (!a.positional[next].is_string())
            return make_error(ErrorKind::InvalidOperation, "test name must be a string");
        test = a.positional[next++].as_string();
    }
    Args rest;
    rest.positional.assign(a.positional.begin() + static_cast<std::ptrdiff_t>(next), a.positional.end());
    rest.keyword = a.keyword;
    std::vector<Value> out;
    for (const Value& item : l->as_list()) {
        Value subject = by_attr ? resolve_path(item, attribute) : item;
        bool pass;
        // With no test name, the subject's truthiness decides.
        if (test.empty()) {
            pass = subject.truthy();
        } else {
            auto t = call_test(r, test, subject, rest);
            if (!t) return std::move(t).error();
            pass = *t;
        }
        // `keep` makes select keep passing items and reject keep failing ones. The original item
        // is kept, not the attribute value that was tested.
        if (pass == keep) out.push_back(item);
    }
    return Value(std::move(out));
}

Result<Value> f_select(Renderer& r, const Value& v, const Args& a) {
    return select_impl(r, v, a, false, true);
}
Result<Value> f_reject(Renderer& r, const Value& v, const Args& a) {
    return select_impl(r, v, a, false, false);
}
Result<Value> f_selectattr(Renderer& r, const Value& v, const Args& a) {
    return select_impl(r, v, a, true, true);
}
Result<Value> f_rejectattr(Renderer& r, const Value& v, const Args& a) {
    return select_impl(r, v, a, true, false);
}

Result<Value> f_attr(Renderer&, const Value& v, const Args& a) {
    // Only the first positional argument or the keyword `name` is read, and a name that is not a
    // string is an error.
    const Value& name = arg(a, 0, "name", no_value());
    if (!name.is_string()) return make_error(ErrorKind::MissingArgument, "attr() needs an attribute name");
    // Attributes only, never map keys, as Jinja's attr does.
    if (v.is_map()) return Value();
    return get_attr(v, name.as_string());
}

Result<Value> f_default(Renderer&, const Value& v, const Args& a) {
    if (auto c = check_args(a, {"default_value", "boolean"}, "default"); !c) return std::move(c).error();
    const Value& def = arg(a, 0, "default_value", Value(""));
    bool boolean = bool_arg(a, 1, "boolean", false);
    // Only undefined is replaced, unless boolean is true; then any false value (none, 0, "") is
    // replaced too.
    if (v.is_undefined() || (boolean && !v.truthy())) return def;
    return v;
}

// ---------------------------------------------------------------------------------------------
// Tests

bool is_lower_text(std::string_view s, bool want_lower) {
    // Text counts as cased when its lowered and upper-cased forms differ. "123" has none and
    // passes neither test. Cased text must then equal its lowered or upper-cased form, so "abc1"
    // is lower.
    bool cased = false;
    std::string lo = to_lower(s), up = to_upper(s);
    if (lo != up) cased = true;
    return cased && (want_lower ? s == lo : s == up);
}

Result<bool> number_arg_test(const Value& v, const Args& a, bool (*op)(const Value&, const Value&)) {
    // Applies `op` to the value and the first positional argument; t_eq and t_ne pass equality
    // here for values of any type.
    if (a.positional.empty()) return make_error(ErrorKind::MissingArgument, "test needs an argument");
    return op(v, a.positional[0]);
}

Result<bool> compare_test(const Value& v, const Args& a, int want_lo, int want_hi) {
    if (a.positional.empty()) return make_error(ErrorKind::MissingArgument, "test needs an argument");
    // The test passes when compare_values lies between want_lo and want_hi: lt wants -1, ge wants
    // 0 or 1. Values that cannot be compared are an error.
    auto c = compare_values(v, a.positional[0]);
    if (!c) return std::move(c).error();
    return *c >= want_lo && *c <= want_hi;
}

Result<bool> t_defined(Renderer&, const Value& v, const Args&) {
    return !v.is_undefined();
}
Result<bool> t_undefined(Renderer&, const Value& v, const Args&) {
    return v.is_undefined();
}
Result<bool> t_none(Renderer&, const Value& v, const Args&) {
    return v.is_none();
}
Result<bool> t_boolean(Renderer&, const Value& v, const Args&) {
    return v.is_bool();
}
Result<bool> t_number(Renderer&, const Value& v, const Args&) {
    return v.is_number() || v.is_bool();
}
Result<bool> t_integer(Renderer&, const Value& v, const Args&) {
    return v.is_int();
}
Result<bool> t_float(Renderer&, const Value& v, const Args&) {
    return v.is_float();
}
Result<bool> t_string(Renderer&, const Value& v, const Args&) {
    return v.is_string();
}
Result<bool> t_mapping(Renderer&, const Value& v, const Args&) {
    return v.is_map();
}
Result<bool> t_iterable(Renderer&, const Value& v, const Args&) {
    return v.is_list() || v.is_map() || v.is_string();
}
Result<bool> t_sequence(Renderer& r, const Value& v, const Args&) {
    // A lenient undefined has a length and items, as Jinja's does; a strict one has neither.
    if (v.is_undefined()) return !r.is_strict_undefined(v);
    return v.is_list() || v.is_map() || v.is_string();
}
Result<bool> t_callable(Renderer&, const Value& v, const Args&) {
    return v.is_callable();
}
Result<bool> t_escaped(Renderer&, const Value& v, const Args&) {
    return v.is_safe();
}
Result<bool> t_true(Renderer&, const Value& v, const Args&) {
    return v.is_bool() && v.as_bool();
}
Result<bool> t_false(Renderer&, const Value& v, const Args&) {
    return v.is_bool() && !v.as_bool();
}
Result<bool> t_lower(Renderer&, const Value& v, const Args&) {
    return v.is_string() && is_lower_text(v.as_string(), true);
}
Result<bool> t_upper(Renderer&, const Value& v, const Args&) {
    return v.is_string() && is_lower_text(v.as_string(), false);
}

Result<bool> t_sameas(Renderer&, const Value& v, const Args& a) {
    if (a.positional.empty()) return make_error(ErrorKind::MissingArgument, "sameas needs an argument");
    const Value& o = a.positional[0];
    // Values of different kinds are never the same. Heap values compare by object address, scalars
    // by value.
    if (v.kind() != o.kind()) return false;
    if (v.object() || o.object()) return v.object() == o.object();
    return v == o;
}

Result<bool> parity(const Value& v, int want) {
    // The double modulo maps negative remainders into 0 to 1: in C++ -3 % 2 is -1, and -3 comes
    // out odd. Floats use their absolute value, so 4.0 is even and 2.5 is neither even nor odd.
    if (v.is_int() || v.is_bool()) return ((v.as_int() % 2) + 2) % 2 == want;
    if (v.is_float()) return std::fmod(std::fabs(v.as_double()), 2.0) == want;
    return make_error(ErrorKind::InvalidOperation,
                      "even/odd needs a number, not " + std::string(type_name(v)));
}
Result<bool> t_even(Renderer&, const Value& v, const Args&) {
    return parity(v, 0);
}
Result<bool> t_odd(Renderer&, const Value& v, const Args&) {
    return parity(v, 1);
}

Result<bool> t_divisibleby(Renderer&, const Value& v, const Args& a) {
    if (a.positional.empty()) return make_error(ErrorKind::MissingArgument, "divisibleby needs an argument");
    const Value& n = a.positional[0];
    if ((v.is_int() || v.is_bool()) && (n.is_int() || n.is_bool())) {
        if (n.as_int() == 0)
            return make_error(ErrorKind::InvalidOperation, "integer division or modulo by zero");
        // Every integer is divisible by -1. Answering early avoids INT64_MIN % -1, whose result
        // overflows.
        if (n.as_int() == -1) return true;
        return v.as_int() % n.as_int() == 0;
    }
    // Float or mixed operands use fmod: 7.5 is divisible by 2.5.
    if ((v.is_number() || v.is_bool()) && (n.is_number() || n.is_bool())) {
        if (n.as_double() == 0) return make_error(ErrorKind::InvalidOperation, "float modulo");
        return std::fmod(v.as_double(), n.as_double()) == 0;
    }
    return make_error(ErrorKind::InvalidOperation, "divisibleby needs numbers");
}

Result<bool> t_eq(Renderer&, const Value& v, const Args& a) {
    return number_arg_test(v, a, [](const Value& x, const Value& y) { return x == y; });
}
Result<bool> t_ne(Renderer&, const Value& v, const Args& a) {
    return number_arg_test(v, a, [](const Value& x, const Value& y) { return !(x == y); });
}
Result<bool> t_lt(Renderer&, const Value& v, const Args& a) {
    return compare_test(v, a, -1, -1);
}
Result<bool> t_le(Renderer&, const Value& v, const Args& a) {
    return compare_test(v, a, -1, 0);
}
Result<bool> t_gt(Renderer&, const Value& v, const Args& a) {
    return compare_test(v, a, 1, 1);
}
Result<bool> t_ge(Renderer&, const Value& v, const Args& a) {
    return compare_test(v, a, 0, 1);
}

Result<bool> t_in(Renderer& r, const Value& v, const Args& a) {
    if (a.positional.empty()) return make_error(ErrorKind::MissingArgument, "in needs an argument");
    // Uses the renderer's In operation with the value as the left operand: 2 is in [1, 2].
    auto res = r.operate(ast::BinOp::In, v, a.positional[0]);
    if (!res) return std::move(res).error();
    return res->as_bool();
}

Result<bool> t_filter(Renderer& r, const Value& v, const Args&) {
    // A string names a filter when the environment has an added filter of that name or a built-in
    // exists. The test test checks built-ins only.
    return v.is_string() && (r.env.filters.count(v.as_string()) || find_builtin_filter(v.as_string()));
}
Result<bool> t_test(Renderer&, const Value& v, const Args&) {
    return v.is_string() && find_builtin_test(v.as_string());
}

// ---------------------------------------------------------------------------------------------
// Globals

struct GlobalFn final : detail::Callable {
    std::string fn_name;
    Result<Value> (*fn)(const Args&);
    bool makes_namespace = false;
    std::string_view name() const override { return fn_name; }
    // Runs the plain function. For namespace() only, it then records the new map in the renderer's
    // namespaces, when a renderer is given. A failed call is returned untouched.
    Result<Value> call(Renderer* r, const Args& args) const override {
        auto v = fn(args);
        if (v && makes_namespace && r) r->namespaces.push_back(*v);
        return v;
    }
};

Result<Value> g_range(const Args& a) {
    // Takes only 1 to 3 positional integer arguments; keywords are refused.
    if (a.positional.empty() || a.positional.size() > 3 || !a.keyword.empty())
        return make_error(ErrorKind::MissingArgument, "range() expects 1 to 3 integer arguments");
    int64_t n[3];
    for (size_t i = 0; i < a.positional.size(); ++i) {
        const Value& x = a.positional[i];
        if (!x.is_int() && !x.is_bool())
            return make_error(ErrorKind::InvalidOperation,
                              "range() arguments must be integers, not " + std::string(type_name(x)));
        n[i] = x.as_int();
    }
    // One argument is the stop, two are start and stop, and a third is the step.
    int64_t start = 0, stop = n[0], step = 1;
    if (a.positional.size() >= 2) {
        start = n[0];
        stop = n[1];
    }
    if (a.positional.size() == 3) step = n[2];
    if (step == 0) return make_error(ErrorKind::InvalidOperation, "range() arg 3 must not be zero");
    // Count in floating point first: stop - start can overflow 64 bits.
    double span = step > 0 ? static_cast<double>(stop) - static_cast<double>(start)
                           : static_cast<double>(start) - static_cast<double>(stop);
    double magnitude = step > 0 ? static_cast<double>(step) : -static_cast<double>(step);
    // The count is ceil(span / |step|) when the span is positive. range(10, 0, -3) has span 10 and
    // step 3, so 4 elements: 10, 7, 4, 1. A span running the wrong way gives none.
    double approx = span <= 0 ? 0 : std::ceil(span / magnitude);
    if (approx > static_cast<double>(max_range_length))
        return make_error(ErrorKind::InvalidOperation,
                          "range has too many elements (more than " + std::to_string(max_range_length) + ")");
    std::vector<Value> out;
    out.reserve(static_cast<size_t>(approx));
    for (int64_t i = start; step > 0 ? i < stop : i > stop; i += step) {
        out.emplace_back(i);
        // Stops once the next `i += step` would pass the int64 limits, which can happen only when
        // `stop` lies near them.
        if (step > 0 ? i > INT64_MAX - step : i < INT64_MIN - step) break;
    }
    return Value(std::move(out));
}

Result<Value> g_dict(const Args& a) {
    ValueMap m;
    // A map is copied, a list must hold two-item pairs, and none adds nothing. Keyword arguments
    // are inserted after the positional source.
    if (!a.positional.empty()) {
        const Value& src = a.positional[0];
        if (src.is_map()) {
            for (const auto& [k, v] : src.as_map()) m.insert(k, v);
        } else if (src.is_list()) {
            for (const Value& pair : src.as_list()) {
                if (!pair.is_list() || pair.as_list().size() != 2)
                    return make_error(ErrorKind::CannotUnpack, "dict() needs pairs");
                m.insert(pair.as_list()[0], pair.as_list()[1]);
            }
        } else if (!src.is_none()) {
            return make_error(ErrorKind::InvalidOperation, "dict() needs a mapping or pairs");
        }
    }
    for (const auto& [k, v] : a.keyword) m.insert(k, v);
    return Value(std::move(m));
}

Result<Value> g_namespace(const Args& a) {
    auto m = g_dict(a);
    if (!m) return m;
    // A fresh object only this call holds; marking it here is its one change before sharing.
    const_cast<detail::MapObj*>(static_cast<const detail::MapObj*>(m->object()))->is_namespace = true;
    return m;
}

// Holds its items and a position. Calling the cycler itself is an error; it works only through
// `current`, `next()` and `reset()`.
struct CyclerObj final : detail::Callable {
    std::vector<Value> items;
    // `pos` is mutable because the Callable interface is const, and each next() on this shared
    // object changes it.
    mutable size_t pos = 0;
    std::string_view name() const override { return "cycler"; }
    Result<Value> call(Renderer*, const Args&) const override {
        return make_error(ErrorKind::InvalidOperation, "cycler is not callable");
    }
    Value attr(std::string_view n) const override {
        // current is the item next() will return, not the one it last returned.
        if (n == "current") return items[pos];
        return Value();
    }
    std::optional<Result<Value>> call_method(Renderer*, std::string_view n, const Args&) const override {
        // next returns the current item and then advances, wrapping: cycler("a", "b") gives a, b,
        // a.
        if (n == "next") {
            Value v = items[pos];
            pos = (pos + 1) % items.size();
            return Result<Value>(v);
        }
        if (n == "reset") {
            pos = 0;
            return Result<Value>(Value::none());
        }
        return std::nullopt;
    }
};

Result<Value> g_cycler(const Args& a) {
    // At least one item is required, so items[pos] in CyclerObj always has an element.
    if (a.positional.empty())
        return make_error(ErrorKind::MissingArgument, "at least one item has to be provided");
    auto c = std::make_shared<CyclerObj>();
    c->items = a.positional;
    return Value::from_callable(std::move(c));
}

struct JoinerObj final : detail::Callable {
    std::string sep;
    mutable bool used = false;
    std::string_view name() const override { return "joiner"; }
    Result<Value> call(Renderer*, const Args&) const override {
        // The first call gives the empty string and each later call the separator: joiner("|")
        // gives "", "|", "|".
        if (!used) {
            used = true;
            return Value("");
        }
        return Value(sep);
    }
};

Result<Value> g_joiner(const Args& a) {
    auto j = std::make_shared<JoinerObj>();
    // sep defaults to ", " and is read as its display text.
    const Value& sep = arg(a, 0, "sep", Value(", "));
    j->sep = str(sep);
    return Value::from_callable(std::move(j));
}

// Placeholder text for layouts. Jinja's is random; ours follows a fixed sequence so the same
// template always renders the same bytes.
Result<Value> g_lipsum(const Args& a) {
    static const char* const words[] = {"lorem",      "ipsum",        "dolor",
                                        "sit",        "amet",         "consectetur",
                                        "adipiscing", "elit",         "sed",
                                        "do",         "eiusmod",      "tempor",
                                        "incididunt", "ut",           "labore",
                                        "et",         "dolore",       "magna",
                                        "aliqua",     "enim",         "ad",
                                        "minim",      "veniam",       "quis",
                                        "nostrud",    "exercitation", "ullamco",
                                        "laboris",    "nisi",         "aliquip",
                                        "ex",         "ea",           "commodo",
                                        "consequat",  "duis",         "aute",
                                        "irure",      "in",           "reprehenderit",
                                        "voluptate",  "velit",        "esse",
                                        "cillum",     "fugiat",       "nulla",
                                        "pariatur",   "excepteur",    "sint",
                                        "occaecat",   "cupidatat",    "non",
                                        "proident",   "sunt",         "culpa",
                                        "qui",        "officia",      "deserunt",
                                        "mollit",     "anim",         "id",
                                        "est",        "laborum"};
    constexpr size_t word_count = sizeof words / sizeof words[0];
    auto n = int_arg(a, 0, "n", 5);
    if (!n) return std::move(n).error();
    bool html = bool_arg(a, 1, "html", true);
    auto lo = int_arg(a, 2, "min", 20);
    if (!lo) return std::move(lo).error();
    auto hi = int_arg(a, 3, "max", 100);
    if (!hi) return std::move(hi).error();
    // n and max are each bounded by max_range_length before their product is checked, and the
    // product caps the total number of words. min must be at least 1 and no greater than max.
    if (*n < 0 || *lo < 1 || *hi < *lo || *n > max_range_length || *hi > max_range_length ||
        *n * *hi > max_range_length)
        return make_error(ErrorKind::InvalidOperation, "lipsum arguments out of range");
    // The state starts from the same fixed seed on every call, so the same arguments always
    // produce the same text.
    uint64_t state = 0x2545F4914F6CDD1DULL;
    // A xorshift step: three shift-and-XOR rounds on the 64-bit state.
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::string out;
    for (int64_t p = 0; p < *n; ++p) {
        // Each paragraph has between min and max words, both inclusive.
        int64_t len = *lo + static_cast<int64_t>(next() % static_cast<uint64_t>(*hi - *lo + 1));
        std::string para;
        bool capital = true;
        for (int64_t w = 0; w < len; ++w) {
            std::string word = words[next() % word_count];
            if (capital) word = capitalize(word);
            capital = false;
            if (!para.empty()) para += ' ';
            para += word;
            // About one gap in ten, never after the last word, gets a comma or a period. A period
            // makes the next word capitalized.
            if (w + 1 < len && next() % 10 == 0) {
                para += next() % 2 ? "," : ".";
                capital = para.back() == '.';
            }
        }
        para += '.';
        // HTML paragraphs are wrapped in <p> and joined by one newline, plain ones by a blank
        // line. Only the HTML form is marked safe.
        if (!out.empty()) out += html ? "\n" : "\n\n";
        out += html ? "<p>" + para + "</p>" : para;
    }
    return html ? Value::safe_string(std::move(out)) : Value(std::move(out));
}

// ---------------------------------------------------------------------------------------------
// Methods

std::optional<Result<Value>> string_method(Renderer& r, const Value& obj, std::string_view name,
                                           const Args& a) {
    const std::string& s = obj.as_string();
    // Reads positional arguments as text, a missing one as the empty string.
    auto str_arg = [&](size_t i) { return i < a.positional.size() ? str(a.positional[i]) : std::string(); };
    // These return plain strings, so a safe string's flag is not kept, unlike with the matching
    // filters.
    if (name == "upper") return Result<Value>(Value(to_upper(s)));
    if (name == "lower") return Result<Value>(Value(to_lower(s)));
    if (name == "title") return Result<Value>(Value(to_title(s)));
    if (name == "capitalize") return Result<Value>(Value(capitalize(s)));
    // strip, lstrip and rstrip trim the chosen ends of white space, or of any byte in the first
    // argument.
    if (name == "strip" || name == "lstrip" || name == "rstrip") {
        std::string chars = str_arg(0);
        auto drop = [&](char c) { return chars.empty() ? is_space(c) : chars.find(c) != std::string::npos; };
        std::string_view v = s;
        if (name != "rstrip")
            while (!v.empty() && drop(v.front())) v.remove_prefix(1);
        if (name != "lstrip")
            while (!v.empty() && drop(v.back())) v.remove_suffix(1);
        return Result<Value>(Value(std::string(v)));
    }
    if (name == "startswith" || name == "endswith") {
        // startswith and endswith accept one prefix or a list of them, and any match counts:
        // "abc".startswith(["x", "a"]) is true.
        std::vector<Value> options = !a.positional.empty() && a.positional[0].is_list()
                                         ? a.positional[0].as_list()
                                         : std::vector<Value>{Value(str_arg(0))};
        bool hit = false;
        for (const Value& o : options) {
            std::string p = str(o);
            hit = hit || (name == "startswith" ? std::string_view(s).starts_with(p)
                                               : std::string_view(s).ends_with(p));
        }
        return Result<Value>(Value(hit));
    }
    if (name == "split") {
        std::vector<Value> parts;
        const Value* sepv = a.get(0, "sep");
        auto maxsplit = int_arg(a, 1, "maxsplit", -1);
        if (!maxsplit) return Result<Value>(std::move(maxsplit).error());
        // Without a separator, runs of white space split and empty parts are dropped. After
        // maxsplit splits, the rest is one part with only its trailing space removed, so " a  b c
        // " with maxsplit 1 gives ["a", "b c"].
        if (!sepv || sepv->is_none()) {
            size_t i = 0;
            int64_t splits = 0;
            while (i < s.size()) {
                while (i < s.size() && is_space(s[i])) ++i;
                if (i >= s.size()) break;
                if (*maxsplit >= 0 && splits >= *maxsplit) {
                    size_t end = s.size();
                    while (end > i && is_space(s[end - 1])) --end;
                    parts.emplace_back(s.substr(i, end - i));
                    break;
                }
                size_t j = i;
                while (j < s.size() && !is_space(s[j])) ++j;
                parts.emplace_back(s.substr(i, j - i));
                ++splits;
                i = j;
            }
        } else {
            // With a separator, empty parts are kept: "a,,b".split(",") gives ["a", "", "b"]. An
            // empty separator is an error.
            std::string sep = str(*sepv);
            if (sep.empty()) return Result<Value>(make_error(ErrorKind::InvalidOperation, "empty separator"));
            size_t pos = 0;
            int64_t splits = 0;
            while (*maxsplit < 0 || splits < *maxsplit) {
                size_t hit = s.find(sep, pos);
                if (hit == std::string::npos) break;
                parts.emplace_back(s.substr(pos, hit - pos));
                pos = hit + sep.size();
                ++splits;
            }
            parts.emplace_back(s.substr(pos));
        }
        return Result<Value>(Value(std::move(parts)));
    }
    if (name == "replace") {
        std::string from = str_arg(0), to = str_arg(1);
        // An empty `from` leaves the string unchanged here, whereas the replace filter inserts at
        // every boundary.
        if (from.empty()) return Result<Value>(Value(s));
        auto out = replace_text(r, s, from, to, -1);
        if (!out) return Result<Value>(std::move(out).error());
        return Result<Value>(Value(std::move(*out)));
    }
    if (name == "join") {
        // join requires a list. Its items are joined by their display text with this string
        // between them.
        if (a.positional.empty() || !a.positional[0].is_list())
            return Result<Value>(make_error(ErrorKind::InvalidOperation, "join() needs a list"));
        std::string out;
        bool first = true;
        for (const Value& item : a.positional[0].as_list()) {
            if (!first) out += s;
            first = false;
            out += str(item);
        }
        return Result<Value>(Value(std::move(out)));
    }
    if (name == "count") {
        std::string needle = str_arg(0);
        // An empty needle counts the positions between characters, length + 1. Otherwise matches
        // are counted without overlap: "aaaa".count("aa") is 2.
        if (needle.empty()) return Result<Value>(Value(static_cast<int64_t>(char_count(s) + 1)));
        int64_t n = 0;
        for (size_t pos = s.find(needle); pos != std::string::npos; pos = s.find(needle, pos + needle.size()))
            ++n;
        return Result<Value>(Value(n));
    }
    if (name == "find") {
        // find returns a character index, the count of characters before the byte match, or -1.
        size_t pos = s.find(str_arg(0));
        return Result<Value>(Value(
            pos == std::string::npos ? int64_t{-1}
                                     : static_cast<int64_t>(char_count(std::string_view(s).substr(0, pos)))));
    }
    if (name == "format") {
        // format goes through brace_format and keeps the string's safe flag.
        auto out = brace_format(r, s, a, obj.is_safe());
        if (!out) return Result<Value>(std::move(out).error());
        return Result<Value>(safe_if(obj.is_safe(), std::move(*out)));
    }
    if (name == "isdigit" || name == "isalpha" || name == "isspace" || name == "isalnum") {
        // isdigit, isalpha and isalnum test each byte with the C classification functions, and
        // isspace uses is_space. An empty string gives false for all four.
        bool ok = !s.empty();
        for (unsigned char c : s) {
            bool m = name == "isdigit"   ? std::isdigit(c)
                     : name == "isalpha" ? std::isalpha(c)
                     : name == "isspace" ? is_space(static_cast<char>(c))
                                         : std::isalnum(c);
            ok = ok && m;
        }
        return Result<Value>(Value(ok));
    }
    if (name == "islower") return Result<Value>(Value(is_lower_text(s, true)));
    if (name == "isupper") return Result<Value>(Value(is_lower_text(s, false)));
    return std::nullopt;
}

std::optional<Result<Value>> map_method(const Value& obj, std::string_view name, const Args& a) {
    const ValueMap& m = obj.as_map();
    // items, keys and values return lists in map order, items as (key, value) tuples.
    if (name == "items" || name == "keys" || name == "values") {
        std::vector<Value> out;
        out.reserve(m.size());
        for (const auto& [k, v] : m) {
            if (name == "items")
                out.push_back(make_tuple(std::vector<Value>{k, v}));
            else
                out.push_back(name == "keys" ? k : v);
        }
        return Result<Value>(Value(std::move(out)));
    }
    // get returns the second positional argument, or none, for a missing key. Only positional
    // arguments are read.
    if (name == "get") {
        if (a.positional.empty())
            return Result<Value>(make_error(ErrorKind::MissingArgument, "get() needs a key"));
        const Value* v = m.find(a.positional[0]);
        if (v) return Result<Value>(*v);
        return Result<Value>(a.positional.size() > 1 ? a.positional[1] : Value::none());
    }
    return std::nullopt;
}

std::optional<Result<Value>> list_method(const Value& obj, std::string_view name, const Args& a) {
    const auto& items = obj.as_list();
    // count and index match with ==. index gives the first matching position or an error when
    // there is none.
    if (name == "count" || name == "index") {
        if (a.positional.empty())
            return Result<Value>(
                make_error(ErrorKind::MissingArgument, std::string(name) + "() needs a value"));
        int64_t n = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            if (!(items[i] == a.positional[0])) continue;
            if (name == "index") return Result<Value>(Value(static_cast<int64_t>(i)));
            ++n;
        }
        if (name == "index")
            return Result<Value>(make_error(ErrorKind::InvalidOperation, "value is not in list"));
        return Result<Value>(Value(n));
    }
    return std::nullopt;
}

}  // namespace

// length and count get Copy and Fixed, and reverse gets Text and Items. Tabled filters get their
// reach twice, and any other name gets Reach::Text twice. `prints` is set exactly for the names in
// text_filters.
FilterCharge filter_charge(std::string_view name) {
    // Counting characters reads the text at memory speed; reversing a list only its top level.
    if (name == "length" || name == "count") return {Reach::Copy, Reach::Fixed, false};
    if (name == "reverse") return {Reach::Text, Reach::Items, false};
    static const std::unordered_map<std::string_view, Reach> table = {
        {"default", Reach::Fixed},   {"d", Reach::Fixed},        {"first", Reach::Fixed},
        {"last", Reach::Fixed},      {"attr", Reach::Fixed},     {"abs", Reach::Fixed},      {"round", Reach::Fixed},
        {"filesizeformat", Reach::Fixed},
        {"list", Reach::Items},      {"items", Reach::Items},    {"batch", Reach::Items},
        {"slice", Reach::Items},     {"map", Reach::Items},      {"select", Reach::Items},
        {"reject", Reach::Items},    {"selectattr", Reach::Items}, {"rejectattr", Reach::Items},
        {"sum", Reach::Items},       {"safe", Reach::Print},     {"int", Reach::Copy},
        {"float", Reach::Copy},      {"join", Reach::Print},     {"string", Reach::Print},
        {"sort", Reach::Sort},       {"dictsort", Reach::Sort},  {"unique", Reach::Sort},
        {"max", Reach::Sort},        {"min", Reach::Sort},       {"groupby", Reach::Sort},
    };
    // Filters that work on the printed text of their input print a list or map whole first.
    static constexpr std::string_view text_filters[] = {
        "capitalize", "center",   "e",       "escape", "forceescape", "format",
        "indent",     "lower",    "replace", "safe",   "striptags",   "title",
        "trim",       "truncate", "upper",   "urlize", "wordcount",   "wordwrap"};
    // Membership in text_filters is checked apart from the table: safe is in both, so it is
    // charged Print and also flagged as printing.
    bool prints = std::find(std::begin(text_filters), std::end(text_filters), name) != std::end(text_filters);
    auto it = table.find(name);
    Reach reach = it == table.end() ? Reach::Text : it->second;
    return {reach, reach, prints};
}

// Type checks cost Reach::Fixed and comparisons Reach::Copy. Any unlisted name, an added test
// included, costs Reach::Text.
Reach test_reach(std::string_view name) {
    static const std::unordered_map<std::string_view, Reach> table = {
        {"defined", Reach::Fixed},  {"undefined", Reach::Fixed}, {"none", Reach::Fixed},
        {"boolean", Reach::Fixed},  {"number", Reach::Fixed},    {"integer", Reach::Fixed},
        {"float", Reach::Fixed},    {"string", Reach::Fixed},    {"mapping", Reach::Fixed},
        {"iterable", Reach::Fixed}, {"sequence", Reach::Fixed},  {"callable", Reach::Fixed},
        {"sameas", Reach::Fixed},   {"escaped", Reach::Fixed},   {"even", Reach::Fixed},
        {"odd", Reach::Fixed},      {"divisibleby", Reach::Fixed}, {"true", Reach::Fixed},
        {"false", Reach::Fixed},    {"filter", Reach::Fixed},    {"test", Reach::Fixed},
        {"eq", Reach::Copy},        {"equalto", Reach::Copy},    {"==", Reach::Copy},
        {"ne", Reach::Copy},        {"!=", Reach::Copy},         {"lt", Reach::Copy},
        {"lessthan", Reach::Copy},  {"<", Reach::Copy},          {"le", Reach::Copy},
        {"<=", Reach::Copy},        {"gt", Reach::Copy},         {"greaterthan", Reach::Copy},
        {">", Reach::Copy},         {"ge", Reach::Copy},         {">=", Reach::Copy},
        {"in", Reach::Fixed},
    };
    auto it = table.find(name);
    return it == table.end() ? Reach::Text : it->second;
}

// Only the methods listed get a cheaper reach. Every other method, including every string method
// but startswith and endswith, is charged Reach::Text.
Reach method_reach(const Value& obj, std::string_view name) {
    if (obj.is_map()) {
        if (name == "get") return Reach::Fixed;
        if (name == "items" || name == "keys" || name == "values") return Reach::Items;
    } else if (obj.is_list()) {
        if (name == "count" || name == "index") return Reach::Copy;
    } else if (obj.is_string()) {
        if (name == "startswith" || name == "endswith") return Reach::Copy;
    }
    return Reach::Text;
}

BuiltinFilter find_builtin_filter(std::string_view name) {
    // The table is a function-local static, built once on first use (C++ makes that initialization
    // thread-safe) and only read afterwards. The aliases d, e and count share their functions, and
    // an unknown name gives null.
    static const std::unordered_map<std::string_view, BuiltinFilter> table = {
        {"abs", f_abs},
        {"attr", f_attr},
        {"batch", f_batch},
        {"capitalize", f_capitalize},
        {"center", f_center},
        {"default", f_default},
        {"d", f_default},
        {"dictsort", f_dictsort},
        {"escape", f_escape},
        {"e", f_escape},
        {"filesizeformat", f_filesizeformat},
        {"first", f_first},
        {"forceescape", f_forceescape},
        {"float", f_float},
        {"format", f_format},
        {"groupby", f_groupby},
        {"indent", f_indent},
        {"int", f_int},
        {"items", f_items},
        {"join", f_join},
        {"last", f_last},
        {"length", f_length},
        {"count", f_length},
        {"list", f_list},
        {"lower", f_lower},
        {"map", f_map},
        {"max", f_max},
        {"min", f_min},
        {"pprint", f_pprint},
        {"reject", f_reject},
        {"rejectattr", f_rejectattr},
        {"replace", f_replace},
        {"reverse", f_reverse},
        {"round", f_round},
        {"safe", f_safe},
        {"select", f_select},
        {"selectattr", f_selectattr},
        {"slice", f_slice},
        {"sort", f_sort},
        {"string", f_string},
        {"striptags", f_striptags},
        {"sum", f_sum},
        {"title", f_title},
        {"tojson", f_tojson},
        {"trim", f_trim},
        {"unique", f_unique},
        {"upper", f_upper},
        {"urlencode", f_urlencode},
        {"urlize", f_urlize},
        {"wordcount", f_wordcount},
        {"xmlattr", f_xmlattr},
    };
    auto it = table.find(name);
    return it == table.end() ? nullptr : it->second;
}

BuiltinTest find_builtin_test(std::string_view name) {
    // Built the same way as the filter table. eq, ne, lt, le, gt and ge are also found under their
    // operator spellings and longer names.
    static const std::unordered_map<std::string_view, BuiltinTest> table = {
        {"defined", t_defined},
        {"undefined", t_undefined},
        {"none", t_none},
        {"boolean", t_boolean},
        {"number", t_number},
        {"integer", t_integer},
        {"float", t_float},
        {"string", t_string},
        {"mapping", t_mapping},
        {"iterable", t_iterable},
        {"sequence", t_sequence},
        {"callable", t_callable},
        {"sameas", t_sameas},
        {"escaped", t_escaped},
        {"even", t_even},
        {"odd", t_odd},
        {"divisibleby", t_divisibleby},
        {"eq", t_eq},
        {"equalto", t_eq},
        {"==", t_eq},
        {"ne", t_ne},
        {"!=", t_ne},
        {"lt", t_lt},
        {"lessthan", t_lt},
        {"<", t_lt},
        {"le", t_le},
        {"<=", t_le},
        {"gt", t_gt},
        {"greaterthan", t_gt},
        {">", t_gt},
        {"ge", t_ge},
        {">=", t_ge},
        {"in", t_in},
        {"true", t_true},
        {"false", t_false},
        {"lower", t_lower},
        {"upper", t_upper},
        {"filter", t_filter},
        {"test", t_test},
    };
    auto it = table.find(name);
    return it == table.end() ? nullptr : it->second;
}

const Value* find_builtin_global(std::string_view name) {
    // Each global is one shared callable Value, created once. The returned pointer stays valid for
    // the program's life, as the map is never changed after it is built.
    static const std::unordered_map<std::string_view, Value> table = [] {
        std::unordered_map<std::string_view, Value> t;
        auto add = [&](std::string_view n, Result<Value> (*fn)(const Args&)) {
            auto g = std::make_shared<GlobalFn>();
            g->fn_name = std::string(n);
            g->fn = fn;
            // Only namespace() has its results recorded in the renderer's namespaces.
            g->makes_namespace = n == "namespace";
            t.emplace(n, Value::from_callable(std::move(g)));
        };
        add("range", g_range);
        add("dict", g_dict);
        add("namespace", g_namespace);
        add("cycler", g_cycler);
        add("joiner", g_joiner);
        add("lipsum", g_lipsum);
        return t;
    }();
    auto it = table.find(name);
    return it == table.end() ? nullptr : &it->second;
}

std::optional<Result<Value>> call_builtin_method(Renderer& r, const Value& obj, std::string_view name,
                                                 const Args& args) {
    // Dispatches on the receiver's type. nullopt means there is no built-in method of that name,
    // which differs from a method that ran and failed and so returns a Result holding an error.
    if (obj.is_string()) return string_method(r, obj, name, args);
    if (obj.is_map()) return map_method(obj, name, args);
    if (obj.is_list()) return list_method(obj, name, args);
    return std::nullopt;
}

}  // namespace vellox::jinja
