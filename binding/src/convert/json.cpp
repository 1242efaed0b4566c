// JavaScript values -> generic JSON values, for template data and compile options. A typed
// array is read straight from its memory in one pass; for template data its bytes are copied
// whole into one binary value that the template engine reads as a list of numbers, since a
// JSON node per element would cost more than the engine's list itself.

#include <cmath>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "convert/convert.h"
#include "lib/napi_call.h"
#include "template/engine/jinja.h"

namespace vellox::binding::convert {
namespace {

// How a typed array converts: as the list of its element values (its JSON form), or packed.
enum class TypedArrays : uint8_t { AsLists, Packed };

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

// One conversion: the property name "toJSON", made once, and how typed arrays convert.
struct Reader {
    napi_env env;
    TypedArrays mode;
    napi_value to_json_name;
};

// The key that JSON.stringify hands to toJSON: a member's name, an element's index as text, or
// the empty text for the value itself.
struct Key {
    napi_value name = nullptr;
    std::optional<uint32_t> index;
};

napi_value key_text(napi_env env, const Key& key) {
    if (key.name) return key.name;
    std::string text = key.index ? std::to_string(*key.index) : std::string();
    napi_value result = nullptr;
    check(env, napi_create_string_utf8(env, text.data(), text.size(), &result),
          "Failed to make a property key");
    return result;
}

bool is_typed_array(napi_env env, napi_value value) {
    bool result = false;
    check(env, napi_is_typedarray(env, value, &result), "Failed to read an object");
    return result;
}

// A value with its type, read once.
struct Form {
    napi_value value;
    napi_valuetype type;
};

// What JSON.stringify would write in the value's place: an object's `toJSON(key)` when it has
// one (a Date gives its ISO text), else the value itself. The result is taken as it is, never
// asked for its own toJSON, so a chain of them ends. A typed array keeps its direct reading
// (a Buffer's toJSON would make it a record). A toJSON that throws leaves its exception
// pending, which propagates.
Form json_form(const Reader& r, napi_value value, const Key& key) {
    const napi_valuetype type = type_of(r.env, value);
    if (type != napi_object || is_typed_array(r.env, value)) return {value, type};
    napi_value method = nullptr;
    check(r.env, napi_get_property(r.env, value, r.to_json_name, &method), "Failed to read a property");
    if (type_of(r.env, method) != napi_function) return {value, type};
    napi_value argument = key_text(r.env, key);
    napi_value result = nullptr;
    check(r.env, napi_call_function(r.env, value, method, 1, &argument, &result), "Failed to call toJSON");
    return {result, type_of(r.env, result)};
}

Json convert_value(const Reader& r, Form form, size_t depth);

Json convert_array(const Reader& r, napi_value array, size_t depth) {
    uint32_t length = 0;
    check(r.env, napi_get_array_length(r.env, array, &length), "Failed to read an array");
    Json result = Json::array();
    for (uint32_t i = 0; i < length; ++i) {
        HandleScope scope(r.env);
        napi_value item = nullptr;
        check(r.env, napi_get_element(r.env, array, i, &item), "Failed to read an array element");
        const Form form = json_form(r, item, Key{nullptr, i});
        if (form.type == napi_undefined) throw no_json_form("undefined as an array element");
        result.push_back(convert_value(r, form, depth));
    }
    return result;
}

// Appends without the key search of `operator[]`, which would make an object of n keys cost
// n^2: the names that Node-API lists for one object are distinct already.
void append_member(Json& object, std::string key, Json member) {
    object.get_ref<Json::object_t&>().emplace_back(std::move(key), std::move(member));
}

// A typed array (a Buffer too) becomes the list of its element values: an element costs a
// number, not a property lookup and a key.
template <class Element>
Json list_elements(const Element* elements, size_t length) {
    Json list = Json::array();
    auto& items = list.get_ref<Json::array_t&>();
    items.reserve(length);
    for (size_t i = 0; i < length; ++i) items.push_back(convert_number(static_cast<double>(elements[i])));
    return list;
}

// The same list, packed: its bytes copied in one piece. The engine gives each element the kind
// that convert_number would; only the non-finite floats, which have no JSON form, are caught here.
template <class Element>
Json pack_elements(const Element* elements, size_t length, jinja::PackedElement type) {
    if constexpr (std::is_floating_point_v<Element>)
        for (size_t i = 0; i < length; ++i)
            if (!std::isfinite(elements[i])) throw no_json_form("a non-finite number");
    const auto* bytes = reinterpret_cast<const uint8_t*>(elements);
    return Json::binary(std::vector<uint8_t>(bytes, bytes + length * sizeof(Element)),
                        static_cast<uint8_t>(type));
}

template <class Element>
Json convert_elements(TypedArrays mode, const void* data, size_t length, jinja::PackedElement type) {
    const auto* elements = static_cast<const Element*>(data);
    if (mode == TypedArrays::Packed) return pack_elements(elements, length, type);
    return list_elements(elements, length);
}

// Nothing for an element type without a direct reading (newer ones): those take the path of
// any other object.
std::optional<Json> convert_typed_array(const Reader& r, napi_value array) {
    const napi_env env = r.env;
    const TypedArrays mode = r.mode;
    napi_typedarray_type type = napi_uint8_array;
    size_t length = 0;
    void* data = nullptr;
    check(env, napi_get_typedarray_info(env, array, &type, &length, &data, nullptr, nullptr),
          "Failed to read a typed array");
    using jinja::PackedElement;
    switch (type) {
        case napi_int8_array:
            return convert_elements<int8_t>(mode, data, length, PackedElement::Int8);
        case napi_uint8_array:
        case napi_uint8_clamped_array:
            return convert_elements<uint8_t>(mode, data, length, PackedElement::Uint8);
        case napi_int16_array:
            return convert_elements<int16_t>(mode, data, length, PackedElement::Int16);
        case napi_uint16_array:
            return convert_elements<uint16_t>(mode, data, length, PackedElement::Uint16);
        case napi_int32_array:
            return convert_elements<int32_t>(mode, data, length, PackedElement::Int32);
        case napi_uint32_array:
            return convert_elements<uint32_t>(mode, data, length, PackedElement::Uint32);
        case napi_float32_array:
            return convert_elements<float>(mode, data, length, PackedElement::Float32);
        case napi_float64_array:
            return convert_elements<double>(mode, data, length, PackedElement::Float64);
        case napi_bigint64_array:
        case napi_biguint64_array:
            if (length > 0) throw no_json_form("a BigInt");
            return Json::array();
        default:
            return std::nullopt;
    }
}

Json convert_object(const Reader& r, napi_value object, size_t depth) {
    const napi_env env = r.env;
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
        const Form form = json_form(r, member, Key{key, std::nullopt});
        if (form.type == napi_undefined) continue;
        std::string name = read_string(env, key);
        append_member(result, std::move(name), convert_value(r, form, depth));
    }
    return result;
}

// `form` is already the value's JSON form (json_form).
Json convert_value(const Reader& r, Form form, size_t depth) {
    const napi_env env = r.env;
    const napi_value value = form.value;
    switch (form.type) {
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
            if (is_array) return convert_array(r, value, depth + 1);
            if (is_typed_array(env, value))
                if (std::optional<Json> elements = convert_typed_array(r, value)) return *std::move(elements);
            return convert_object(r, value, depth + 1);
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

Json convert_root(napi_env env, TypedArrays mode, napi_value value) {
    Reader r{env, mode, nullptr};
    check(env, napi_create_string_utf8(env, "toJSON", NAPI_AUTO_LENGTH, &r.to_json_name),
          "Failed to make a property key");
    return convert_value(r, json_form(r, value, Key{}), 0);
}

}  // namespace

Json to_json(napi_env env, napi_value value) {
    return convert_root(env, TypedArrays::AsLists, value);
}

Json to_template_data(napi_env env, napi_value value) {
    return convert_root(env, TypedArrays::Packed, value);
}

}  // namespace vellox::binding::convert
