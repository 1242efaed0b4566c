// Input records of a render call, read property by property in their fixed order.

#include <string>
#include <utility>

#include "convert/convert.h"
#include "lib/napi_call.h"

namespace vellox::binding::convert {
namespace {

// Runs `read`; a failure gets `suffix` (" on Record.property") appended to its reason.
template <class Read>
auto on(const char* suffix, Read&& read) -> decltype(read()) {
    // Catches only JsError; anything else passes through untouched. `throw;` rethrows the same
    // object, so the edited reason and the original status both reach the outer handler. Nested
    // reads stack suffixes inner first: a bad family inside the fonts list ends as "... on
    // JsFont.family on RenderOptions.fonts".
    try {
        return read();
    } catch (JsError& e) {
        e.reason += suffix;
        throw;
    }
}

// A record is read by property access, which fails on null (undefined is never read: it is
// an absent record).
void require_record(napi_env env, napi_value value) {
    // Any other type, numbers and strings included, passes this check, and what happens to them is
    // left to the property reads that follow.
    napi_valuetype type = type_of(env, value);
    if (type == napi_null || type == napi_undefined) {
        throw JsError{"InvalidArg",
                      std::string("Cannot read properties of ") + (type == napi_null ? "null" : "undefined")};
    }
}

// A missing property yields an empty optional without calling `read`. A failure in looking the
// property up or in reading it gets `suffix`.
template <class Read>
auto optional_field(napi_env env, napi_value record, const char* name, const char* suffix, Read&& read)
    -> std::optional<decltype(read(env, record))> {
    return on(suffix, [&]() -> std::optional<decltype(read(env, record))> {
        std::optional<napi_value> value = get_property(env, record, name);
        if (!value) return std::nullopt;
        return read(env, *value);
    });
}

// A missing required field is reported without the field's own suffix.
template <class Read>
auto required_field(napi_env env, napi_value record, const char* name, const char* suffix, Read&& read)
    -> decltype(read(env, record)) {
    // Lookup and read are wrapped separately, so the missing-field error thrown between them
    // escapes both and carries no suffix of its own. It still gets the suffixes of enclosing
    // readers, e.g. "Missing field `data` on RenderOptions.fonts" for a font without data.
    std::optional<napi_value> value = on(suffix, [&] { return get_property(env, record, name); });
    if (!value) throw JsError{"InvalidArg", std::string("Missing field `") + name + "`"};
    return on(suffix, [&] { return read(env, *value); });
}

// Converts the elements with `read` in array order. The first failing element throws, so no
// partial list is returned, and element errors carry no index.
template <class Read>
auto read_list(napi_env env, napi_value value, Read&& read) -> std::vector<decltype(read(env, value))> {
    std::vector<napi_value> items = read_array(env, value);
    std::vector<decltype(read(env, value))> result;
    result.reserve(items.size());
    for (napi_value item : items) result.push_back(read(env, item));
    return result;
}

// Fields are read in the order written here, which fixes the order any getters run in and which
// error is reported when several fields are bad. Weight and italic stay empty when absent;
// build_registry later fills in 400 and false.
JsFont read_font(napi_env env, napi_value value) {
    require_record(env, value);
    JsFont font;
    font.data = required_field(env, value, "data", " on JsFont.data", read_buffer);
    font.family = required_field(env, value, "family", " on JsFont.family", read_string);
    font.weight = optional_field(env, value, "weight", " on JsFont.weight", read_uint16);
    font.italic = optional_field(env, value, "italic", " on JsFont.italic", read_bool);
    return font;
}

// Both fields are required, so an image without a name or data fails the whole image list.
JsImage read_image(napi_env env, napi_value value) {
    require_record(env, value);
    JsImage image;
    image.name = required_field(env, value, "name", " on JsImage.name", read_string);
    image.data = required_field(env, value, "data", " on JsImage.data", read_buffer);
    return image;
}

// Every field is optional, so an empty object gives a DocMeta with nothing set.
DocMeta read_meta(napi_env env, napi_value value) {
    require_record(env, value);
    DocMeta meta;
    meta.title = optional_field(env, value, "title", " on DocMeta.title", read_string);
    meta.author = optional_field(env, value, "author", " on DocMeta.author", read_string);
    meta.subject = optional_field(env, value, "subject", " on DocMeta.subject", read_string);
    meta.keywords = optional_field(env, value, "keywords", " on DocMeta.keywords", read_string);
    meta.creation_date = optional_field(env, value, "creationDate", " on DocMeta.creationDate", read_int64);
    return meta;
}

// All six fields are optional and stored as read; no range check is made here on opacity or angle.
JsWatermark read_watermark(napi_env env, napi_value value) {
    require_record(env, value);
    JsWatermark mark;
    mark.text = optional_field(env, value, "text", " on JsWatermark.text", read_string);
    mark.color = optional_field(env, value, "color", " on JsWatermark.color", read_string);
    mark.image = optional_field(env, value, "image", " on JsWatermark.image", read_string);
    mark.opacity = optional_field(env, value, "opacity", " on JsWatermark.opacity", read_double);
    mark.angle = optional_field(env, value, "angle", " on JsWatermark.angle", read_double);
    mark.tiled = optional_field(env, value, "tiled", " on JsWatermark.tiled", read_bool);
    return mark;
}

// Only userPassword is required; each permission flag stays empty when absent.
JsEncryption read_encryption(napi_env env, napi_value value) {
    require_record(env, value);
    JsEncryption enc;
    enc.user_password =
        required_field(env, value, "userPassword", " on JsEncryption.userPassword", read_string);
    enc.owner_password =
        optional_field(env, value, "ownerPassword", " on JsEncryption.ownerPassword", read_string);
    enc.print = optional_field(env, value, "print", " on JsEncryption.print", read_bool);
    enc.modify = optional_field(env, value, "modify", " on JsEncryption.modify", read_bool);
    enc.copy = optional_field(env, value, "copy", " on JsEncryption.copy", read_bool);
    enc.annotate = optional_field(env, value, "annotate", " on JsEncryption.annotate", read_bool);
    enc.fill_forms = optional_field(env, value, "fillForms", " on JsEncryption.fillForms", read_bool);
    enc.accessibility =
        optional_field(env, value, "accessibility", " on JsEncryption.accessibility", read_bool);
    enc.assemble = optional_field(env, value, "assemble", " on JsEncryption.assemble", read_bool);
    enc.high_quality_print =
        optional_field(env, value, "highQualityPrint", " on JsEncryption.highQualityPrint", read_bool);
    return enc;
}

// Each wrapper fixes the element reader of read_list, so the list can be passed to optional_field
// as a plain `read(env, value)` function.
std::vector<JsFont> read_font_list(napi_env env, napi_value value) {
    return read_list(env, value, read_font);
}
std::vector<JsImage> read_image_list(napi_env env, napi_value value) {
    return read_list(env, value, read_image);
}
std::vector<std::vector<uint8_t>> read_buffer_list(napi_env env, napi_value value) {
    return read_list(env, value, read_buffer);
}

}  // namespace

// Reads the top-level options record in the fixed order below. The first failing field stops the
// whole read, with its property path appended as suffixes.
RenderOptions read_render_options(napi_env env, napi_value value) {
    require_record(env, value);
    RenderOptions options;
    // `data` is the one field that falls back to a value instead of staying optional: when absent
    // it becomes a default-constructed Json.
    options.data = optional_field(env, value, "data", " on RenderOptions.data", to_template_data).value_or(Json());
    options.css = optional_field(env, value, "css", " on RenderOptions.css", read_string);
    options.fonts = optional_field(env, value, "fonts", " on RenderOptions.fonts", read_font_list);
    options.images = optional_field(env, value, "images", " on RenderOptions.images", read_image_list);
    options.meta = optional_field(env, value, "meta", " on RenderOptions.meta", read_meta);
    options.watermark =
        optional_field(env, value, "watermark", " on RenderOptions.watermark", read_watermark);
    options.now = optional_field(env, value, "now", " on RenderOptions.now", read_int64);
    options.pdf_a = optional_field(env, value, "pdfA", " on RenderOptions.pdfA", read_bool);
    options.pdf_ua = optional_field(env, value, "pdfUa", " on RenderOptions.pdfUa", read_bool);
    options.lang = optional_field(env, value, "lang", " on RenderOptions.lang", read_string);
    options.cmyk = optional_field(env, value, "cmyk", " on RenderOptions.cmyk", read_bool);
    options.encryption =
        optional_field(env, value, "encryption", " on RenderOptions.encryption", read_encryption);
    options.append_pdfs =
        optional_field(env, value, "appendPdfs", " on RenderOptions.appendPdfs", read_buffer_list);
    return options;
}

// The same list reading as RenderOptions.fonts, but failures carry only the JsFont suffixes, since
// no RenderOptions suffix wraps this call.
std::vector<JsFont> read_fonts(napi_env env, napi_value value) {
    return read_font_list(env, value);
}

}  // namespace vellox::binding::convert
