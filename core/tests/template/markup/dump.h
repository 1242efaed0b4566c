#pragma once
// A one-line text form of a converted tree for compact expectations:
//   element  name[attr=value attr2=value2](children)   (name of a t: kind: t:Footnote)
//   text     "text" with \n for a line feed

#include <string>
#include <vector>

#include "node/node.h"

namespace vellox::markup::testing {

inline void dump_into(const node::Node& n, std::string& out) {
    if (n.is_text()) {
        out += '"';
        for (char c : n.as_text()) out += c == '\n' ? std::string("\\n") : std::string(1, c);
        out += '"';
        return;
    }
    const node::Element& e = n.as_element();
    out += e.tag.is_special() ? "t:" + std::string(node::t_kind_debug_name(e.tag.kind())) : e.tag.name();
    if (!e.attrs.empty()) {
        out += '[';
        for (size_t i = 0; i < e.attrs.size(); ++i) {
            if (i) out += ' ';
            out += e.attrs[i].name + "=" + e.attrs[i].value;
        }
        out += ']';
    }
    if (!e.children.empty()) {
        out += '(';
        for (size_t i = 0; i < e.children.size(); ++i) {
            if (i) out += ' ';
            dump_into(e.children[i], out);
        }
        out += ')';
    }
}

inline std::string dump(const std::vector<node::Node>& nodes) {
    std::string out;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (i) out += ' ';
        dump_into(nodes[i], out);
    }
    return out;
}

}  // namespace vellox::markup::testing
