/*
 * Implements the helpers declared in the header, which carry values between JavaScript and C++.
 * Almost every Node-API call goes through check, which turns a failing status into a C++ exception
 * whose code is the status name; guard catches that exception and throw_js raises it as a
 * JavaScript Error. Readers turn JavaScript values into C++ ones and fail with InvalidArg or the
 * Node-API status when the value has the wrong shape, and the make_ functions go the other way. A
 * JavaScript exception that is already pending always wins: check then throws PendingException,
 * and throw_js adds nothing.
 */
#include "lib/napi_call.h"

#include <cmath>

namespace vellox::binding {

// Unknown statuses map to GenericFailure, the same name as napi_generic_failure.
std::string_view status_name(napi_status status) {
    switch (status) {
        case napi_ok:
            return "Ok";
        case napi_invalid_arg:
            return "InvalidArg";
        case napi_object_expected:
            return "ObjectExpected";
        case napi_string_expected:
            return "StringExpected";
        case napi_name_expected:
            return "NameExpected";
        case napi_function_expected:
            return "FunctionExpected";
        case napi_number_expected:
            return "NumberExpected";
        case napi_boolean_expected:
            return "BooleanExpected";
        case napi_array_expected:
            return "ArrayExpected";
        case napi_generic_failure:
            return "GenericFailure";
        case napi_pending_exception:
            return "PendingException";
        case napi_cancelled:
            return "Cancelled";
        case napi_escape_called_twice:
            return "EscapeCalledTwice";
        case napi_handle_scope_mismatch:
            return "HandleScopeMismatch";
        case napi_callback_scope_mismatch:
            return "CallbackScopeMismatch";
        case napi_queue_full:
            return "QueueFull";
        case napi_closing:
            return "Closing";
        case napi_bigint_expected:
            return "BigintExpected";
        case napi_date_expected:
            return "DateExpected";
        case napi_arraybuffer_expected:
            return "ArrayBufferExpected";
        case napi_detachable_arraybuffer_expected:
            return "DetachableArraybufferExpected";
        case napi_would_deadlock:
            return "WouldDeadlock";
        default:
            return "GenericFailure";
    }
}

// The status of the query is ignored; if the query fails, `pending` stays false.
static bool exception_pending(napi_env env) {
    bool pending = false;
    napi_is_exception_pending(env, &pending);
    return pending;
}

// A pending exception is checked for even when the status is some other error. That way an
// exception thrown by JavaScript the call ran reaches the caller unchanged instead of being
// replaced by our own error.
void check(napi_env env, napi_status status, std::string_view reason) {
    if (status == napi_ok) return;
    if (status == napi_pending_exception || exception_pending(env)) throw PendingException{};
    throw JsError{std::string(status_name(status)), std::string(reason)};
}

// Returns without throwing when an exception is already pending, so the first error stands. The
// statuses of the creating calls are ignored. An empty `status` leaves the Error without a `code`
// property.
void throw_js(napi_env env, const JsError& error) {
    if (exception_pending(env)) return;
    napi_value message = nullptr;
    napi_value err = nullptr;
    napi_create_string_utf8(env, error.reason.data(), error.reason.size(), &message);
    napi_create_error(env, nullptr, message, &err);
    if (!error.status.empty()) {
        napi_value code = nullptr;
        napi_create_string_utf8(env, error.status.data(), error.status.size(), &code);
        napi_set_named_property(env, err, "code", code);
    }
    napi_throw(env, err);
}

napi_valuetype type_of(napi_env env, napi_value value) {
    napi_valuetype type = napi_undefined;
    check(env, napi_typeof(env, value, &type), "Failed to read the type of a value");
    return type;
}

// Only undefined and null count; false, 0 and "" do not.
bool is_nullish(napi_env env, napi_value value) {
    napi_valuetype type = type_of(env, value);
    return type == napi_undefined || type == napi_null;
}

// Two passes: the first measures the UTF-8 length in bytes, without the terminator. A non-string
// fails here with StringExpected. The second pass writes into the string's own storage, where a
// size of length + 1 fits the terminator slot that std::string keeps. For example, "é" measures 2.
std::string read_string(napi_env env, napi_value value) {
    size_t length = 0;
    napi_status status = napi_get_value_string_utf8(env, value, nullptr, 0, &length);
    if (status != napi_ok)
        check(env, status, "Failed to convert napi value into a string: a string is expected");
    std::string text(length, '\0');
    check(env, napi_get_value_string_utf8(env, value, text.data(), length + 1, &length),
          "Failed to convert napi value into a string");
    return text;
}

bool read_bool(napi_env env, napi_value value) {
    bool result = false;
    check(env, napi_get_value_bool(env, value, &result), "Failed to convert napi value into a boolean");
    return result;
}

// The value is read twice. The int64 read drops the fractional part (3.7 becomes 3). The double
// read only rejects NaN and the infinities. A non-number fails in the first read with
// NumberExpected.
int64_t read_int64(napi_env env, napi_value value) {
    int64_t result = 0;
    check(env, napi_get_value_int64(env, value, &result), "Failed to convert napi value into an integer");
    // Node-API reads NaN and the infinities as 0, which would pass for a real time.
    double number = 0;
    check(env, napi_get_value_double(env, value, &number), "Failed to convert napi value into an integer");
    if (!std::isfinite(number))
        throw JsError{"InvalidArg",
                      "Failed to convert napi value into an integer: a finite number is expected"};
    return result;
}

double read_double(napi_env env, napi_value value) {
    double result = 0;
    check(env, napi_get_value_double(env, value, &result), "Failed to convert napi value into a number");
    return result;
}

// Values above 65535 after the uint32 conversion fail with GenericFailure. For example, 70000
// gives "number 70000 is out of the range of u16".
uint16_t read_uint16(napi_env env, napi_value value) {
    uint32_t result = 0;
    check(env, napi_get_value_uint32(env, value, &result), "Failed to convert napi value into an integer");
    if (result > 65535)
        throw JsError{"GenericFailure", "number " + std::to_string(result) + " is out of the range of u16"};
    return static_cast<uint16_t>(result);
}

void require_buffer(napi_env env, napi_value value) {
    bool is_buffer = false;
    check(env, napi_is_buffer(env, value, &is_buffer), "Failed to read a buffer");
    if (!is_buffer)
        throw JsError{"InvalidArg", "Failed to convert napi value into a Buffer: a Buffer is expected"};
}

// A zero-length buffer returns an empty span instead of whatever data pointer Node-API gives with
// length 0.
std::span<const uint8_t> buffer_view(napi_env env, napi_value value) {
    require_buffer(env, value);
    void* data = nullptr;
    size_t length = 0;
    check(env, napi_get_buffer_info(env, value, &data, &length), "Failed to read a buffer");
    if (length == 0) return {};
    return {static_cast<const uint8_t*>(data), length};
}

std::vector<uint8_t> read_buffer(napi_env env, napi_value value) {
    std::span<const uint8_t> bytes = buffer_view(env, value);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The constructor throws when the scope cannot open, so the destructor runs only for a scope that
// opened. Handles made inside the scope are invalid once it closes.
HandleScope::HandleScope(napi_env env) : env_(env) {
    check(env, napi_open_handle_scope(env, &scope_), "Failed to open a handle scope");
}

HandleScope::~HandleScope() {
    napi_close_handle_scope(env_, scope_);
}

// The length is read once. Each element is fetched by index, so holes come back as undefined.
std::vector<napi_value> read_array(napi_env env, napi_value value) {
    bool is_array = false;
    check(env, napi_is_array(env, value, &is_array), "Failed to read an array");
    if (!is_array)
        throw JsError{"InvalidArg", "Failed to convert napi value into an array: an array is expected"};
    uint32_t length = 0;
    check(env, napi_get_array_length(env, value, &length), "Failed to read an array");
    std::vector<napi_value> items(length);
    for (uint32_t i = 0; i < length; ++i) {
        check(env, napi_get_element(env, value, i, &items[i]), "Failed to read an array element");
    }
    return items;
}

// Null and undefined throw with a message that names the property. Other primitives are boxed into
// objects, and a property whose value is undefined counts as absent.
std::optional<napi_value> get_property(napi_env env, napi_value object, const char* name) {
    napi_value result = nullptr;
    napi_value target = object;
    // Records given as primitives are read by ordinary property access, which boxes them.
    napi_valuetype type = type_of(env, object);
    if (type != napi_object && type != napi_function) {
        if (type == napi_undefined || type == napi_null) {
            throw JsError{"InvalidArg", std::string("Cannot read property `") + name + "` of " +
                                            (type == napi_null ? "null" : "undefined")};
        }
        check(env, napi_coerce_to_object(env, object, &target), "Failed to read a record");
    }
    check(env, napi_get_named_property(env, target, name, &result), "Failed to read a property");
    if (type_of(env, result) == napi_undefined) return std::nullopt;
    return result;
}

napi_value make_string(napi_env env, std::string_view text) {
    napi_value result = nullptr;
    check(env, napi_create_string_utf8(env, text.data(), text.size(), &result), "Failed to create a string");
    return result;
}

napi_value make_bool(napi_env env, bool value) {
    napi_value result = nullptr;
    check(env, napi_get_boolean(env, value, &result), "Failed to create a boolean");
    return result;
}

napi_value make_uint32(napi_env env, uint32_t value) {
    napi_value result = nullptr;
    check(env, napi_create_uint32(env, value, &result), "Failed to create a number");
    return result;
}

// The Buffer owns its own copy, so `bytes` may be freed once this returns.
napi_value make_buffer(napi_env env, std::span<const uint8_t> bytes) {
    napi_value result = nullptr;
    void* copy = nullptr;
    check(env, napi_create_buffer_copy(env, bytes.size(), bytes.data(), &copy, &result),
          "Failed to create a Buffer");
    return result;
}

}  // namespace vellox::binding
