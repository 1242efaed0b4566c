#include "lib/classes.h"

#include <array>

namespace vellox::binding {
namespace {

// Lets the constructor callback tell our own construction from `new` in JavaScript. Per
// thread: each worker thread runs its own JavaScript environment.
thread_local bool native_constructing = false;

struct ClassInfo {
    const char* name;
    napi_type_tag tag;
};

constexpr std::array<ClassInfo, 2> classes = {{
    {"Program", {0x7665'6c6c'6f78'5052ull, 0x6f67'7261'6d00'0001ull}},
    {"Fonts", {0x7665'6c6c'6f78'464full, 0x6e74'7300'0000'0002ull}},
}};

const ClassInfo& info_of(ClassId id) {
    return classes[static_cast<size_t>(id)];
}

// The class constructors of one JavaScript environment; freed when the environment ends.
struct Constructors {
    std::array<napi_ref, 2> refs{};
};

Constructors* constructors_of(napi_env env) {
    void* data = nullptr;
    if (napi_get_instance_data(env, &data) != napi_ok) return nullptr;
    return static_cast<Constructors*>(data);
}

Constructors& ensure_constructors(napi_env env) {
    if (Constructors* existing = constructors_of(env)) return *existing;
    auto* created = new Constructors();
    napi_status status = napi_set_instance_data(
        env, created,
        [](napi_env finalizing_env, void* data, void*) {
            auto* table = static_cast<Constructors*>(data);
            for (napi_ref ref : table->refs) {
                if (ref) napi_delete_reference(finalizing_env, ref);
            }
            delete table;
        },
        nullptr);
    if (status != napi_ok) {
        delete created;
        check(env, status, "Failed to store the class constructors");
    }
    return *created;
}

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

std::string class_message(const char* what, ClassId id) {
    return std::string(what) + " class `" + info_of(id).name + "`";
}

}  // namespace

napi_value define_class(napi_env env, ClassId id, std::span<const napi_property_descriptor> statics,
                        std::span<const napi_property_descriptor> methods) {
    const char* name = info_of(id).name;
    napi_value constructor = nullptr;
    check(env,
          napi_define_class(env, name, NAPI_AUTO_LENGTH, refuse_js_construction, nullptr, statics.size(),
                            statics.data(), &constructor),
          class_message("Failed to define", id));
    if (!methods.empty()) {
        napi_value prototype = nullptr;
        check(env, napi_get_named_property(env, constructor, "prototype", &prototype),
              class_message("Failed to define", id));
        check(env, napi_define_properties(env, prototype, methods.size(), methods.data()),
              class_message("Failed to define", id));
    }
    Constructors& table = ensure_constructors(env);
    napi_ref& ref = table.refs[static_cast<size_t>(id)];
    if (ref) napi_delete_reference(env, ref);
    ref = nullptr;
    check(env, napi_create_reference(env, constructor, 1, &ref), class_message("Failed to keep", id));
    return constructor;
}

napi_value construct_instance(napi_env env, ClassId id) {
    Constructors* table = constructors_of(env);
    napi_ref ref = table ? table->refs[static_cast<size_t>(id)] : nullptr;
    if (!ref)
        throw JsError{"InvalidArg",
                      std::string("Constructor of class `") + info_of(id).name + "` was not found"};
    napi_value constructor = nullptr;
    check(env, napi_get_reference_value(env, ref, &constructor),
          class_message("Failed to get constructor reference of", id));
    if (!constructor)
        throw JsError{"GenericFailure", class_message("Failed to get constructor reference of", id)};
    napi_value instance = nullptr;
    native_constructing = true;
    napi_status status = napi_new_instance(env, constructor, 0, nullptr, &instance);
    native_constructing = false;
    check(env, status, class_message("Failed to construct", id));
    return instance;
}

void attach_native(napi_env env, napi_value instance, ClassId id, void* native, napi_finalize finalize) {
    check(env, napi_type_tag_object(env, instance, &info_of(id).tag),
          class_message("Failed to wrap native object of", id));
    check(env, napi_wrap(env, instance, native, finalize, nullptr, nullptr),
          class_message("Failed to wrap native object of", id));
}

void* unwrap_instance(napi_env env, napi_value value, ClassId id) {
    napi_valuetype type = napi_undefined;
    if (napi_typeof(env, value, &type) != napi_ok || (type != napi_object && type != napi_function))
        return nullptr;
    bool matches = false;
    if (napi_check_object_type_tag(env, value, &info_of(id).tag, &matches) != napi_ok || !matches)
        return nullptr;
    void* native = nullptr;
    if (napi_unwrap(env, value, &native) != napi_ok) return nullptr;
    return native;
}

}  // namespace vellox::binding
