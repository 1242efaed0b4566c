// render and Program.prototype.render: convert the arguments, run the pipeline, return the
// result object.

#include <string>
#include <utility>

#include "convert/convert.h"
#include "errors/errors.h"
#include "lib/entries.h"
#include "lib/napi_call.h"
#include "lib/pipeline.h"
#include "template/template.h"

namespace vellox::binding {
namespace {

// An absent options argument renders with every option absent.
convert::RenderOptions read_options_argument(napi_env env, napi_value value) {
    // is_nullish decides which arguments count as absent; for those the value-initialised options
    // are returned, and read_render_options is never called.
    if (is_nullish(env, value)) return {};
    return convert::read_render_options(env, value);
}

}  // namespace

// Reads the source, options and fonts from the three arguments, compiles with default compile
// options and runs the pipeline on the compiled program.
napi_value render_oneshot(napi_env env, napi_callback_info info) {
    return guard(env, [&] {
        CallArgs<3> args = get_args<3>(env, info);
        std::string source = read_string(env, args.argv[0]);
        convert::RenderOptions options = read_options_argument(env, args.argv[1]);
        // The shared pointer keeps the registry alive for the whole call, as run_pipeline
        // requires; when it is empty, get() passes null and the pipeline builds its own registry.
        std::shared_ptr<const text::FontRegistry> fonts = read_fonts_argument(env, args.argv[2]);
        error::Result<tmpl::Compiled> compiled = tmpl::compile(source, tmpl::CompileOptions{});
        if (!compiled) throw errors::encode(compiled.error());
        return convert::write_render_result(env,
                                            run_pipeline(compiled->program, std::move(options), fonts.get()));
    });
}

napi_value render_program(napi_env env, napi_callback_info info) {
    return guard(env, [&] {
        CallArgs<2> args = get_args<2>(env, info);
        // The program comes from the receiver, so only two arguments are read; it is borrowed for
        // the call, not copied.
        const tmpl::Program& program = unwrap_program(env, args.self);
        convert::RenderOptions options = read_options_argument(env, args.argv[0]);
        std::shared_ptr<const text::FontRegistry> fonts = read_fonts_argument(env, args.argv[1]);
        return convert::write_render_result(env, run_pipeline(program, std::move(options), fonts.get()));
    });
}

}  // namespace vellox::binding
