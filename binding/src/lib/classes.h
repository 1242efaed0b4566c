#pragma once
// The two JavaScript classes whose instances own native objects. Neither has a JavaScript
// constructor: instances come only from the native side (`compile`, `Fonts.load`). Each
// instance carries a type tag, so a method can tell its own instances from look-alikes.

#include <node_api.h>

#include <memory>
#include <span>
#include <string>

#include "lib/napi_call.h"

namespace vellox::binding {

enum class ClassId : uint8_t { Program = 0, Fonts = 1 };

// Defines a class whose constructor throws "Class contains no `constructor`, can not new it!"
// unless the native side is creating the instance, and keeps a reference to it for the
// environment, so instances can be made later. `statics` are defined on the class itself;
// `methods` on its prototype as plain functions, so a call with any `this` reaches the method,
// which checks `this` itself (the engine's own receiver check would answer "Illegal invocation").
napi_value define_class(napi_env env, ClassId id, std::span<const napi_property_descriptor> statics,
                        std::span<const napi_property_descriptor> methods);

// Creates an instance of the class from the native side and moves `native` into it. V8 is
// told that the instance holds `native_bytes` of memory outside its heap, so that a program
// making many instances collects garbage as their real size asks for. The native object is
// destroyed once V8 has collected the instance: at the latest by the instance's finalizer, and
// earlier, by a later make_instance, when that finds the instance gone (finalizers wait for the
// event loop to turn, which a synchronous batch loop never lets happen). On failure `native` is
// destroyed and JsError (or PendingException) is thrown.
template <class T>
napi_value make_instance(napi_env env, ClassId id, std::unique_ptr<T> native, int64_t native_bytes);

// The native object of `value` when it is an instance of the class, else nullptr.
void* unwrap_instance(napi_env env, napi_value value, ClassId id);

// ---- implementation details of make_instance

using NativePtr = std::unique_ptr<void, void (*)(void*)>;

napi_value construct_instance(napi_env env, ClassId id);
void attach_native(napi_env env, napi_value instance, ClassId id, NativePtr native, int64_t native_bytes);

template <class T>
napi_value make_instance(napi_env env, ClassId id, std::unique_ptr<T> native, int64_t native_bytes) {
    napi_value instance = construct_instance(env, id);
    NativePtr owned(native.release(), [](void* data) { delete static_cast<T*>(data); });
    attach_native(env, instance, id, std::move(owned), native_bytes);
    return instance;
}

}  // namespace vellox::binding
