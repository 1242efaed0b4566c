// Renders cases read from a JSON file with our engine and prints one JSON result per line, in
// order: {"output": text} or {"error": display text}. The differential tests compare these with
// python3-jinja2's results for the same cases.
//
// A case: "template" (rendered as "main"), optional "partials" (name to source), "data" (the
// context), and the settings "autoescape", "strict", "trim_blocks", "lstrip_blocks",
// "keep_trailing_newline" (false unless given; "autoescape" is true unless given).

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "template/engine/jinja.h"

namespace {

using vellox::jinja::Settings;

Settings settings_of(const nlohmann::ordered_json& c) {
    Settings s;
    s.trim_blocks = c.value("trim_blocks", false);
    s.lstrip_blocks = c.value("lstrip_blocks", false);
    s.keep_trailing_newline = c.value("keep_trailing_newline", false);
    s.undefined = c.value("strict", false) ? vellox::jinja::UndefinedPolicy::Strict
                                           : vellox::jinja::UndefinedPolicy::Lenient;
    bool escape = c.value("autoescape", true);
    s.auto_escape = [escape](std::string_view) {
        return escape ? vellox::jinja::AutoEscape::Html : vellox::jinja::AutoEscape::None;
    };
    return s;
}

nlohmann::ordered_json render_case(const nlohmann::ordered_json& c) {
    vellox::jinja::Environment env(settings_of(c));
    nlohmann::ordered_json out;
    // A partial that does not compile is left out, as a loader would only fail on using it:
    // a render that needs it then fails too.
    if (c.contains("partials"))
        for (auto it = c["partials"].begin(); it != c["partials"].end(); ++it)
            (void)env.add_template(it.key(), it.value().get<std::string>());
    if (auto r = env.add_template("main", c["template"].get<std::string>()); !r) {
        out["error"] = r.error().display();
        return out;
    }
    auto data = vellox::jinja::Value::from_json(c.value("data", nlohmann::ordered_json::object()));
    auto res = env.render("main", data);
    if (res)
        out["output"] = *res;
    else
        out["error"] = res.error().display();
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: render_cases CASES.json\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    auto cases = nlohmann::ordered_json::parse(in);
    for (const auto& c : cases) std::cout << render_case(c).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) << "\n";
}
