// RenderResult -> a plain JavaScript object.

#include "convert/convert.h"
#include "lib/napi_call.h"

namespace vellox::binding::convert {
namespace {

napi_value make_object(napi_env env) {
    napi_value object = nullptr;
    check(env, napi_create_object(env, &object), "Failed to create an object");
    return object;
}

void set(napi_env env, napi_value object, const char* name, napi_value value) {
    check(env, napi_set_named_property(env, object, name, value), "Failed to set a property");
}

napi_value write_diagnostic(napi_env env, const error::Diagnostic& diagnostic) {
    napi_value object = make_object(env);
    set(env, object, "code", make_string(env, error::diagnostic_kind_name(diagnostic.kind)));
    set(env, object, "message", make_string(env, diagnostic.message));
    set(env, object, "line", make_uint32(env, diagnostic.span.line));
    set(env, object, "col", make_uint32(env, diagnostic.span.col));
    return object;
}

}  // namespace

napi_value write_render_result(napi_env env, const RenderResult& result) {
    napi_value object = make_object(env);
    set(env, object, "pdf", make_buffer(env, result.pdf));
    napi_value diagnostics = nullptr;
    check(env, napi_create_array_with_length(env, result.diagnostics.size(), &diagnostics),
          "Failed to create an array");
    for (size_t i = 0; i < result.diagnostics.size(); ++i) {
        HandleScope scope(env);
        check(env,
              napi_set_element(env, diagnostics, static_cast<uint32_t>(i),
                               write_diagnostic(env, result.diagnostics[i])),
              "Failed to set an array element");
    }
    set(env, object, "diagnostics", diagnostics);
    set(env, object, "pageCount", make_uint32(env, result.page_count));
    return object;
}

}  // namespace vellox::binding::convert
