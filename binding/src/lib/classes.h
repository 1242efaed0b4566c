#pragma once
// The two JavaScript classes whose instances own native objects. Neither has a JavaScript
// constructor: instances come only from the native side (`compile`, `Fonts.load`).

#include <node_api.h>

#include <span>

namespace vellox::binding {

// Defines a class whose constructor throws "Class contains no `constructor`, can not new it!"
// unless the native side is creating the instance.
napi_value define_class(napi_env env, const char* name, std::span<const napi_property_descriptor> properties);

// Creates an instance of `constructor` from the native side (the only way one is made), or
// returns null when Node-API refuses.
napi_value construct_natively(napi_env env, napi_value constructor);

// The native object of `self` if it was made as an instance of the class with this tag.
void* unwrap_tagged(napi_env env, napi_value self, const napi_type_tag& tag);

}  // namespace vellox::binding
