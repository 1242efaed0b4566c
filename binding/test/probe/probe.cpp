// A test-only addon that exposes the record readers, so the JavaScript tests can check every
// conversion rule (order, suffixes, statuses, copies) before the entries that use them exist.
// Each function returns the native record it read, described as JSON text.

#include <node_api.h>

#include "convert/convert.h"
#include "lib/classes.h"
#include "lib/entries.h"
#include "lib/napi_call.h"

namespace vellox::binding {
namespace {

using convert::Json;

// Writes each byte as two lowercase hex digits, high nibble first, so byte data reads as plain
// JSON text; for example, 58 gives digits[3] then digits[10], which is "3a", and an empty vector
// gives "".
std::string hex(const std::vector<uint8_t>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Turns an unset optional into JSON null and a set one into its value, so a test can tell an unset
// field apart from one set to false, 0 or "".
template <class T>
Json opt(const std::optional<T>& value) {
    return value ? Json(*value) : Json();
}

// Font bytes go out as hex, and weight and italic go out as null when the reader left them unset.
Json describe(const convert::JsFont& font) {
    return Json{{"data", hex(font.data)},
                {"family", font.family},
                {"weight", opt(font.weight)},
                {"italic", opt(font.italic)}};
}

// Grouped options (fonts, images, meta, watermark, encryption, appendPdfs) appear as keys only
// when the reader produced them. The single optional fields (css, now, pdfA, pdfUa, lang, cmyk)
// always appear and are null when unset. So a missing key and a null value carry different
// meanings to the tests.
Json describe(const convert::RenderOptions& o) {
    Json out = Json::object();
    out["data"] = o.data;
    out["css"] = opt(o.css);
    if (o.fonts) {
        out["fonts"] = Json::array();
        for (const auto& font : *o.fonts) out["fonts"].push_back(describe(font));
    }
    if (o.images) {
        out["images"] = Json::array();
        for (const auto& image : *o.images)
            out["images"].push_back(Json{{"name", image.name}, {"data", hex(image.data)}});
    }
    if (o.meta) {
        out["meta"] = Json{{"title", opt(o.meta->title)},
                           {"author", opt(o.meta->author)},
                           {"subject", opt(o.meta->subject)},
                           {"keywords", opt(o.meta->keywords)},
                           {"creationDate", opt(o.meta->creation_date)}};
    }
    if (o.watermark) {
        const auto& w = *o.watermark;
        out["watermark"] =
            Json{{"text", opt(w.text)},       {"color", opt(w.color)}, {"image", opt(w.image)},
                 {"opacity", opt(w.opacity)}, {"angle", opt(w.angle)}, {"tiled", opt(w.tiled)}};
    }
    out["now"] = opt(o.now);
    out["pdfA"] = opt(o.pdf_a);
    out["pdfUa"] = opt(o.pdf_ua);
    out["lang"] = opt(o.lang);
    out["cmyk"] = opt(o.cmyk);
    if (o.encryption) {
        const auto& e = *o.encryption;
        // userPassword is written without opt because the record holds it as a plain value, so it
        // appears whenever encryption is present.
        out["encryption"] = Json{{"userPassword", e.user_password},
                                 {"ownerPassword", opt(e.owner_password)},
                                 {"print", opt(e.print)},
                                 {"modify", opt(e.modify)},
                                 {"copy", opt(e.copy)},
                                 {"annotate", opt(e.annotate)},
                                 {"fillForms", opt(e.fill_forms)},
                                 {"accessibility", opt(e.accessibility)},
                                 {"assemble", opt(e.assemble)},
                                 {"highQualityPrint", opt(e.high_quality_print)}};
    }
    if (o.append_pdfs) {
        out["appendPdfs"] = Json::array();
        for (const auto& pdf : *o.append_pdfs) out["appendPdfs"].push_back(hex(pdf));
    }
    return out;
}

napi_value to_json_text(napi_env env, napi_callback_info info) {
    return guard(env, [&] {
        auto args = get_args<1>(env, info);
        Json value = convert::to_json(env, args.argv[0]);
        // Number kinds matter to the compile options: tag them so the tests can see them.
        return make_string(env, value.dump());
    });
}

// The chain takes the first test that matches, so unsigned is checked before integer and an
// unsigned value gets its own label instead of "signed". Anything that is not a number is reported
// as "other".
napi_value json_number_kind(napi_env env, napi_callback_info info) {
    return guard(env, [&] {
        auto args = get_args<1>(env, info);
        Json value = convert::to_json(env, args.argv[0]);
        const char* kind = value.is_number_unsigned()  ? "unsigned"
                           : value.is_number_integer() ? "signed"
                           : value.is_number_float()   ? "float"
                                                       : "other";
        return make_string(env, kind);
    });
}

// A null or undefined argument skips the reader and leaves default-constructed options, so the
// tests see the defaults. lenient is a method here, so its derived value is what gets reported.
napi_value read_compile_options(napi_env env, napi_callback_info info) {
    return guard(env, [&] {
        auto args = get_args<1>(env, info);
        convert::JsCompileOptions options;
        if (!is_nullish(env, args.argv[0]))
            options = convert::read_compile_options(convert::to_json(env, args.argv[0]));
        Json out{{"partials", options.partials},
                 {"lenient", options.lenient()},
                 {"includeMaxDepth", options.include_max_depth}};
        return make_string(env, out.dump());
    });
}

// Read errors are left to guard, so a bad argument reaches the test as whatever guard makes of the
// failure rather than as JSON text.
napi_value read_render_options(napi_env env, napi_callback_info info) {
    return guard(env, [&] {
        auto args = get_args<1>(env, info);
        return make_string(env, describe(convert::read_render_options(env, args.argv[0])).dump());
    });
}

// Faces are described in the order the reader returned them.
napi_value read_fonts(napi_env env, napi_callback_info info) {
    return guard(env, [&] {
        auto args = get_args<1>(env, info);
        Json out = Json::array();
        for (const auto& font : convert::read_fonts(env, args.argv[0])) out.push_back(describe(font));
        return make_string(env, out.dump());
    });
}

// Takes no arguments and writes one fixed result through the real writer: bytes "%PDF", two
// diagnostics in push order, one with span 3, 7, 99 and one with a default span, and page_count 2.
// This lets the tests check how a span and an empty span come out.
napi_value write_render_result(napi_env env, napi_callback_info info) {
    return guard(env, [&] {
        convert::RenderResult result;
        result.pdf = pdf::FileBytes(std::string("%PDF"));
        result.diagnostics.push(
            error::Diagnostic{"first", error::Span{3, 7, 99}, error::DiagnosticKind::NotdefGlyph});
        result.diagnostics.push(
            error::Diagnostic{"second", error::Span{}, error::DiagnosticKind::RegionOverflow});
        result.page_count = 2;
        (void)info;
        return convert::write_render_result(env, std::move(result));
    });
}

// What the `fonts` argument of a render resolves to: null when absent, else the registry's
// caller faces (family/weight/italic, in order) and how many built-in faces it has.
napi_value define_functions(napi_env env, napi_value exports);

// Returns the text "null" when the reader yields no registry. Otherwise it returns the caller's
// faces as family, weight and italic in registry order, plus only the count of built-in faces.
napi_value read_fonts_arg(napi_env env, napi_callback_info info) {
    return guard(env, [&] {
        auto args = get_args<1>(env, info);
        std::shared_ptr<const text::FontRegistry> registry = read_fonts_argument(env, args.argv[0]);
        if (!registry) return make_string(env, "null");
        Json user = Json::array();
        for (const auto& face : registry->user) {
            user.push_back(Json{{"family", face.family}, {"weight", face.weight}, {"italic", face.italic}});
        }
        return make_string(env, Json{{"user", user}, {"builtin", registry->builtin.size()}}.dump());
    });
}

// Registers the Fonts class with its static load first, then adds the plain functions to the same
// exports object, which it returns.
napi_value init(napi_env env, napi_value exports) {
    return guard(env, [&] {
        const napi_property_descriptor statics[] = {
            {"load", nullptr, load_fonts, nullptr, nullptr, nullptr, napi_static, nullptr},
        };
        check(env,
              napi_set_named_property(env, exports, "Fonts", define_class(env, ClassId::Fonts, statics, {})),
              "Failed to register `Fonts`");
        return define_functions(env, exports);
    });
}

// napi_default makes each function read-only, non-enumerable and non-configurable on exports.
napi_value define_functions(napi_env env, napi_value exports) {
    const napi_property_descriptor properties[] = {
        {"toJson", nullptr, to_json_text, nullptr, nullptr, nullptr, napi_default, nullptr},
        {"jsonNumberKind", nullptr, json_number_kind, nullptr, nullptr, nullptr, napi_default, nullptr},
        {"readCompileOptions", nullptr, read_compile_options, nullptr, nullptr, nullptr, napi_default,
         nullptr},
        {"readRenderOptions", nullptr, read_render_options, nullptr, nullptr, nullptr, napi_default, nullptr},
        {"readFonts", nullptr, read_fonts, nullptr, nullptr, nullptr, napi_default, nullptr},
        {"writeRenderResult", nullptr, write_render_result, nullptr, nullptr, nullptr, napi_default, nullptr},
        {"readFontsArgument", nullptr, read_fonts_arg, nullptr, nullptr, nullptr, napi_default, nullptr},
    };
    napi_define_properties(env, exports, std::size(properties), properties);
    return exports;
}

}  // namespace
}  // namespace vellox::binding

extern "C" {
// Tells Node which Node-API version the addon was built for.
NAPI_MODULE_EXPORT int32_t node_api_module_get_api_version_v1() {
    return NAPI_VERSION;
}
// Node's entry point for loading the addon; it hands over the exports object that init fills.
NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
    return vellox::binding::init(env, exports);
}
}
