#include "lib/classes.h"

#include <algorithm>
#include <array>
#include <vector>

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

struct Tracker;

// What an instance wraps: its native object and what V8 was told about it. The native object
// goes as soon as the instance is known to be collected; the record itself goes with the
// instance's finalizer.
struct Hold {
    NativePtr native;
    int64_t bytes = 0;
    napi_ref weak = nullptr;                // empty once V8 has collected the instance
    std::shared_ptr<Tracker> tracker;       // outlives the environment's class table
    size_t slot = 0;                        // position in tracker->holds while tracked
};

// The live instances of one environment. Finalizers of collected instances run only when the
// event loop turns; a weak reference is empty from the collection on, so a sweep can release
// their native objects from within a long synchronous loop.
struct Tracker {
    std::vector<Hold*> holds;
    // Sweeps are spread out so their cost stays proportional to the instances made: one after
    // the tracked count doubles, or after this much new native memory.
    size_t sweep_at_count = 64;
    int64_t bytes_since_sweep = 0;
};

constexpr size_t min_sweep_count = 64;
constexpr int64_t sweep_after_bytes = int64_t{16} << 20;

void forget(Tracker& tracker, Hold& hold) {
    if (hold.slot >= tracker.holds.size() || tracker.holds[hold.slot] != &hold) return;
    Hold* last = tracker.holds.back();
    tracker.holds[hold.slot] = last;
    last->slot = hold.slot;
    tracker.holds.pop_back();
}

// Drops the native object and the weak reference, and tells V8 the memory is gone.
void release(napi_env env, Hold& hold) {
    if (hold.weak) {
        napi_delete_reference(env, hold.weak);
        hold.weak = nullptr;
    }
    if (hold.tracker) forget(*hold.tracker, hold);
    hold.tracker.reset();
    if (!hold.native) return;
    hold.native.reset();
    int64_t adjusted = 0;
    napi_adjust_external_memory(env, -hold.bytes, &adjusted);
}

bool collected(napi_env env, const Hold& hold) {
    napi_value value = nullptr;
    return napi_get_reference_value(env, hold.weak, &value) == napi_ok && value == nullptr;
}

void sweep(napi_env env, Tracker& tracker) {
    HandleScope scope(env);
    std::vector<Hold*> gone;
    for (Hold* hold : tracker.holds)
        if (collected(env, *hold)) gone.push_back(hold);
    for (Hold* hold : gone) release(env, *hold);
    tracker.sweep_at_count = std::max(min_sweep_count, 2 * tracker.holds.size());
    tracker.bytes_since_sweep = 0;
}

void sweep_if_due(napi_env env, Tracker& tracker) {
    if (tracker.holds.size() >= tracker.sweep_at_count || tracker.bytes_since_sweep >= sweep_after_bytes)
        sweep(env, tracker);
}

void finalize_hold(napi_env env, void* data, void*) {
    std::unique_ptr<Hold> hold(static_cast<Hold*>(data));
    release(env, *hold);
}

// The class constructors and live instances of one JavaScript environment; the constructors
// are freed when the environment ends, the tracker when its last instance is.
struct Constructors {
    std::array<napi_ref, 2> refs{};
    std::shared_ptr<Tracker> tracker = std::make_shared<Tracker>();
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

void attach_native(napi_env env, napi_value instance, ClassId id, NativePtr native, int64_t native_bytes) {
    check(env, napi_type_tag_object(env, instance, &info_of(id).tag),
          class_message("Failed to wrap native object of", id));
    Constructors* table = constructors_of(env);
    std::shared_ptr<Tracker> tracker = table ? table->tracker : nullptr;
    if (tracker) sweep_if_due(env, *tracker);
    auto hold = std::make_unique<Hold>(Hold{std::move(native), std::max<int64_t>(native_bytes, 0)});
    check(env, napi_wrap(env, instance, hold.get(), finalize_hold, nullptr, nullptr),
          class_message("Failed to wrap native object of", id));
    Hold& held = *hold.release();  // the finalizer owns it now
    int64_t adjusted = 0;
    napi_adjust_external_memory(env, held.bytes, &adjusted);
    // Without the weak reference the instance is still freed, only by its finalizer alone.
    if (!tracker || napi_create_reference(env, instance, 0, &held.weak) != napi_ok) return;
    held.tracker = std::move(tracker);
    held.slot = held.tracker->holds.size();
    held.tracker->holds.push_back(&held);
    held.tracker->bytes_since_sweep += held.bytes;
}

void* unwrap_instance(napi_env env, napi_value value, ClassId id) {
    napi_valuetype type = napi_undefined;
    if (napi_typeof(env, value, &type) != napi_ok || (type != napi_object && type != napi_function))
        return nullptr;
    bool matches = false;
    if (napi_check_object_type_tag(env, value, &info_of(id).tag, &matches) != napi_ok || !matches)
        return nullptr;
    void* hold = nullptr;
    if (napi_unwrap(env, value, &hold) != napi_ok || !hold) return nullptr;
    return static_cast<Hold*>(hold)->native.get();
}

}  // namespace vellox::binding
