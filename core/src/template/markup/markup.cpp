#include "template/markup/markup.h"

namespace vellox::markup {

std::string expand_self_closing(std::string_view html) { return std::string(html); }
error::Result<std::vector<node::Node>> parse(std::string_view) { return std::vector<node::Node>{}; }

}  // namespace vellox::markup
