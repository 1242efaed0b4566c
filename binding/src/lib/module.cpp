// The module entry: builds the exports object when Node.js loads the addon.

#include <node_api.h>

#include <array>

#include "lib/classes.h"
#include "lib/napi_call.h"

namespace vellox::binding {
namespace {

napi_value build_exports(napi_env env, napi_value exports) {
    return guard(env, [&] {
        napi_value fonts = define_class(env, "Fonts", {});
        napi_value program = define_class(env, "Program", {});
        check(env, napi_set_named_property(env, exports, "Fonts", fonts), "Failed to register class `Fonts`");
        check(env, napi_set_named_property(env, exports, "Program", program), "Failed to register class `Program`");
        return exports;
    });
}

}  // namespace
}  // namespace vellox::binding

extern "C" {
NAPI_MODULE_EXPORT int32_t node_api_module_get_api_version_v1() { return NAPI_VERSION; }
NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
    return vellox::binding::build_exports(env, exports);
}
}
