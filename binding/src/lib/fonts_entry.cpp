// Fonts.load and the `fonts` argument of the render entries.

#include <memory>

#include "convert/convert.h"
#include "lib/classes.h"
#include "lib/entries.h"
#include "lib/napi_call.h"

namespace vellox::binding {
namespace {

// What one caller face keeps besides its file: both parsed forms, the shaper's font and a
// shaping cache that fills as renders use the face.
constexpr int64_t face_overhead_bytes = 64 * 1024;

// The memory a registry holds of its own; the built-in faces are shared by every registry.
int64_t native_size(const text::FontRegistry& registry) {
    int64_t bytes = sizeof(FontsObject) + sizeof(text::FontRegistry);
    for (const text::FontFace& face : registry.user)
        bytes += static_cast<int64_t>(face.data().size()) + face_overhead_bytes;
    return bytes;
}

}  // namespace

napi_value load_fonts(napi_env env, napi_callback_info info) {
    return guard(env, [&] {
        CallArgs<1> args = get_args<1>(env, info);
        auto native = std::make_unique<FontsObject>();
        native->registry = std::make_shared<const text::FontRegistry>(
            convert::build_registry(convert::read_fonts(env, args.argv[0])));
        const int64_t bytes = native_size(*native->registry);
        // Always an instance of our own class, whatever `this` the call had: a registry is
        // never attached to an object of another class.
        return make_instance(env, ClassId::Fonts, std::move(native), bytes);
    });
}

std::shared_ptr<const text::FontRegistry> read_fonts_argument(napi_env env, napi_value value) {
    if (is_nullish(env, value)) return nullptr;
    void* native = unwrap_instance(env, value, ClassId::Fonts);
    if (!native) throw JsError{"InvalidArg", "Failed to recover `Fonts` type from napi value"};
    return static_cast<FontsObject*>(native)->registry;
}

}  // namespace vellox::binding
