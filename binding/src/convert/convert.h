#pragma once
// JavaScript values <-> the native records of the addon's surface. Input records are read
// property by property in a fixed order; an absent property (undefined or missing) stays
// absent, any other value (null included) must have the property's kind. The first failure
// ends the reading and comes back as a JsError whose reason carries " on Record.property" for
// every record level it passed through. Byte buffers are copied when read, because a later
// property getter may run JavaScript that detaches the buffer.

#include <node_api.h>

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "emit/pdf/writer.h"
#include "error/error.h"
#include "text/text.h"

namespace vellox::binding::convert {

// Generic JSON values keep the key order of the JavaScript objects they came from.
using Json = nlohmann::ordered_json;

// A cycle, or nesting deeper than this, has no JSON form: recursion stays far from the
// bottom of the host thread's stack, and a cyclic value fails instead of looping.
inline constexpr size_t max_json_depth = 1000;

// Objects (own enumerable string keys, in property order; undefined members left out), arrays,
// strings, booleans and null convert as they are; a typed array or Buffer becomes the array of
// its element values. Any other object with a `toJSON` method stands for what that returns, as
// in JSON.stringify (a Date becomes its ISO text); an exception it throws propagates. A finite
// number becomes an unsigned integer when whole and within 0..4294967295, a signed integer when
// whole and within -2147483648..-1, and a float otherwise. A function, symbol, BigInt,
// external, non-finite number, undefined array element, or nesting beyond max_json_depth
// throws JsError with status InvalidArg.
Json to_json(napi_env env, napi_value value);

// As to_json, except that a typed array or Buffer becomes one binary value holding a copy of its
// bytes, tagged with its jinja::PackedElement type, which the template engine reads as the same
// list of numbers (an empty BigInt array stays an empty array). For the data of a render.
Json to_template_data(napi_env env, napi_value value);

// The options of `compile`. A value of the wrong shape, or with any wrongly typed member, reads
// as the defaults (no partials, strict, depth 0) without an error.
struct JsCompileOptions {
    std::map<std::string, std::string> partials;  // partial name -> template source
    std::optional<std::string> missing_policy;    // "lenient" or "empty" select lenient
    uint32_t include_max_depth = 0;               // 0: the compiler's default
    bool lenient() const { return missing_policy == "lenient" || missing_policy == "empty"; }
};

JsCompileOptions read_compile_options(const Json& value);

struct JsFont {
    std::vector<uint8_t> data;  // the font file
    std::string family;         // the family it is registered under
    std::optional<uint16_t> weight;
    std::optional<bool> italic;
};

struct JsImage {
    std::string name;  // the key that img sources, background images and watermarks use
    std::vector<uint8_t> data;
};

struct DocMeta {
    std::optional<std::string> title, author, subject, keywords;
    std::optional<int64_t> creation_date;  // Unix time, seconds
};

struct JsWatermark {
    std::optional<std::string> text, color, image;
    std::optional<double> opacity, angle;  // angle in degrees
    std::optional<bool> tiled;
};

struct JsEncryption {
    std::string user_password;
    std::optional<std::string> owner_password;
    // Each permission is granted when absent.
    std::optional<bool> print, modify, copy, annotate, fill_forms, accessibility, assemble,
        high_quality_print;
};

struct RenderOptions {
    Json data;  // null when absent; read by to_template_data
    std::optional<std::string> css;
    std::optional<std::vector<JsFont>> fonts;
    std::optional<std::vector<JsImage>> images;
    std::optional<DocMeta> meta;
    std::optional<JsWatermark> watermark;
    std::optional<int64_t> now;  // seconds since the epoch, for the template clock
    std::optional<bool> pdf_a, pdf_ua;
    std::optional<std::string> lang;
    std::optional<bool> cmyk;
    std::optional<JsEncryption> encryption;
    std::optional<std::vector<std::vector<uint8_t>>> append_pdfs;
};

// Reads `value` (any JavaScript value; primitives are read through property access and so
// have none of the properties) as RenderOptions. Throws JsError or PendingException.
RenderOptions read_render_options(napi_env env, napi_value value);

// Reads the argument of `Fonts.load`: an array of JsFont, with no record suffix of its own.
std::vector<JsFont> read_fonts(napi_env env, napi_value value);

// The built-in faces plus the caller's fonts, in array order. A font whose data is no usable
// font is left out without a report. Never fails.
text::FontRegistry build_registry(std::vector<JsFont> fonts);

struct RenderResult {
    pdf::FileBytes pdf;  // the file's bytes
    error::Diagnostics diagnostics;
    uint32_t page_count = 0;  // pages the render produced, appended pages not counted
};

// A new object { pdf: Buffer, diagnostics: [{ code, message, line, col }], pageCount },
// consuming `result`. The Buffer is one allocation of the file's size, the host's own, into
// which the file's blocks are moved one by one, each freed once copied: a Buffer over our own
// memory would be freed only by a finalizer that the host defers to its event loop, so a
// synchronous loop of renders would pile up their files.
napi_value write_render_result(napi_env env, RenderResult result);

}  // namespace vellox::binding::convert
