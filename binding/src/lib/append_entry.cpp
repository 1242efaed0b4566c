// appendPdf: merges PDF files without rendering anything.

#include <vector>

#include "append/append.h"
#include "errors/errors.h"
#include "lib/entries.h"
#include "lib/napi_call.h"

namespace vellox::binding {

napi_value append_pdf(napi_env env, napi_callback_info info) {
    return guard(env, [&] {
        CallArgs<2> args = get_args<2>(env, info);
        require_buffer(env, args.argv[0]);
        // Reading the array may run JavaScript (getters, proxies); byte views are taken only
        // after it, when nothing can detach a buffer until the merge is done.
        std::vector<napi_value> others = read_array(env, args.argv[1]);
        for (napi_value other : others) require_buffer(env, other);

        std::span<const uint8_t> base = buffer_view(env, args.argv[0]);
        std::vector<std::span<const uint8_t>> views;
        views.reserve(others.size());
        for (napi_value other : others) views.push_back(buffer_view(env, other));

        append::AppendResult merged = append::append_pdfs(base, views);
        if (!merged) throw errors::from_append(merged.error());
        return make_buffer(env, merged.value());
    });
}

}  // namespace vellox::binding
