// Regions are found in the template text as the markup reader would find their elements in
// the rendered document. The source is first copied with every byte the template lexer reads
// as code (`{{ }}`, `{% %}`, `{# #}` and raw blocks, found by the lexer's own delimiter rules)
// blotted out, so a region tag written in a comment or a string literal is not one; all
// searches run on that copy, and the cuts are made in the source. In the text, tags are read
// as the HTML tokenizer reads them: a ">" inside a quoted attribute value does not end a start
// tag, an end tag may hold blanks or attributes before its ">", and names match in any case
// (the markup reader would read "<T:Running-Header>" as the region element all the same). The
// start tag is found by its prefix, so a longer name that begins with a region's name opens
// that region too.
//
// Only the first region of each name is taken. A start tag with no closing tag is an error
// rather than left in the main template, where the element would swallow everything after it;
// so is any other start tag of a region name that can hold content (a second region, or one
// region inside the other), whose content would never be shown.

#include "template/regions.h"

#include <algorithm>
#include <array>

#include "template/html_tag.h"

namespace vellox::tmpl::regions {
namespace {

constexpr size_t npos = std::string_view::npos;

// What template code becomes in the searched copy: a byte no tag, name or search text holds,
// so a tag written across code reads as a longer name or value, never as a shorter tag.
constexpr char blotted = '\0';

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The first `what` in `text` from `from`, ASCII letters matching in either case.
size_t find_any_case(std::string_view text, std::string_view what, size_t from = 0) {
    if (from > text.size()) return npos;
    const auto hit = std::search(text.begin() + from, text.end(), what.begin(), what.end(),
                                 [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
    return hit == text.end() ? npos : static_cast<size_t>(hit - text.begin());
}

std::string replace_all(std::string_view text, std::string_view what, std::string_view with) {
    std::string out;
    size_t at = 0;
    for (size_t hit; (hit = find_any_case(text, what, at)) != npos; at = hit + what.size()) {
        out += text.substr(at, hit - at);
        out += with;
    }
    out += text.substr(at);
    return out;
}

// ---- template code, by the template lexer's delimiter rules ----------------------------------

bool is_lexer_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The next "{{", "{%" or "{#" from `pos`.
size_t find_code(std::string_view src, size_t pos) {
    for (size_t p = src.find('{', pos); p != npos && p + 1 < src.size(); p = src.find('{', p + 1)) {
        if (src[p + 1] == '{' || src[p + 1] == '%' || src[p + 1] == '#') return p;
    }
    return npos;
}

// Past the string literal whose quote is at `pos`; a backslash escapes the next byte.
size_t string_end(std::string_view src, size_t pos) {
    const char quote = src[pos++];
    while (pos < src.size()) {
        if (src[pos] == quote) return pos + 1;
        pos += src[pos] == '\\' ? 2 : 1;
    }
    return npos;
}

// Past the "}}" or "%}" (`closer` is '}' or '%') that ends an expression or statement tag
// whose inside starts at `pos`: the first one outside brackets and string literals.
size_t code_end(std::string_view src, size_t pos, char closer) {
    auto closes_at = [&](size_t p) { return p + 1 < src.size() && src[p] == closer && src[p + 1] == '}'; };
    int depth = 0;
    while (pos < src.size()) {
        const char c = src[pos];
        if (depth == 0 && closes_at(pos)) return pos + 2;
        if (depth == 0 && (c == '-' || c == '+') && closes_at(pos + 1)) return pos + 3;
        if (c == '\'' || c == '"') {
            pos = string_end(src, pos);
            if (pos == npos) return npos;
            continue;
        }
        if (c == '(' || c == '[' || c == '{') ++depth;
        if ((c == ')' || c == ']' || c == '}') && depth > 0) --depth;
        ++pos;
    }
    return npos;
}

// Whether the statement tag whose inside starts at `pos` is `{% raw %}`.
bool opens_raw(std::string_view src, size_t pos) {
    while (pos < src.size() && is_lexer_space(src[pos])) ++pos;
    if (src.compare(pos, 3, "raw") != 0 || (pos + 3 < src.size() && is_name_char(src[pos + 3]))) return false;
    pos += 3;
    while (pos < src.size() && is_lexer_space(src[pos])) ++pos;
    if (pos < src.size() && src[pos] == '-') ++pos;
    return src.compare(pos, 2, "%}") == 0;
}

// Past the `{% endraw %}` of a raw block whose content starts at `pos`.
size_t raw_end(std::string_view src, size_t pos) {
    for (size_t p = src.find("{%", pos); p != npos; p = src.find("{%", p + 2)) {
        size_t q = p + 2;
        if (q < src.size() && (src[q] == '-' || src[q] == '+')) ++q;
        while (q < src.size() && is_lexer_space(src[q])) ++q;
        if (src.compare(q, 6, "endraw") != 0) continue;
        q += 6;
        while (q < src.size() && is_lexer_space(src[q])) ++q;
        if (q < src.size() && (src[q] == '-' || src[q] == '+')) ++q;
        if (src.compare(q, 2, "%}") == 0) return q + 2;
    }
    return npos;
}

// Past the tag, comment or raw block that starts at `at`; npos when it never ends (the
// engine then fails on it).
size_t code_span_end(std::string_view src, size_t at) {
    const char kind = src[at + 1];
    size_t inside = at + 2;
    if (inside < src.size() && (src[inside] == '-' || src[inside] == '+')) ++inside;
    if (kind == '#') {
        const size_t close = src.find("#}", inside);
        return close == npos ? npos : close + 2;
    }
    if (kind == '%' && opens_raw(src, inside)) {
        const size_t open_end = src.find("%}", inside);
        return raw_end(src, open_end + 2);
    }
    return code_end(src, inside, kind == '%' ? '%' : '}');
}

// `source` with its template code blotted out; only template text is left to search.
std::string template_text(std::string_view source) {
    std::string text(source);
    for (size_t at = find_code(source, 0); at != npos;) {
        const size_t end = std::min(code_span_end(source, at), source.size());
        std::fill(text.begin() + static_cast<std::ptrdiff_t>(at),
                  text.begin() + static_cast<std::ptrdiff_t>(end), blotted);
        at = find_code(source, end);
    }
    return text;
}

// ---- region elements -------------------------------------------------------------------------

struct Element {
    size_t open_at = 0;     // the "<" of the start tag
    size_t content_at = 0;  // just after the start tag's ">"
    size_t close_at = 0;    // the "<" of the end tag
    size_t end = 0;         // just after the end tag's ">"
};

std::string open_of(std::string_view name) {
    return "<t:" + std::string(name);
}

bool is_self_closing(std::string_view text, size_t tag_end) {
    return text[tag_end - 1] == '/';
}

// The first end tag `</t:NAME ...>` at or after `from`: [its "<", just after its ">"], or
// npos for both when there is none.
std::array<size_t, 2> find_end_tag(std::string_view text, std::string_view name, size_t from) {
    const std::string close = "</t:" + std::string(name);
    for (size_t at = find_any_case(text, close, from); at != npos; at = find_any_case(text, close, at + 1)) {
        const size_t after = at + close.size();
        if (after >= text.size()) break;
        if (!html::is_space(text[after]) && text[after] != '/' && text[after] != '>') continue;
        const size_t gt = html::tag_end(text, at + 1);
        if (gt == npos) break;
        return {at, gt + 1};
    }
    return {npos, npos};
}

size_t line_at(std::string_view source, size_t offset) {
    return 1 + static_cast<size_t>(
                   std::count(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

error::CompileError syntax_error_at(std::string message, size_t line, size_t offset) {
    return error::CompileError{std::move(message),
                               error::Span{static_cast<uint32_t>(line), 0, static_cast<uint32_t>(offset)},
                               error::ErrorCode::TemplateSyntax};
}

error::CompileError unclosed_region(std::string_view source, std::string_view name, size_t open_at) {
    const size_t line = line_at(source, open_at);
    const std::string element = "t:" + std::string(name);
    return syntax_error_at(
        "<" + element + "> opened on line " + std::to_string(line) + " has no closing </" + element + ">",
        line, open_at);
}

error::CompileError never_shown(std::string_view source, std::string_view name, size_t open_at) {
    const size_t line = line_at(source, open_at);
    return syntax_error_at("<t:" + std::string(name) + "> on line " + std::to_string(line) +
                               " would never be shown: a template has one running header and one "
                               "running footer, neither inside the other",
                           line, open_at);
}

// The first element of the region `name` in `text` (the source with its code blotted out).
error::Result<std::optional<Element>> find_region(std::string_view source, std::string_view text,
                                                  std::string_view name) {
    const size_t open_at = find_any_case(text, open_of(name));
    if (open_at == npos) return std::optional<Element>{};
    const size_t tag_end = html::tag_end(text, open_at);
    if (tag_end == npos) return unclosed_region(source, name, open_at);
    const auto [close_at, end] = find_end_tag(text, name, tag_end + 1);
    if (close_at == npos) {
        if (is_self_closing(text, tag_end)) return std::optional<Element>{};
        return unclosed_region(source, name, open_at);
    }
    return std::optional<Element>(Element{open_at, tag_end + 1, close_at, end});
}

// Any start tag of the region `name` that can hold content, other than the one at `taken_at`.
std::optional<error::CompileError> stray_region(std::string_view source, std::string_view text,
                                                std::string_view name, size_t taken_at) {
    const std::string open = open_of(name);
    for (size_t at = find_any_case(text, open); at != npos;
         at = find_any_case(text, open, at + open.size())) {
        if (at == taken_at) continue;
        const size_t tag_end = html::tag_end(text, at);
        if (tag_end != npos && is_self_closing(text, tag_end)) continue;
        return never_shown(source, name, at);
    }
    return std::nullopt;
}

std::optional<std::string> content_of(std::string_view source, const std::optional<Element>& e) {
    if (!e) return std::nullopt;
    return std::string(source.substr(e->content_at, e->close_at - e->content_at));
}

// `source` without the elements found (at most two, which do not overlap).
std::string cut(std::string_view source, std::optional<Element> a, std::optional<Element> b) {
    if (a && b && b->open_at < a->open_at) std::swap(a, b);
    std::string rest;
    size_t at = 0;
    for (const std::optional<Element>& e : {a, b}) {
        if (!e) continue;
        rest += source.substr(at, e->open_at - at);
        at = e->end;
    }
    rest += source.substr(at);
    return rest;
}

}  // namespace

error::Result<Regions> take_regions(std::string_view source) {
    const std::string text = template_text(source);
    auto header = find_region(source, text, "running-header");
    if (!header) return std::move(header).error();
    auto footer = find_region(source, text, "running-footer");
    if (!footer) return std::move(footer).error();
    if (*header && *footer) {
        const Element& h = **header;
        const Element& f = **footer;
        if (h.open_at < f.end && f.open_at < h.end) {
            return h.open_at < f.open_at ? never_shown(source, "running-footer", f.open_at)
                                         : never_shown(source, "running-header", h.open_at);
        }
    }
    const size_t header_at = *header ? (*header)->open_at : npos;
    if (auto stray = stray_region(source, text, "running-header", header_at)) return *stray;
    const size_t footer_at = *footer ? (*footer)->open_at : npos;
    if (auto stray = stray_region(source, text, "running-footer", footer_at)) return *stray;
    return Regions{content_of(source, *header), content_of(source, *footer), cut(source, *header, *footer)};
}

std::string replace_code(std::string_view text, std::string_view key, std::string_view replacement) {
    const std::string open = "<t:" + std::string(key);
    const std::string empty_element = open + "></t:" + std::string(key) + ">";
    const std::string pass1 = replace_all(text, empty_element, replacement);
    const std::string_view s = pass1;

    std::string out;
    size_t at = 0;
    // Several openings before one ">" (or with none left) share the same search result; reusing
    // it keeps the scan linear on text full of unclosed openings.
    size_t gt = 0;
    bool gt_known = false;
    for (;;) {
        const size_t hit = find_any_case(s, open, at);
        if (hit == npos) break;
        out += s.substr(at, hit - at);
        if (!gt_known || (gt != npos && gt < hit)) {
            gt = s.find('>', hit);
            gt_known = true;
        }
        if (gt != npos && s[gt - 1] == '/') {
            out += replacement;
            at = gt + 1;
        } else {
            out += s.substr(hit, open.size());
            at = hit + open.size();
        }
    }
    out += s.substr(at);
    return out;
}

}  // namespace vellox::tmpl::regions
