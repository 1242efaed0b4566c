#pragma once
// Small helpers for the engine's tests: render one source with JSON data and return the output
// or the error's display text.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "template/engine/jinja.h"

namespace vellox::jinja::testing {

inline Settings html_settings() {
    Settings s;
    s.auto_escape = [](std::string_view) { return AutoEscape::Html; };
    return s;
}

// "out:<text>" on success, "err:<display>" on failure, so one expected string covers both.
inline std::string run(std::string_view source, std::string_view data_json = "{}", Settings settings = html_settings()) {
    Environment env(std::move(settings));
    if (auto r = env.add_template("t", source); !r) return "err:" + r.error().display();
    auto out = env.render("t", Value::from_json(nlohmann::ordered_json::parse(data_json)));
    if (!out) return "err:" + out.error().display();
    return "out:" + *out;
}

}  // namespace vellox::jinja::testing
