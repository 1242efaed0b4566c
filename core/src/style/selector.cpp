// One comma-separated piece of a rule prelude -> Selector. The dialect is small on purpose:
// type, universal, id, class and attribute selectors, four structural pseudo-classes and the
// descendant and child combinators. Anything else is skipped a character at a time instead of
// invalidating the selector, so an unsupported construct widens what it selects ("a:hover"
// selects every a). Parsing never fails; a piece without a compound yields nothing.

#include <charconv>
#include <cstdint>

#include "style/internal.h"
#include "style/text.h"

namespace vellox::style {
namespace {

// Turns one selector piece into a Selector in three stages: lex splits the text into word, space
// and '>' tokens, parse_compound reads each word into a Compound, and parse_selector joins the
// compounds with the combinator seen between them and then totals the specificity. Inside square
// brackets, whitespace and '>' stay part of the word, so attribute values may contain them.
// take_name and slice_until are the shared scanners: each returns what it read plus the index just
// past it, which callers assign back to their cursor.
struct LexToken {
    enum class Kind : uint8_t { Word, Comb, Space };
    Kind kind = Kind::Word;
    std::string word;
    Combinator comb = Combinator::Child;
};

std::vector<LexToken> lex(std::string_view s) {
    std::vector<LexToken> tokens;
    std::string word;
    bool in_brackets = false;
    // The word is moved out and then cleared, because a moved-from string has unspecified
    // contents; the clear guarantees the next word starts empty.
    auto end_word = [&] {
        if (!word.empty()) tokens.push_back({LexToken::Kind::Word, std::move(word), {}});
        word.clear();
    };
    for (size_t i = 0; i < s.size();) {
        const text::Decoded d = text::decode(s, i);
        if (d.code_point == '[') in_brackets = true;
        if (d.code_point == ']') in_brackets = false;
        if (!in_brackets && text::is_white_space(d.code_point)) {
            end_word();
            // Each whitespace code point yields its own Space token; parse_selector collapses
            // runs, and a Space never replaces a pending '>', so "a > b" stays a child combinator.
            tokens.push_back({LexToken::Kind::Space, {}, {}});
        } else if (!in_brackets && d.code_point == '>') {
            end_word();
            tokens.push_back({LexToken::Kind::Comb, {}, Combinator::Child});
        } else {
            word.append(s.substr(i, d.length));
        }
        i += d.length;
    }
    end_word();
    return tokens;
}

// An optional sign and one or more ASCII digits, within the signed 32-bit range.
std::optional<int32_t> parse_i32(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // Digits only, so from_chars reads all of them or reports the range error.
    uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    if (negative) {
        // The negative limit is 2^31, one more than INT32_MAX, so "-2147483648" is accepted;
        // negating in 64 bits keeps that value from overflowing before the narrowing cast.
        if (magnitude > uint64_t{1} << 31) return std::nullopt;
        return static_cast<int32_t>(-static_cast<int64_t>(magnitude));
    }
    if (magnitude > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(magnitude);
}

struct Nth {
    int32_t a = 0;
    int32_t b = 0;
};

// Whitespace is dropped first, so "2n + 1" reads as "2n+1". The keywords are tested before the
// search for 'n' because "even" contains one. Example: "-n+3" gives before "-" and after "+3", so
// a = -1, b = 3. Unreadable parts fall back: no 'n' and no number gives {0, 0}, a bad coefficient
// gives a = 1, and an empty tail gives b = 0.
Nth parse_nth(std::string_view raw) {
    std::string arg;
    for (size_t i = 0; i < raw.size();) {
        const text::Decoded d = text::decode(raw, i);
        if (!text::is_white_space(d.code_point)) arg.append(raw.substr(i, d.length));
        i += d.length;
    }
    if (arg == "odd") return {2, 1};
    if (arg == "even") return {2, 0};
    const size_t n = arg.find('n');
    if (n == std::string::npos) return {0, parse_i32(arg).value_or(0)};
    const std::string_view before = std::string_view(arg).substr(0, n);
    const std::string_view after = std::string_view(arg).substr(n + 1);
    int32_t a = 1;
    if (before == "-") {
        a = -1;
    } else if (!before.empty() && before != "+") {
        a = parse_i32(before).value_or(1);
    }
    return {a, parse_i32(after).value_or(0)};
}

// Every leading and trailing copy of the quote goes, not one pair: ""x"" becomes x.
std::string strip_all(std::string_view s, char quote) {
    while (!s.empty() && s.front() == quote) s.remove_prefix(1);
    while (!s.empty() && s.back() == quote) s.remove_suffix(1);
    return std::string(s);
}

AttrSel read_attr(std::string_view raw) {
    struct Op {
        std::string_view written;
        AttrOp op;
    };
    // Fixed order: the first operator of this list that occurs anywhere is used.
    static constexpr Op ops[] = {
        {"~=", AttrOp::Includes}, {"|=", AttrOp::DashMatch}, {"^=", AttrOp::Prefix},
        {"$=", AttrOp::Suffix},   {"*=", AttrOp::Substring}, {"=", AttrOp::Equals},
    };
    const std::string_view t = text::trim(raw);
    for (const Op& op : ops) {
        // The first occurrence decides, which is why the two-character operators come before "=":
        // for "lang|=en" the "|=" entry matches first, giving name "lang" and value "en"; tried
        // first, "=" would give name "lang|".
        const size_t at = t.find(op.written);
        if (at == std::string_view::npos) continue;
        AttrSel sel;
        sel.name = std::string(text::trim(t.substr(0, at)));
        const std::string dq = strip_all(text::trim(t.substr(at + op.written.size())), '"');
        sel.value = strip_all(dq, '\'');
        sel.op = op.op;
        return sel;
    }
    // With no operator, the whole trimmed text is the attribute name.
    return AttrSel{std::string(t), {}, AttrOp::Exists};
}

void add_pseudo(Compound& c, std::string_view name, std::string_view arg) {
    if (name == "first-child") {
        c.pseudos.push_back(Pseudo::FirstChild());
    } else if (name == "last-child") {
        c.pseudos.push_back(Pseudo::LastChild());
    } else if (name == "nth-child") {
        const Nth nth = parse_nth(arg);
        c.pseudos.push_back(Pseudo::NthChild(nth.a, nth.b));
    } else if (name == "nth-of-type") {
        const Nth nth = parse_nth(arg);
        c.pseudos.push_back(Pseudo::NthOfType(nth.a, nth.b));
    }
}

// A leading '*' or name sets the tag slot: '*' leaves tag empty so any tag matches, while a name
// is ASCII-lower-cased; ids and classes keep their case. Any character no case handles is skipped
// one code point at a time, which is how unsupported syntax such as "+" or "~" widens the
// compound.
Compound parse_compound(std::string_view w) {
    Compound c;
    size_t i = 0;
    if (!w.empty() && w[0] == '*') {
        i = 1;
    } else if (!w.empty() && text::is_name_char(text::decode(w, 0).code_point)) {
        NamePart tag = take_name(w, 0);
        c.tag = text::ascii_lower(tag.name);
        i = tag.next;
    }
    while (i < w.size()) {
        switch (w[i]) {
            case '#': {
                NamePart id = take_name(w, i + 1);
                c.id = std::move(id.name);
                i = id.next;
                break;
            }
            case '.': {
                NamePart cls = take_name(w, i + 1);
                c.classes.push_back(std::move(cls.name));
                i = cls.next;
                break;
            }
            case ':': {
                NamePart name = take_name(w, i + 1);
                i = name.next;
                std::string_view arg;
                // The argument ends at the first ')'; with none, it runs to the end of the word.
                // An unrecognised pseudo-class still consumes its argument, then add_pseudo
                // ignores it.
                if (i < w.size() && w[i] == '(') {
                    Slice s = slice_until(w, i + 1, ')');
                    arg = s.text;
                    i = s.next;
                }
                add_pseudo(c, name.name, arg);
                break;
            }
            case '[': {
                Slice s = slice_until(w, i + 1, ']');
                c.attrs.push_back(read_attr(s.text));
                i = s.next;
                break;
            }
            default:
                i += text::decode(w, i).length;
        }
    }
    return c;
}

// Example: "ul li.a:first-child" gives ids 0, classes 2 (one class, one pseudo), tags 2.
Specificity compute_specificity(const std::vector<Compound>& compounds) {
    Specificity s;
    for (const Compound& c : compounds) {
        s.ids += c.id ? 1 : 0;
        s.classes += static_cast<uint32_t>(c.classes.size() + c.attrs.size() + c.pseudos.size());
        s.tags += c.tag ? 1 : 0;
    }
    return s;
}

}  // namespace

// Returns an empty name with next equal to start when the first code point is not a name
// character.
NamePart take_name(std::string_view s, size_t start) {
    size_t i = start;
    while (i < s.size()) {
        const text::Decoded d = text::decode(s, i);
        if (!text::is_name_char(d.code_point)) break;
        i += d.length;
    }
    return {std::string(s.substr(start, i - start)), i};
}

Slice slice_until(std::string_view s, size_t start, char stop) {
    // A start at or past the end yields an empty slice at the end, so the caller's index never
    // passes the size.
    if (start >= s.size()) return {s.substr(s.size()), s.size()};
    const size_t at = s.find(stop, start);
    if (at == std::string_view::npos) return {s.substr(start), s.size()};
    return {s.substr(start, at - start), at + 1};
}

// A '>' overrides a pending descendant, and a combinator is recorded only between two compounds,
// so leading and trailing ones are dropped and combinators always has one entry fewer than
// compounds. Example: "a>b c" gives compounds a, b, c joined by Child, Descendant.
std::optional<Selector> parse_selector(std::string_view piece) {
    Selector sel;
    std::optional<Combinator> pending;
    for (LexToken& t : lex(text::trim(piece))) {
        switch (t.kind) {
            case LexToken::Kind::Comb:
                pending = t.comb;
                break;
            case LexToken::Kind::Space:
                if (!pending) pending = Combinator::Descendant;
                break;
            case LexToken::Kind::Word:
                if (!sel.compounds.empty()) {
                    sel.combinators.push_back(pending.value_or(Combinator::Descendant));
                }
                sel.compounds.push_back(parse_compound(t.word));
                pending.reset();
                break;
        }
    }
    // Only a piece with no word returns nothing; a word that parses to an empty compound, such as
    // "+", is kept and matches every element.
    if (sel.compounds.empty()) return std::nullopt;
    sel.specificity = compute_specificity(sel.compounds);
    return sel;
}

}  // namespace vellox::style
