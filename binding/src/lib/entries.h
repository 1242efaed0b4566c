#pragma once
// The native operations behind the module's exports, as Node-API callbacks. Each runs its
// whole body inside `guard`, so no C++ exception reaches the host.

#include <node_api.h>

#include <memory>

#include "text/text.h"

namespace vellox::tmpl {
struct Program;
}

namespace vellox::binding {

// compile(template: string, options?: JsCompileOptions): Program
napi_value compile(napi_env env, napi_callback_info info);
// Program.prototype.hasHeader(): boolean and hasFooter(): boolean
napi_value has_header(napi_env env, napi_callback_info info);
napi_value has_footer(napi_env env, napi_callback_info info);
// The native object of a JavaScript Fonts: one share of an immutable registry, which every
// render given this object reads.
struct FontsObject {
    std::shared_ptr<const text::FontRegistry> registry;
};

// Fonts.load(fonts: JsFont[]): Fonts
napi_value load_fonts(napi_env env, napi_callback_info info);
// A render's optional `fonts` argument: nullptr when undefined or null, the registry of a
// Fonts object, else JsError InvalidArg "Failed to recover `Fonts` type from napi value".
std::shared_ptr<const text::FontRegistry> read_fonts_argument(napi_env env, napi_value value);

// The program wrapped by `self`, or JsError when `self` is no Program made by compile.
const tmpl::Program& unwrap_program(napi_env env, napi_value self);

// appendPdf(base: Buffer, others: Buffer[]): Buffer
napi_value append_pdf(napi_env env, napi_callback_info info);

}  // namespace vellox::binding
