#pragma once
// The native operations behind the module's exports, as Node-API callbacks. Each runs its
// whole body inside `guard`, so no C++ exception reaches the host.

#include <node_api.h>

namespace vellox::tmpl {
struct Program;
}

namespace vellox::binding {

// compile(template: string, options?: JsCompileOptions): Program
napi_value compile(napi_env env, napi_callback_info info);
// Program.prototype.hasHeader(): boolean and hasFooter(): boolean
napi_value has_header(napi_env env, napi_callback_info info);
napi_value has_footer(napi_env env, napi_callback_info info);
// The program wrapped by `self`, or JsError when `self` is no Program made by compile.
const tmpl::Program& unwrap_program(napi_env env, napi_value self);

// appendPdf(base: Buffer, others: Buffer[]): Buffer
napi_value append_pdf(napi_env env, napi_callback_info info);

}  // namespace vellox::binding
