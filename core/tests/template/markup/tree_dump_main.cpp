// Reads a JSON array of HTML documents on standard input and writes a JSON array with the
// markup reader's result for each: the list of body nodes (a text is a string, an element is
// [name, [[attribute, value]...], [children]]; a `t:` element is named "t:" and its element
// name), or {"error": message}. The comparison with the HTML5 reference drives it.

#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "template/markup/markup.h"

namespace {

using nlohmann::json;
using vellox::node::Node;

json to_json(const Node& n) {
    if (n.is_text()) return n.as_text();
    const vellox::node::Element& e = n.as_element();
    const std::string name =
        e.tag.is_special() ? "t:" + std::string(vellox::node::t_kind_element_name(e.tag.kind())) : e.tag.name();
    json attrs = json::array();
    for (const auto& a : e.attrs) attrs.push_back(json::array({a.name, a.value}));
    json children = json::array();
    for (const Node& c : e.children) children.push_back(to_json(c));
    return json::array({name, attrs, children});
}

}  // namespace

int main() {
    const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    json out = json::array();
    for (const auto& doc : json::parse(input)) {
        auto result = vellox::markup::parse(doc.get<std::string>());
        if (!result) {
            out.push_back(json{{"error", result.error().message}});
            continue;
        }
        json nodes = json::array();
        for (const Node& n : *result) nodes.push_back(to_json(n));
        out.push_back(std::move(nodes));
    }
    std::cout << out.dump() << '\n';
    return 0;
}
