// CSS text -> Stylesheet, in the system's own small dialect: comments are cut by plain
// substring search, top-level blocks are found by counting braces (inside quotes too),
// preludes split at every comma and declaration blocks at every semicolon. There is no
// tokenizer and no error reporting; what does not fit is skipped. Every pass is linear and
// nothing recurses, so a huge or deeply braced sheet costs only its length.

#include <cstdint>

#include "style/internal.h"
#include "style/text.h"

namespace vellox::style {
namespace {

struct Chunk {
    std::string prelude;  // trimmed
    std::string body;     // untrimmed
    bool is_at = false;
};

std::string remove_comments(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t pos = 0;
    for (;;) {
        const size_t open = s.find("/*", pos);
        if (open == std::string_view::npos) {
            out.append(s.substr(pos));
            return out;
        }
        out.append(s.substr(pos, open - pos));
        // Searched only after the opener, so "/*/" does not close itself.
        const size_t close = s.find("*/", open + 2);
        if (close == std::string_view::npos) return out;
        pos = close + 2;
    }
}

std::vector<Chunk> chunk(std::string_view s) {
    std::vector<Chunk> chunks;
    // Wider than any text can nest, so the count cannot wrap.
    uint64_t depth = 0;
    std::string prelude;
    std::string body;
    for (char c : s) {
        if (c == '{') {
            if (depth > 0) body.push_back(c);
            ++depth;
        } else if (c == '}') {
            if (depth == 1) {
                const std::string_view p = text::trim(prelude);
                if (!p.empty()) chunks.push_back({std::string(p), std::move(body), p[0] == '@'});
                prelude.clear();
                body.clear();
                depth = 0;
            } else if (depth > 1) {
                --depth;
                body.push_back(c);
            }
        } else if (depth > 0) {
            body.push_back(c);
        } else {
            prelude.push_back(c);
        }
    }
    return chunks;
}

AtRule to_at_rule(const Chunk& c) {
    std::string_view p = c.prelude;
    while (!p.empty() && p.front() == '@') p.remove_prefix(1);
    size_t name_end = p.size();
    size_t rest = p.size();
    for (size_t i = 0; i < p.size();) {
        const text::Decoded d = text::decode(p, i);
        if (text::is_white_space(d.code_point)) {
            name_end = i;
            rest = i + d.length;
            break;
        }
        i += d.length;
    }
    AtRule at;
    at.name = text::ascii_lower(text::trim(p.substr(0, name_end)));
    at.prelude = std::string(text::trim(p.substr(rest)));
    at.body = std::string(text::trim(c.body));
    return at;
}

std::optional<Rule> to_rule(const Chunk& c) {
    Rule rule;
    std::string_view rest = c.prelude;
    for (;;) {
        const size_t comma = rest.find(',');
        if (auto sel = parse_selector(rest.substr(0, comma))) rule.selectors.push_back(std::move(*sel));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (rule.selectors.empty()) return std::nullopt;
    rule.declarations = parse_declarations(c.body);
    return rule;
}

std::optional<Declaration> parse_declaration(std::string_view piece) {
    const size_t colon = piece.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view property = text::trim(piece.substr(0, colon));
    if (property.empty()) return std::nullopt;
    std::string_view value = text::trim(piece.substr(colon + 1));
    constexpr std::string_view important = "!important";
    bool is_important = false;
    if (value.size() >= important.size() && value.ends_with(important)) {
        value = text::trim(value.substr(0, value.size() - important.size()));
        is_important = true;
    }
    if (value.empty()) return std::nullopt;
    return Declaration{text::ascii_lower(property), std::string(value), is_important};
}

}  // namespace

std::vector<Declaration> parse_declarations(std::string_view text) {
    std::vector<Declaration> out;
    for (;;) {
        const size_t semi = text.find(';');
        if (auto d = parse_declaration(text.substr(0, semi))) out.push_back(std::move(*d));
        if (semi == std::string_view::npos) break;
        text.remove_prefix(semi + 1);
    }
    return out;
}

Stylesheet parse_stylesheet(std::string_view css) {
    Stylesheet sheet;
    for (const Chunk& c : chunk(remove_comments(css))) {
        if (c.is_at) {
            sheet.at_rules.push_back(to_at_rule(c));
        } else if (auto rule = to_rule(c)) {
            sheet.rules.push_back(std::move(*rule));
        }
    }
    return sheet;
}

}  // namespace vellox::style
