#include "lib/classes.h"

#include "lib/napi_call.h"

namespace vellox::binding {
namespace {

thread_local bool native_constructing = false;

napi_value refuse_js_construction(napi_env env, napi_callback_info info) {
    napi_value self = nullptr;
    size_t argc = 0;
    napi_get_cb_info(env, info, &argc, nullptr, &self, nullptr);
    if (!native_constructing) {
        throw_js(env, JsError{"", "Class contains no `constructor`, can not new it!"});
        return nullptr;
    }
    return self;
}

}  // namespace

napi_value define_class(napi_env env, const char* name, std::span<const napi_property_descriptor> properties) {
    napi_value constructor = nullptr;
    check(env,
          napi_define_class(env, name, NAPI_AUTO_LENGTH, refuse_js_construction, nullptr, properties.size(),
                            properties.data(), &constructor),
          std::string("Failed to define class `") + name + "`");
    return constructor;
}

napi_value construct_natively(napi_env env, napi_value constructor) {
    napi_value instance = nullptr;
    native_constructing = true;
    napi_status status = napi_new_instance(env, constructor, 0, nullptr, &instance);
    native_constructing = false;
    if (status != napi_ok) return nullptr;
    return instance;
}

void* unwrap_tagged(napi_env env, napi_value self, const napi_type_tag& tag) {
    bool matches = false;
    if (napi_check_object_type_tag(env, self, &tag, &matches) != napi_ok || !matches) return nullptr;
    void* native = nullptr;
    if (napi_unwrap(env, self, &native) != napi_ok) return nullptr;
    return native;
}

}  // namespace vellox::binding
