// compile and the methods of Program that read the compiled template.

#include <memory>
#include <string>
#include <string_view>

#include "convert/convert.h"
#include "errors/errors.h"
#include "lib/classes.h"
#include "lib/entries.h"
#include "lib/napi_call.h"
#include "template/template.h"

namespace vellox::binding {
namespace {

// Undefined or null options give the defaults of an empty JsCompileOptions; any other value is
// converted to JSON first and read from that. The partials are moved out of `js`, which is not
// used again.
tmpl::CompileOptions compile_options(napi_env env, napi_value value) {
    convert::JsCompileOptions js;
    if (!is_nullish(env, value)) js = convert::read_compile_options(convert::to_json(env, value));
    tmpl::CompileOptions options;
    options.partials = std::move(js.partials);
    options.include_max_depth = js.include_max_depth;
    options.lenient = js.lenient();
    return options;
}

// A compiled program holds the engine's environment with its filters and functions, and the
// syntax trees of the main template, its regions and the partials, which grow with the sources.
constexpr int64_t program_base_bytes = 64 * 1024;
constexpr int64_t program_bytes_per_source_byte = 16;

// The size is estimated from the text that was compiled, not measured from the tree. Partial names
// count as well as their bodies. Example: a 1000-byte source and one partial "nav" of 200 bytes
// give 1203 source bytes, so 65536 + 16 * 1203 = 84784.
int64_t native_size(std::string_view source, const tmpl::CompileOptions& options) {
    auto source_bytes = static_cast<int64_t>(source.size());
    for (const auto& [name, partial] : options.partials)
        source_bytes += static_cast<int64_t>(name.size() + partial.size());
    return program_base_bytes + program_bytes_per_source_byte * source_bytes;
}

}  // namespace

// The reference points into the instance's native object, so it is valid only while that instance
// stays reachable, for example for the rest of the call that passed `self`.
const tmpl::Program& unwrap_program(napi_env env, napi_value self) {
    void* native = unwrap_instance(env, self, ClassId::Program);
    if (!native)
        throw JsError{"InvalidArg", "Failed to unwrap exclusive reference of `Program` type from napi value"};
    return *static_cast<const tmpl::Program*>(native);
}

// The source and options are read before anything is compiled. A compile error is encoded and
// thrown, and guard raises it in JavaScript. native_size reads `options` after compiling, which
// works because only the compiled program is moved out.
napi_value compile(napi_env env, napi_callback_info info) {
    return guard(env, [&] {
        CallArgs<2> args = get_args<2>(env, info);
        std::string source = read_string(env, args.argv[0]);
        tmpl::CompileOptions options = compile_options(env, args.argv[1]);
        error::Result<tmpl::Compiled> compiled = tmpl::compile(source, options);
        if (!compiled) throw errors::encode(compiled.error());
        auto program = std::make_unique<tmpl::Program>(std::move(compiled->program));
        return make_instance(env, ClassId::Program, std::move(program), native_size(source, options));
    });
}

// Takes no arguments and checks only `this`. A receiver that is not a Program made by compile
// fails with InvalidArg.
napi_value has_header(napi_env env, napi_callback_info info) {
    return guard(env,
                 [&] { return make_bool(env, unwrap_program(env, get_args<0>(env, info).self).has_header); });
}

napi_value has_footer(napi_env env, napi_callback_info info) {
    return guard(env,
                 [&] { return make_bool(env, unwrap_program(env, get_args<0>(env, info).self).has_footer); });
}

}  // namespace vellox::binding
