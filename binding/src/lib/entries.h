#pragma once
// The native operations behind the module's exports, as Node-API callbacks. Each runs its
// whole body inside `guard`, so no C++ exception reaches the host.

#include <node_api.h>

namespace vellox::binding {

// appendPdf(base: Buffer, others: Buffer[]): Buffer
napi_value append_pdf(napi_env env, napi_callback_info info);

}  // namespace vellox::binding
