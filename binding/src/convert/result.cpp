// RenderResult -> a plain JavaScript object.

#include <span>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "convert/convert.h"
#include "lib/napi_call.h"

namespace vellox::binding::convert {
namespace {

napi_value make_object(napi_env env) {
    napi_value object = nullptr;
    check(env, napi_create_object(env, &object), "Failed to create an object");
    return object;
}

void set(napi_env env, napi_value object, const char* name, napi_value value) {
    check(env, napi_set_named_property(env, object, name, value), "Failed to set a property");
}

napi_value write_diagnostic(napi_env env, const error::Diagnostic& diagnostic) {
    napi_value object = make_object(env);
    set(env, object, "code", make_string(env, error::diagnostic_kind_name(diagnostic.kind)));
    set(env, object, "message", make_string(env, diagnostic.message));
    set(env, object, "line", make_uint32(env, diagnostic.span.line));
    set(env, object, "col", make_uint32(env, diagnostic.span.col));
    return object;
}

// The Buffer is fresh memory that the copy faults in page by page, which for a large file
// costs more than the copy itself; in huge pages there are a few hundred faults, not tens of
// thousands. Only advice: where the system has no such pages nothing changes.
void advise_large_pages(void* data, size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t huge_page = uintptr_t{2} << 20;
    const auto begin = (reinterpret_cast<uintptr_t>(data) + huge_page - 1) & ~(huge_page - 1);
    const auto end = (reinterpret_cast<uintptr_t>(data) + size) & ~(huge_page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

napi_value make_file_buffer(napi_env env, pdf::FileBytes file) {
    napi_value buffer = nullptr;
    void* data = nullptr;
    check(env, napi_create_buffer(env, file.size(), &data, &buffer), "Failed to create a Buffer");
    advise_large_pages(data, file.size());
    std::move(file).drain_into(std::span(static_cast<uint8_t*>(data), file.size()));
    return buffer;
}

}  // namespace

napi_value write_render_result(napi_env env, RenderResult result) {
    napi_value object = make_object(env);
    set(env, object, "pdf", make_file_buffer(env, std::move(result.pdf)));
    napi_value diagnostics = nullptr;
    check(env, napi_create_array_with_length(env, result.diagnostics.size(), &diagnostics),
          "Failed to create an array");
    for (size_t i = 0; i < result.diagnostics.size(); ++i) {
        HandleScope scope(env);
        check(env,
              napi_set_element(env, diagnostics, static_cast<uint32_t>(i),
                               write_diagnostic(env, result.diagnostics[i])),
              "Failed to set an array element");
    }
    set(env, object, "diagnostics", diagnostics);
    set(env, object, "pageCount", make_uint32(env, result.page_count));
    return object;
}

}  // namespace vellox::binding::convert
