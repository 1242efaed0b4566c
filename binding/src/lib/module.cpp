// The module entry: builds the exports object when Node.js loads the addon.

#include <node_api.h>

#include <string>

#include "lib/classes.h"
#include "lib/entries.h"
#include "lib/napi_call.h"

namespace vellox::binding {
namespace {

// A failed assignment throws a JsError whose reason names the export, or PendingException when
// JavaScript already threw.
void export_value(napi_env env, napi_value exports, const char* name, napi_value value) {
    check(env, napi_set_named_property(env, exports, name, value),
          std::string("Failed to register `") + name + "`");
}

// `js_name` is both the function's name in JavaScript and the export's key. `native_name` appears
// only in the error message.
void export_function(napi_env env, napi_value exports, const char* js_name, const char* native_name,
                     napi_callback callback) {
    napi_value function = nullptr;
    check(env, napi_create_function(env, js_name, NAPI_AUTO_LENGTH, callback, nullptr, &function),
          std::string("Failed to register function `") + native_name + "`");
    export_value(env, exports, js_name, function);
}

// Writable, enumerable and configurable, so JavaScript can reassign or delete each method.
constexpr auto method_attributes =
    static_cast<napi_property_attributes>(napi_writable | napi_enumerable | napi_configurable);

// A method-only descriptor: no getter, setter, value or data pointer.
napi_property_descriptor method(const char* name, napi_callback callback) {
    return {name, nullptr, callback, nullptr, nullptr, nullptr, method_attributes, nullptr};
}

// The exports are filled in order, so a failure leaves the names set before it in place. On any
// failure guard throws into JavaScript and returns nullptr instead of `exports`.
napi_value build_exports(napi_env env, napi_value exports) {
    return guard(env, [&] {
        const napi_property_descriptor program_methods[] = {
            method("hasFooter", has_footer),
            method("hasHeader", has_header),
        };
        // napi_static puts `load` on the Fonts constructor itself. Fonts gets no prototype
        // methods, and Program gets no statics.
        const napi_property_descriptor fonts_statics[] = {
            {"load", nullptr, load_fonts, nullptr, nullptr, nullptr, napi_static, nullptr},
        };
        export_value(env, exports, "Fonts", define_class(env, ClassId::Fonts, fonts_statics, {}));
        export_value(env, exports, "Program", define_class(env, ClassId::Program, {}, program_methods));
        export_function(env, exports, "compile", "compile", compile);
        export_function(env, exports, "appendPdf", "append_pdf", append_pdf);
        return exports;
    });
}

}  // namespace
}  // namespace vellox::binding

extern "C" {
// Reports the NAPI_VERSION this addon was compiled with.
NAPI_MODULE_EXPORT int32_t node_api_module_get_api_version_v1() {
    return NAPI_VERSION;
}
NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
    return vellox::binding::build_exports(env, exports);
}
}
