// Compiling a template source into a Program, and mapping engine errors to CompileError.
// Order matters: partials are added before the regions and the main template, so a partial
// named like one of them is replaced; a region is cut out of the main text before the main
// text is rewritten, so region and main template each number their switches from 0.

#include <nlohmann/json.hpp>

#include "template/extensions.h"
#include "template/regions.h"
#include "template/switch.h"
#include "template/template.h"

namespace vellox::tmpl {

namespace {

constexpr uint32_t default_recursion_limit = 64;

jinja::Settings engine_settings(const CompileOptions& options) {
    jinja::Settings settings;
    // Zero means the default of 64, and any depth is then capped at the engine's own maximum, so a
    // request larger than jinja::max_recursion_limit gets that limit.
    const uint32_t depth =
        options.include_max_depth == 0 ? default_recursion_limit : options.include_max_depth;
    settings.recursion_limit = std::min(depth, jinja::max_recursion_limit);
    settings.undefined = options.lenient ? jinja::UndefinedPolicy::Lenient : jinja::UndefinedPolicy::Strict;
    settings.trim_blocks = true;
    settings.lstrip_blocks = true;
    settings.keep_trailing_newline = false;
    // Every template name gets HTML escaping, whatever its suffix, so partials, regions and the
    // main template all escape output the same way.
    settings.auto_escape = [](std::string_view) { return jinja::AutoEscape::Html; };
    return settings;
}

error::ErrorCode code_of(const jinja::Error& e, const std::string& display) {
    switch (e.kind) {
        case jinja::ErrorKind::SyntaxError:
            return error::ErrorCode::TemplateSyntax;
        case jinja::ErrorKind::UnknownFilter:
        case jinja::ErrorKind::UnknownTest:
        case jinja::ErrorKind::UnknownFunction:
        case jinja::ErrorKind::UnknownMethod:
            return error::ErrorCode::UnknownFilter;
        case jinja::ErrorKind::UndefinedValue:
            return error::ErrorCode::UndefinedValue;
        // Other kinds are told apart only by the message text: a message containing "recursion" is
        // reported as an include depth overrun, and anything else as a render error.
        default:
            return display.find("recursion") != std::string::npos ? error::ErrorCode::IncludeDepthExceeded
                                                                  : error::ErrorCode::Render;
    }
}

error::CompileError map_err(const jinja::Error& e) {
    std::string message = e.display();
    const error::ErrorCode code = code_of(e, message);
    // The span keeps the engine's line with column 0 and the byte offset where the error starts,
    // or 0 when the engine gives no offset.
    return error::CompileError{std::move(message), error::Span{e.line, 0, e.span_start.value_or(0)}, code};
}

// Rewrites `source` for `{% switch %}` and adds it to `env` as `name`.
error::Result<error::Unit> add_rewritten(jinja::Environment& env, std::string name, std::string_view source) {
    // Errors from the switch rewrite are passed on unchanged, while errors from the engine are
    // mapped through map_compile_err.
    auto rewritten = switch_::desugar(source);
    if (!rewritten) return std::move(rewritten).error();
    auto added = env.add_template(std::move(name), *rewritten);
    if (!added) return map_compile_err(added.error());
    return error::Unit{};
}

std::optional<std::string> with_page_numbers(std::optional<std::string> region) {
    // An absent region stays absent; otherwise its "pages" code becomes the page total first, and
    // then its "page" code becomes the current page number.
    if (!region) return region;
    return regions::replace_code(regions::replace_code(*region, "pages", "{{ page.total }}"), "page",
                                 "{{ page.number }}");
}

// The view borrows the caller's string, so the optional it came from must outlive every use of the
// view.
std::optional<std::string_view> view_of(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    return std::string_view(*s);
}

}  // namespace

error::CompileError map_render_err(const jinja::Error& engine_error) {
    return map_err(engine_error);
}
error::CompileError map_compile_err(const jinja::Error& engine_error) {
    return map_err(engine_error);
}

error::Result<bool> add_region(jinja::Environment& env, std::string_view name,
                               std::optional<std::string_view> region) {
    // A missing region adds no template and yields false, so the Program records which of the
    // header and footer templates exist.
    if (!region) return false;
    auto added = add_rewritten(env, std::string(name), *region);
    if (!added) return std::move(added).error();
    return true;
}

error::Result<Compiled> compile(std::string_view source, const CompileOptions& options) {
    jinja::Environment env(engine_settings(options));
    add_extensions(env);

    // The first partial that fails to rewrite or parse stops compilation before the main source is
    // even split into regions.
    for (const auto& [name, partial] : options.partials) {
        auto added = add_rewritten(env, name, partial);
        if (!added) return std::move(added).error();
    }

    auto taken = regions::take_regions(source);
    if (!taken) return std::move(taken).error();
    // These locals own the region texts until the function returns, because add_region receives
    // only views of them.
    const std::optional<std::string> header_text = with_page_numbers(std::move(taken->header));
    const std::optional<std::string> footer_text = with_page_numbers(std::move(taken->footer));

    auto has_header = add_region(env, "__header__", view_of(header_text));
    if (!has_header) return std::move(has_header).error();
    auto has_footer = add_region(env, "__footer__", view_of(footer_text));
    if (!has_footer) return std::move(has_footer).error();

    auto main = add_rewritten(env, "__main__", taken->rest);
    if (!main) return std::move(main).error();

    // Diagnostics are always empty here, because every failure above has already returned an
    // error.
    return Compiled{Program{std::move(env), *has_header, *has_footer}, error::Diagnostics{}};
}

error::Result<std::string> render_template(const Program& program, std::string_view name,
                                           const jinja::Value& context) {
    // Render failures go through the same mapping as compile failures, so callers see one set of
    // error codes for both.
    auto rendered = program.env.render(name, context);
    if (!rendered) return map_render_err(rendered.error());
    return std::move(rendered).value();
}

error::Result<std::string> render_template(const Program& program, std::string_view name,
                                           const nlohmann::json& context) {
    // The JSON context is converted once to an engine value, and rendering then goes through the
    // overload above.
    return render_template(program, name, jinja::Value::from_json(context));
}

}  // namespace vellox::tmpl
