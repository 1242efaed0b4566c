// JavaScript values -> generic JSON values, for template data and compile options.

#include <cmath>
#include <optional>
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

// Appends without the key search of `operator[]`, which would make an object of n keys cost
// n^2: the names that Node-API lists for one object are distinct already.
void append_member(Json& object, std::string key, Json member) {
    object.get_ref<Json::object_t&>().emplace_back(std::move(key), std::move(member));
}

// A typed array (a Buffer too) becomes the list of its element values, read straight from its
// memory in one pass: an element costs a number, not a property lookup and a key.
template <class Element>
void append_elements(Json& list, const void* data, size_t length) {
    auto& items = list.get_ref<Json::array_t&>();
    items.reserve(length);
    const auto* elements = static_cast<const Element*>(data);
    for (size_t i = 0; i < length; ++i) items.push_back(convert_number(static_cast<double>(elements[i])));
}

// Nothing for an element type without a direct reading (newer ones): those take the path of
// any other object.
std::optional<Json> convert_typed_array(napi_env env, napi_value array) {
    napi_typedarray_type type = napi_uint8_array;
    size_t length = 0;
    void* data = nullptr;
    check(env, napi_get_typedarray_info(env, array, &type, &length, &data, nullptr, nullptr),
          "Failed to read a typed array");
    Json result = Json::array();
    switch (type) {
        case napi_int8_array: append_elements<int8_t>(result, data, length); break;
        case napi_uint8_array:
        case napi_uint8_clamped_array: append_elements<uint8_t>(result, data, length); break;
        case napi_int16_array: append_elements<int16_t>(result, data, length); break;
        case napi_uint16_array: append_elements<uint16_t>(result, data, length); break;
        case napi_int32_array: append_elements<int32_t>(result, data, length); break;
        case napi_uint32_array: append_elements<uint32_t>(result, data, length); break;
        case napi_float32_array: append_elements<float>(result, data, length); break;
        case napi_float64_array: append_elements<double>(result, data, length); break;
        case napi_bigint64_array:
        case napi_biguint64_array:
            if (length > 0) throw no_json_form("a BigInt");
            break;
        default:
            return std::nullopt;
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
    result.get_ref<Json::object_t&>().reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        HandleScope scope(env);
        napi_value key = nullptr;
        napi_value member = nullptr;
        check(env, napi_get_element(env, keys, i, &key), "Failed to read a property name");
        check(env, napi_get_property(env, object, key, &member), "Failed to read a property");
        if (type_of(env, member) == napi_undefined) continue;
        std::string name = read_string(env, key);
        append_member(result, std::move(name), convert_value(env, member, depth));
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
            if (is_array) return convert_array(env, value, depth + 1);
            bool is_typed_array = false;
            check(env, napi_is_typedarray(env, value, &is_typed_array), "Failed to read an object");
            if (is_typed_array)
                if (std::optional<Json> elements = convert_typed_array(env, value)) return *std::move(elements);
            return convert_object(env, value, depth + 1);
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
