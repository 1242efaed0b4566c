#pragma once
// The template compiler: one template source and its options become a Program, a configured
// engine environment holding the main template ("__main__"), the running header and footer
// region templates ("__header__", "__footer__") when the source has them, and the caller's
// partials, all rewritten for `{% switch %}`. Also the mapping of engine errors to
// CompileError and the per-thread template clock read by `now()`.

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.h"
#include "template/engine/jinja.h"

namespace vellox::tmpl {

// Immutable after `compile` returns; rendered by any number of calls, which only borrow it.
struct Program {
    jinja::Environment env;   // settings, added filters and functions, every template by name
    bool has_header = false;  // "__header__" holds the running header region
    bool has_footer = false;  // "__footer__" holds the running footer region
};

struct CompileOptions {
    std::map<std::string, std::string> partials;  // partial name -> template source
    uint32_t include_max_depth = 0;               // the engine's recursion limit; 0 means 64. Values above
                                                  // what a thread's stack can hold are lowered to that cap.
    bool lenient = false;                         // undefined values render as empty instead of failing
};

struct Compiled {
    Program program;
    error::Diagnostics diagnostics;  // always empty: compiling reports nothing but errors
};

// Builds the Program. Fails with the first error: a switch-rewriting error as it is (code
// TemplateSyntax, no position), an engine error from adding a template through
// map_compile_err (its message names the template; lines count in the rewritten text).
// Unknown filters and functions are not detected here; they fail when rendering.
error::Result<Compiled> compile(std::string_view source, const CompileOptions& options);

// Turns an engine error into a CompileError: message = the error's display text; code by its
// kind (syntax -> TemplateSyntax, unknown filter/test/function/method -> UnknownFilter,
// undefined value -> UndefinedValue, any other -> IncludeDepthExceeded when the display text
// contains "recursion", else Render); span = the engine's line, col 0, its start offset or 0.
error::CompileError map_render_err(const jinja::Error& engine_error);
// The same mapping, for errors from adding templates.
error::CompileError map_compile_err(const jinja::Error& engine_error);

// Adds `region` (when present), rewritten for `{% switch %}`, to `env` under `name`; yields
// whether a template was added.
error::Result<bool> add_region(jinja::Environment& env, std::string_view name,
                               std::optional<std::string_view> region);

// Renders the template `name` of `program` with `context` as the whole root context, mapping
// any failure (a missing template included) through map_render_err. Does not touch the
// template clock: callers set it with functions::set_now before and clear it after.
error::Result<std::string> render_template(const Program& program, std::string_view name,
                                           const nlohmann::json& context);
// The same with a context already in the engine's value form: convert large data once with
// jinja::Value::from_json and wrap it per render (values share their storage).
error::Result<std::string> render_template(const Program& program, std::string_view name,
                                           const jinja::Value& context);

namespace functions {

// Stores the calling thread's template clock (seconds since the epoch), read by `now()`;
// nullopt clears it. Renders set it right before evaluating a template and clear it right
// after, whether the rendering succeeded or not.
void set_now(std::optional<int64_t> value);

}  // namespace functions

}  // namespace vellox::tmpl
