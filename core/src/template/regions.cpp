// Regions are found by plain text matching, not by parsing HTML: the first "<t:NAME" opens the
// region (so a longer element name that begins with it matches too), the first ">" after it
// ends the start tag (also one inside an attribute value), and the first closing tag ends the
// region. Only the first region of each name is taken. A start tag with no closing tag is an
// error rather than left in the main template, where the element would swallow everything
// after it; the compiler likewise rejects any other start tag of a region name that can hold
// content (stray_region), whose content would never be shown. Names match whatever their
// case, as HTML names do: the markup reader would read "<T:Running-Header>" as the region
// element all the same.

#include "template/regions.h"

#include <algorithm>

namespace vellox::tmpl::regions {
namespace {

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The first `what` in `text` from `from`, ASCII letters matching in either case.
size_t find_any_case(std::string_view text, std::string_view what, size_t from = 0) {
    if (from > text.size()) return std::string_view::npos;
    const auto hit = std::search(text.begin() + from, text.end(), what.begin(), what.end(),
                                 [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
    return hit == text.end() ? std::string_view::npos : static_cast<size_t>(hit - text.begin());
}

std::string replace_all(std::string_view text, std::string_view what, std::string_view with) {
    std::string out;
    size_t at = 0;
    for (size_t hit; (hit = find_any_case(text, what, at)) != std::string_view::npos;
         at = hit + what.size()) {
        out += text.substr(at, hit - at);
        out += with;
    }
    out += text.substr(at);
    return out;
}

}  // namespace

error::Result<TakenRegion> take_region(std::string_view source, std::string_view name) {
    const std::string open = "<t:" + std::string(name);
    const std::string close = "</t:" + std::string(name) + ">";
    const size_t open_at = find_any_case(source, open);
    if (open_at == std::string_view::npos) return TakenRegion{std::nullopt, std::string(source)};
    const size_t tag_end = source.find('>', open_at + open.size());
    if (tag_end == std::string_view::npos) return unclosed_region(source, name, open_at);
    const size_t close_at = find_any_case(source, close, tag_end + 1);
    if (close_at == std::string_view::npos) {
        if (source[tag_end - 1] == '/') return TakenRegion{std::nullopt, std::string(source)};
        return unclosed_region(source, name, open_at);
    }

    const size_t cut_end = close_at + close.size();
    std::string rest(source.substr(0, open_at));
    rest += source.substr(cut_end);
    return TakenRegion{std::string(source.substr(tag_end + 1, close_at - tag_end - 1)), std::move(rest),
                       open_at, cut_end - open_at};
}

namespace {

size_t line_at(std::string_view source, size_t offset) {
    return 1 + static_cast<size_t>(std::count(source.begin(), source.begin() + offset, '\n'));
}

error::CompileError syntax_error_at(std::string message, size_t line, size_t offset) {
    return error::CompileError{std::move(message),
                               error::Span{static_cast<uint32_t>(line), 0, static_cast<uint32_t>(offset)},
                               error::ErrorCode::TemplateSyntax};
}

}  // namespace

error::CompileError unclosed_region(std::string_view source, std::string_view name, size_t open_at) {
    const size_t line = line_at(source, open_at);
    const std::string element = "t:" + std::string(name);
    return syntax_error_at(
        "<" + element + "> opened on line " + std::to_string(line) + " has no closing </" + element + ">",
        line, open_at);
}

std::optional<error::CompileError> stray_region(std::string_view source, std::string_view name,
                                                size_t taken_at) {
    const std::string open = "<t:" + std::string(name);
    for (size_t at = find_any_case(source, open); at != std::string_view::npos;
         at = find_any_case(source, open, at + open.size())) {
        if (at == taken_at) continue;
        const size_t tag_end = source.find('>', at + open.size());
        if (tag_end != std::string_view::npos && source[tag_end - 1] == '/') continue;
        const size_t line = line_at(source, at);
        return syntax_error_at("<t:" + std::string(name) + "> on line " + std::to_string(line) +
                                   " would never be shown: a template has one running header and one "
                                   "running footer, neither inside the other",
                               line, at);
    }
    return std::nullopt;
}

size_t source_offset(const TakenRegion& taken, size_t rest_offset) {
    return rest_offset < taken.cut_at ? rest_offset : rest_offset + taken.cut_size;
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
        if (hit == std::string_view::npos) break;
        out += s.substr(at, hit - at);
        if (!gt_known || (gt != std::string_view::npos && gt < hit)) {
            gt = s.find('>', hit);
            gt_known = true;
        }
        if (gt != std::string_view::npos && s[gt - 1] == '/') {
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
