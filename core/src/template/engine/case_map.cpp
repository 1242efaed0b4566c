// Case mapping of UTF-8 text as Python's str.upper, str.lower and the title case of
// str.capitalize give it: full mappings, so one character may become several (ß to SS, the ﬁ
// ligature to FI, İ to i and a combining dot), from tables generated out of the Unicode
// Character Database. Lower-casing follows Unicode's Final_Sigma rule, as Python's str.lower
// does; the other conditional rules (Lithuanian, Turkish) are language-specific and not applied.
// Bytes that are not valid UTF-8 pass through one at a time, unchanged.

#include <algorithm>

#include "template/engine/case_tables.h"
#include "template/engine/render.h"

namespace vellox::jinja {

uint32_t decode_utf8(std::string_view s, size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80 || i + 1 >= s.size()) {
        ++i;
        return c;
    }
    size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (n == 1 || i + n > s.size()) {
        ++i;
        return c;
    }
    uint32_t cp = c & (0xFF >> (n + 1));
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    return cp;
}

namespace {

using case_tables::CaseEntry;
using case_tables::CodeRange;

const CaseEntry* find_entry(std::span<const CaseEntry> table, uint32_t cp) {
    auto it = std::lower_bound(table.begin(), table.end(), cp,
                               [](const CaseEntry& e, uint32_t c) { return e.cp < c; });
    return it != table.end() && it->cp == cp ? &*it : nullptr;
}

bool in_ranges(std::span<const CodeRange> ranges, uint32_t cp) {
    auto it = std::upper_bound(ranges.begin(), ranges.end(), cp,
                               [](uint32_t c, const CodeRange& r) { return c < r.first; });
    return it != ranges.begin() && cp <= std::prev(it)->last;
}

// Appends the mapping of `cp` in `table`, or `cp` itself when it has none.
void append_mapped(std::string& out, std::span<const CaseEntry> table, uint32_t cp) {
    const CaseEntry* e = find_entry(table, cp);
    if (!e) return append_utf8(out, cp);
    for (uint32_t to : e->to)
        if (to != 0) append_utf8(out, to);
}

char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Raw bytes that did not decode are copied; characters go through the table.
template <class AsciiMap>
std::string map_case(std::string_view s, std::span<const CaseEntry> table, AsciiMap ascii) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(ascii(s[i++]));
            continue;
        }
        size_t start = i;
        uint32_t cp = decode_utf8(s, i);
        if (i - start == 1) {
            out.push_back(s[start]);
            continue;
        }
        append_mapped(out, table, cp);
    }
    return out;
}

bool is_cased(uint32_t c) {
    return in_ranges(case_tables::cased_ranges, c);
}
bool is_case_ignorable(uint32_t c) {
    return in_ranges(case_tables::case_ignorable_ranges, c);
}

// A capital sigma ends a word when a cased letter comes before it and none after it (both
// looking through case-ignorable characters); it then becomes the final form.
bool ends_word(const std::vector<uint32_t>& cps, size_t at) {
    size_t i = at;
    bool cased_before = false;
    while (i-- > 0)
        if (!is_case_ignorable(cps[i])) {
            cased_before = is_cased(cps[i]);
            break;
        }
    if (!cased_before) return false;
    for (size_t j = at + 1; j < cps.size(); ++j)
        if (!is_case_ignorable(cps[j])) return !is_cased(cps[j]);
    return true;
}

}  // namespace

std::string to_lower(std::string_view s) {
    if (s.find("\xCE\xA3") == std::string_view::npos)
        return map_case(s, case_tables::lower_entries, ascii_lower);
    // Decoded first, so the sigma rule can look at its neighbours; a stray byte decodes as itself.
    std::vector<uint32_t> cps;
    std::vector<bool> raw;
    for (size_t i = 0; i < s.size();) {
        size_t start = i;
        cps.push_back(decode_utf8(s, i));
        raw.push_back(i - start == 1 && cps.back() >= 0x80);
    }
    std::string out;
    out.reserve(s.size());
    for (size_t k = 0; k < cps.size(); ++k) {
        if (raw[k])
            out.push_back(static_cast<char>(cps[k]));
        else if (cps[k] == 0x3A3 && ends_word(cps, k))
            append_utf8(out, 0x3C2);
        else
            append_mapped(out, case_tables::lower_entries, cps[k]);
    }
    return out;
}

std::string to_upper(std::string_view s) {
    return map_case(s, case_tables::upper_entries, ascii_upper);
}

std::string to_title_char(std::string_view ch) {
    return map_case(ch, case_tables::title_entries, ascii_upper);
}

// Python's str.title: a character after a cased one is lowered, any other one title-cased.
// Whether a character is cased is asked of the original, not of its mapping.
std::string to_title(std::string_view s) {
    // Decoded first only when a capital sigma needs its neighbours.
    std::vector<uint32_t> cps;
    if (s.find("\xCE\xA3") != std::string_view::npos)
        for (size_t i = 0; i < s.size();) cps.push_back(decode_utf8(s, i));
    std::string out;
    out.reserve(s.size());
    bool after_cased = false;
    size_t k = 0;  // index into cps
    for (size_t i = 0; i < s.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(after_cased ? ascii_lower(s[i]) : ascii_upper(s[i]));
            after_cased = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            ++i;
            continue;
        }
        const size_t start = i;
        const uint32_t cp = decode_utf8(s, i);
        if (i - start == 1) {  // a byte that is not UTF-8 is copied and counts as uncased
            out.push_back(s[start]);
            after_cased = false;
            continue;
        }
        if (!after_cased)
            append_mapped(out, case_tables::title_entries, cp);
        else if (cp == 0x3A3 && ends_word(cps, k))
            append_utf8(out, 0x3C2);
        else
            append_mapped(out, case_tables::lower_entries, cp);
        after_cased = is_cased(cp);
    }
    return out;
}

}  // namespace vellox::jinja
