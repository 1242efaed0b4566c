/*
 * Finds the ">" that closes a tag: after the tag name, it loops over attributes, each name running
 * to white space, "/", ">" or "=", and only a value begun after "=" may be quoted, so a ">" inside
 * quotes never ends the tag.
 */
#include "template/html_tag.h"

namespace vellox::tmpl::html {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

size_t tag_end(std::string_view html, size_t lt) {
    size_t i = lt + 1;
    auto skip_while = [&](auto keep) {
        while (i < html.size() && keep(html[i])) ++i;
    };
    // The tag name runs to white space, "/" or ">", so in "<a/b>" the name stops at "/", which the
    // loop then skips.
    skip_while([](char c) { return !is_space(c) && c != '/' && c != '>'; });
    while (i < html.size()) {
        const char c = html[i];
        if (c == '>') return i;
        if (is_space(c) || c == '/') {
            ++i;
            continue;
        }
        ++i;  // a name may begin with "="
        skip_while([](char k) { return !is_space(k) && k != '/' && k != '>' && k != '='; });
        skip_while(is_space);
        // Without "=" the attribute has no value; looping again lets its following "/" or ">" be
        // read as usual.
        if (i >= html.size() || html[i] != '=') continue;
        ++i;
        skip_while(is_space);
        if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
            const size_t close = html.find(html[i], i + 1);
            // An unclosed quote runs to the end of the input, so the whole tag is unterminated.
            if (close == std::string_view::npos) return std::string_view::npos;
            i = close + 1;
        } else {
            // An unquoted value stops at white space or ">", but not at "/", so in "<a href=x/>"
            // the "/" belongs to the value.
            skip_while([](char k) { return !is_space(k) && k != '>'; });
        }
    }
    return std::string_view::npos;
}

}  // namespace vellox::tmpl::html
