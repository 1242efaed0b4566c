#pragma once
// The small layer between Node-API's C interface and our entries: argument access, value
// reading with the statuses the JavaScript surface promises, and the guard that turns every
// failure into a thrown JavaScript error. Failures travel as C++ exceptions inside the
// binding only; the guard stops them before they reach the host.

#include <node_api.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "errors/errors.h"

namespace vellox::binding {

// Raised when a JavaScript exception is already pending: the guard lets it propagate.
struct PendingException {};

std::string_view status_name(napi_status status);

// Throws JsError{status name, reason} unless `status` is napi_ok; a pending JavaScript
// exception wins over our own error.
void check(napi_env env, napi_status status, std::string_view reason);

// Throws `error` into JavaScript as an Error whose `code` is its status.
void throw_js(napi_env env, const JsError& error);

template <size_t N>
struct CallArgs {
    napi_value self = nullptr;
    std::array<napi_value, N> argv{};
};

// Reads exactly N arguments (missing ones are undefined; extra ones are ignored).
template <size_t N>
CallArgs<N> get_args(napi_env env, napi_callback_info info) {
    CallArgs<N> args;
    size_t argc = N;
    napi_status status =
        napi_get_cb_info(env, info, &argc, N ? args.argv.data() : nullptr, &args.self, nullptr);
    if (status != napi_ok)
        throw JsError{std::string(status_name(status)), "Failed to initialize napi function call."};
    if (argc < N) {
        napi_value undefined;
        napi_get_undefined(env, &undefined);
        for (size_t i = argc; i < N; ++i) args.argv[i] = undefined;
    }
    return args;
}

napi_valuetype type_of(napi_env env, napi_value value);
bool is_nullish(napi_env env, napi_value value);

std::string read_string(napi_env env, napi_value value);
bool read_bool(napi_env env, napi_value value);
// Whole part of a finite number; NaN and the infinities fail with InvalidArg.
int64_t read_int64(napi_env env, napi_value value);
double read_double(napi_env env, napi_value value);
uint16_t read_uint16(napi_env env, napi_value value);
// The buffer's bytes, copied: later getters may run JavaScript that detaches the buffer.
std::vector<uint8_t> read_buffer(napi_env env, napi_value value);
// Throws the buffer conversion error (InvalidArg) unless `value` is a Buffer or typed array.
void require_buffer(napi_env env, napi_value value);
// The buffer's bytes without a copy. Valid only while no JavaScript runs: take views after
// every argument has been read.
std::span<const uint8_t> buffer_view(napi_env env, napi_value value);
// The elements of a JavaScript array, in order.
std::vector<napi_value> read_array(napi_env env, napi_value value);
// The named property, or nothing when it is undefined or does not exist.
std::optional<napi_value> get_property(napi_env env, napi_value object, const char* name);

// Frees the handles made inside one iteration of a loop over many JavaScript values.
class HandleScope {
public:
    explicit HandleScope(napi_env env);
    ~HandleScope();
    HandleScope(const HandleScope&) = delete;
    HandleScope& operator=(const HandleScope&) = delete;

private:
    napi_env env_;
    napi_handle_scope scope_ = nullptr;
};

napi_value make_string(napi_env env, std::string_view text);
napi_value make_bool(napi_env env, bool value);
napi_value make_uint32(napi_env env, uint32_t value);
napi_value make_buffer(napi_env env, std::span<const uint8_t> bytes);

// Runs an entry's body; every failure becomes a thrown JavaScript error and a null result.
template <class F>
napi_value guard(napi_env env, F&& body) {
    try {
        return body();
    } catch (const JsError& e) {
        throw_js(env, e);
    } catch (const PendingException&) {
    } catch (const std::bad_alloc&) {
        throw_js(env, JsError{"GenericFailure", "out of memory"});
    } catch (const std::exception& e) {
        throw_js(env, JsError{"GenericFailure", e.what()});
    } catch (...) {
        throw_js(env, JsError{"GenericFailure", "unexpected native failure"});
    }
    return nullptr;
}

}  // namespace vellox::binding
