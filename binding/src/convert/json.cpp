// JavaScript values -> generic JSON values, for template data and compile options.

#include <cmath>
#include <string>

#include "convert/convert.h"
#include "lib/napi_call.h"

namespace vellox::binding::convert {
namespace {

JsError no_json_form(std::string_view what) {
    return JsError{"InvalidArg",
                   "Failed to convert napi value into JSON: " + std::string(what) + " has no JSON form"};
}

Json convert_number(double number) {
    if (!std::isfinite(number)) throw no_json_form("a non-finite number");
    if (std::trunc(number) == number) {
        if (number >= 0 && number <= 4294967295.0) return Json(static_cast<uint64_t>(number));
        if (number >= -2147483648.0 && number < 0) return Json(static_cast<int64_t>(number));
    }
    return Json(number);
}

Json convert_value(napi_env env, napi_value value, size_t depth);

Json convert_array(napi_env env, napi_value array, size_t depth) {
    uint32_t length = 0;
    check(env, napi_get_array_length(env, array, &length), "Failed to read an array");
    Json result = Json::array();
    for (uint32_t i = 0; i < length; ++i) {
        HandleScope scope(env);
        napi_value item = nullptr;
        check(env, napi_get_element(env, array, i, &item), "Failed to read an array element");
        if (type_of(env, item) == napi_undefined) throw no_json_form("undefined as an array element");
        result.push_back(convert_value(env, item, depth));
    }
    return result;
}

Json convert_object(napi_env env, napi_value object, size_t depth) {
    napi_value keys = nullptr;
    check(
        env,
        napi_get_all_property_names(env, object, napi_key_own_only,
                                    static_cast<napi_key_filter>(napi_key_enumerable | napi_key_skip_symbols),
                                    napi_key_numbers_to_strings, &keys),
        "Failed to read the properties of an object");
    uint32_t count = 0;
    check(env, napi_get_array_length(env, keys, &count), "Failed to read the properties of an object");
    Json result = Json::object();
    for (uint32_t i = 0; i < count; ++i) {
        HandleScope scope(env);
        napi_value key = nullptr;
        napi_value member = nullptr;
        check(env, napi_get_element(env, keys, i, &key), "Failed to read a property name");
        check(env, napi_get_property(env, object, key, &member), "Failed to read a property");
        if (type_of(env, member) == napi_undefined) continue;
        result[read_string(env, key)] = convert_value(env, member, depth);
    }
    return result;
}

Json convert_value(napi_env env, napi_value value, size_t depth) {
    switch (type_of(env, value)) {
        case napi_null:
            return nullptr;
        case napi_boolean:
            return read_bool(env, value);
        case napi_number:
            return convert_number(read_double(env, value));
        case napi_string:
            return read_string(env, value);
        case napi_object: {
            if (depth >= max_json_depth) {
                throw no_json_form("a value nested deeper than " + std::to_string(max_json_depth) +
                                   " levels, or cyclic,");
            }
            bool is_array = false;
            check(env, napi_is_array(env, value, &is_array), "Failed to read an object");
            return is_array ? convert_array(env, value, depth + 1) : convert_object(env, value, depth + 1);
        }
        case napi_undefined:
            throw no_json_form("undefined");
        case napi_function:
            throw no_json_form("a function");
        case napi_symbol:
            throw no_json_form("a symbol");
        case napi_bigint:
            throw no_json_form("a BigInt");
        case napi_external:
            throw no_json_form("an external value");
    }
    throw no_json_form("a value of unknown type");
}

}  // namespace

Json to_json(napi_env env, napi_value value) {
    return convert_value(env, value, 0);
}

}  // namespace vellox::binding::convert
