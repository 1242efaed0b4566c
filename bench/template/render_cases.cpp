// Renders cases read from a JSON file with our engine and prints one JSON result per case, so
// check_against_jinja2.py can compare them with python3-jinja2. A development aid, not a test.

#include <fstream>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "template/engine/jinja.h"

int main(int argc, char** argv) {
    // Without a cases path the program prints usage and exits with status 2, before any rendering.
    if (argc < 2) {
        std::cerr << "usage: render_cases CASES.json\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    auto cases = nlohmann::ordered_json::parse(in);
    for (const auto& c : cases) {
        vellox::jinja::Settings s;
        // Absent keys keep the defaults: no trimming, lenient undefined names, and HTML escaping
        // on.
        s.trim_blocks = c.value("trim_blocks", false);
        s.lstrip_blocks = c.value("lstrip_blocks", false);
        s.undefined = c.value("strict", false) ? vellox::jinja::UndefinedPolicy::Strict : vellox::jinja::UndefinedPolicy::Lenient;
        bool esc = c.value("autoescape", true);
        // The escape choice ignores the template name, so partials and main escape alike.
        s.auto_escape = [esc](std::string_view) { return esc ? vellox::jinja::AutoEscape::Html : vellox::jinja::AutoEscape::None; };
        // A fresh environment for each case keeps one case's partials from being seen by the next.
        vellox::jinja::Environment env(s);
        nlohmann::ordered_json out;
        bool ok = true;
        if (c.contains("partials"))
            for (auto it = c["partials"].begin(); it != c["partials"].end(); ++it) {
                auto r = env.add_template(it.key(), it.value().get<std::string>());
                // The loop goes on after a failure, so when several partials fail, only the last
                // error is kept.
                if (!r) {
                    out["error"] = r.error().display();
                    ok = false;
                }
            }
        if (ok) {
            auto r = env.add_template("main", c["template"].get<std::string>());
            if (!r) {
                out["error"] = r.error().display();
            } else {
                // A case without "data" renders against an empty object.
                auto data = vellox::jinja::Value::from_json(c.value("data", nlohmann::ordered_json::object()));
                auto res = env.render("main", data);
                if (res) out["output"] = *res;
                else out["error"] = res.error().display();
            }
        }
        // Each case yields exactly one line, holding either "output" or "error".
        std::cout << out.dump() << "\n";
    }
}
