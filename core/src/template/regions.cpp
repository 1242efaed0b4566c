// Regions are found by plain text matching, not by parsing HTML: the first "<t:NAME" opens the
// region (so a longer element name that begins with it matches too), the first ">" after it
// ends the start tag (also one inside an attribute value), and the first closing tag ends the
// region. Only the first region of each name is taken; later ones stay in the main template.

#include "template/regions.h"

namespace vellox::tmpl::regions {

TakenRegion take_region(std::string_view source, std::string_view name) {
    const std::string open = "<t:" + std::string(name);
    const std::string close = "</t:" + std::string(name) + ">";
    const size_t open_at = source.find(open);
    if (open_at == std::string_view::npos) return {std::nullopt, std::string(source)};
    const size_t tag_end = source.find('>', open_at + open.size());
    if (tag_end == std::string_view::npos) return {std::nullopt, std::string(source)};
    const size_t close_at = source.find(close, tag_end + 1);
    if (close_at == std::string_view::npos) return {std::nullopt, std::string(source)};

    std::string rest(source.substr(0, open_at));
    rest += source.substr(close_at + close.size());
    return {std::string(source.substr(tag_end + 1, close_at - tag_end - 1)), std::move(rest)};
}

namespace {

std::string replace_all(std::string_view text, std::string_view what, std::string_view with) {
    std::string out;
    size_t at = 0;
    for (size_t hit; (hit = text.find(what, at)) != std::string_view::npos; at = hit + what.size()) {
        out += text.substr(at, hit - at);
        out += with;
    }
    out += text.substr(at);
    return out;
}

}  // namespace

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
        const size_t hit = s.find(open, at);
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
            out += open;
            at = hit + open.size();
        }
    }
    out += s.substr(at);
    return out;
}

}  // namespace vellox::tmpl::regions
