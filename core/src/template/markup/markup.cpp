// Rendered template HTML -> the body's children as Nodes. The text is prepared (self-closing
// `t:` tags expanded, ill-formed UTF-8 replaced, absurd nesting defused), parsed by the HTML5
// parser with its standard recovery, and the body's content converted.

#include "template/markup/markup.h"

#include "error/check.h"
#include "template/html_tag.h"
#include "template/markup/internal.h"

namespace vellox::markup {
namespace {

// Far enough below max_tree_depth that the textual nesting estimate cannot cut a document
// the converted tree would keep, small enough that the parser's per-tag scope checks over
// its open-element stack stay cheap.
constexpr size_t parser_depth_cap = 2 * max_tree_depth;

bool is_unicode_white_space(std::string_view s, size_t i, size_t& len) {
    const auto b = static_cast<unsigned char>(s[i]);
    len = 1;
    if ((b >= 0x09 && b <= 0x0D) || b == 0x20) return true;
    // The few non-ASCII White_Space characters: U+0085, U+00A0, U+1680, U+2000-U+200A,
    // U+2028, U+2029, U+202F, U+205F, U+3000.
    auto at = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
    if (b == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return len = 2, true;
    if (b == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return len = 3, true;
    if (b == 0xE2 && at(1) == 0x80 &&
        ((at(2) >= 0x80 && at(2) <= 0x8A) || at(2) == 0xA8 || at(2) == 0xA9 || at(2) == 0xAF)) {
        return len = 3, true;
    }
    if (b == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return len = 3, true;
    if (b == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return len = 3, true;
    return false;
}

// The next "<t:" or "<T:" from `pos`: element names are case-insensitive in HTML.
size_t find_t_tag(std::string_view html, size_t pos) {
    for (size_t lt = html.find('<', pos); lt != std::string_view::npos; lt = html.find('<', lt + 1)) {
        if (lt + 2 < html.size() && (html[lt + 1] == 't' || html[lt + 1] == 'T') && html[lt + 2] == ':')
            return lt;
    }
    return std::string_view::npos;
}

}  // namespace

void ParserDeleter::operator()(myhtml_t* parser) const {
    myhtml_destroy(parser);
}
void ParserDeleter::operator()(myhtml_tree_t* tree) const {
    myhtml_tree_destroy(tree);
}

ParsedDocument parse_document(std::string_view html) {
    ParsedDocument doc;
    doc.parser.reset(myhtml_create());
    VELLOX_CHECK(doc.parser != nullptr, "the HTML parser could not be created");
    VELLOX_CHECK(myhtml_init(doc.parser.get(), MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0) == MyHTML_STATUS_OK,
                 "the HTML parser could not be created");
    doc.tree.reset(myhtml_tree_create());
    VELLOX_CHECK(doc.tree != nullptr, "the HTML parser could not be created");
    VELLOX_CHECK(myhtml_tree_init(doc.tree.get(), doc.parser.get()) == MyHTML_STATUS_OK,
                 "the HTML parser could not be created");
    const mystatus_t status =
        myhtml_parse(doc.tree.get(), MyENCODING_UTF_8, html.empty() ? "" : html.data(), html.size());
    VELLOX_CHECK(status == MyHTML_STATUS_OK, "the HTML parser reads any text");
    return doc;
}

std::string expand_self_closing(std::string_view html) {
    std::string out;
    out.reserve(html.size() + html.size() / 8);
    size_t pos = 0;
    for (;;) {
        const size_t lt = find_t_tag(html, pos);
        if (lt == std::string_view::npos) break;
        out.append(html.substr(pos, lt - pos));
        const size_t gt = tmpl::html::tag_end(html, lt);
        if (gt == std::string_view::npos) {
            pos = lt;
            break;
        }
        if (html[gt - 1] != '/') {
            out.append(html.substr(lt, gt + 1 - lt));
            pos = gt + 1;
            continue;
        }
        const size_t slash = gt - 1;
        size_t name_end = slash;
        for (size_t i = lt + 1; i < slash;) {
            size_t len = 1;
            if (is_unicode_white_space(html, i, len)) {
                name_end = i;
                break;
            }
            i += len;
        }
        out.append(html.substr(lt, slash - lt));
        out.append("></");
        out.append(html.substr(lt + 1, name_end - (lt + 1)));
        out.push_back('>');
        pos = gt + 1;
    }
    out.append(html.substr(pos));
    return out;
}

error::Result<std::vector<node::Node>> parse(std::string_view html) {
    std::string expanded = expand_self_closing(html);
    repair_utf8(expanded);
    const std::string prepared = guard_depth(expanded, parser_depth_cap);
    const ParsedDocument doc = parse_document(prepared);
    std::vector<node::Node> nodes;
    // A frameset document has no body: the parser builds a frameset in its place. That is
    // caller input, not a broken invariant, and it has no content to convert.
    myhtml_tree_node_t* body = find_element(doc.tree.get(), myhtml_tree_get_document(doc.tree.get()));
    if (body == nullptr) return nodes;
    auto converted = convert_children(doc.tree.get(), body, 0, nodes);
    if (!converted) return std::move(converted).error();
    return nodes;
}

}  // namespace vellox::markup
