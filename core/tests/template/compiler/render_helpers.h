#pragma once
// Compiles a source and renders one of its templates, the way the render pipeline does.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "template/template.h"

namespace vellox::tmpl::testing {

inline error::Result<std::string> render_source(std::string_view source, const nlohmann::json& data = {},
                                                const CompileOptions& options = {},
                                                std::string_view name = "__main__") {
    auto compiled = compile(source, options);
    if (!compiled) return compiled.error();
    return render_template(compiled->program, name, data);
}

// The rendered text, or "ERR <code>: <message>" so one comparison shows both.
inline std::string outcome(const error::Result<std::string>& r) {
    if (r) return *r;
    return "ERR " + std::string(error::error_code_name(r.error().code)) + ": " + r.error().message;
}

}  // namespace vellox::tmpl::testing
