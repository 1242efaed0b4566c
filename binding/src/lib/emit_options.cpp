// The render options that PDF output reads: metadata, language, encryption, the watermark and
// the conformance flags.

#include <memory>
#include <string>
#include <utility>

#include "lib/pipeline.h"

namespace vellox::binding {
namespace {

std::optional<uint8_t> hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

// A colour channel: two hexadecimal digits, or "+" and one digit (a signed-looking number
// that hexadecimal readers accept).
std::optional<uint8_t> read_channel(char first, char second) {
    if (first == '+') return hex_digit(second);
    std::optional<uint8_t> high = hex_digit(first);
    std::optional<uint8_t> low = hex_digit(second);
    if (!high || !low) return std::nullopt;
    return static_cast<uint8_t>(*high * 16 + *low);
}

emit::EncryptionOptions encryption_options(convert::JsEncryption&& js) {
    emit::EncryptionOptions options;
    options.user_password = std::move(js.user_password);
    options.owner_password = std::move(js.owner_password);
    options.print = js.print.value_or(true);
    options.modify = js.modify.value_or(true);
    options.copy = js.copy.value_or(true);
    options.annotate = js.annotate.value_or(true);
    options.fill_forms = js.fill_forms.value_or(true);
    options.accessibility = js.accessibility.value_or(true);
    options.assemble = js.assemble.value_or(true);
    options.high_quality_print = js.high_quality_print.value_or(true);
    return options;
}

emit::TextWatermark text_watermark(const convert::JsWatermark& js, const text::FontFace& face) {
    emit::TextWatermark mark = emit::TextWatermark::draft(face);
    if (js.text) mark.text = *js.text;
    if (js.color && !js.color->empty()) {
        if (std::optional<uint32_t> color = parse_watermark_color(*js.color)) mark.color = *color;
    }
    if (js.opacity) mark.opacity = static_cast<float>(*js.opacity);
    if (js.angle) mark.angle = static_cast<float>(*js.angle);
    return mark;
}

}  // namespace

std::optional<uint32_t> parse_watermark_color(std::string_view text) {
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 6) return std::nullopt;
    std::optional<uint8_t> red = read_channel(text[0], text[1]);
    std::optional<uint8_t> green = read_channel(text[2], text[3]);
    std::optional<uint8_t> blue = read_channel(text[4], text[5]);
    if (!red || !green || !blue) return std::nullopt;
    return uint32_t{*red} | uint32_t{*green} << 8 | uint32_t{*blue} << 16 | uint32_t{0xFF} << 24;
}

std::optional<emit::Watermark> build_watermark(const std::optional<convert::JsWatermark>& watermark,
                                               const text::FontRegistry& registry) {
    if (!watermark) return std::nullopt;
    if (watermark->image) {
        emit::Watermark::Image image;
        image.name = *watermark->image;
        image.opacity = watermark->opacity ? static_cast<float>(*watermark->opacity) : 1.0f;
        image.tiled = watermark->tiled.value_or(false);
        return emit::Watermark{std::move(image)};
    }
    const text::FontFace* face = registry.select({}, 400, false);
    if (!face) return std::nullopt;
    emit::TextWatermark mark = text_watermark(*watermark, *face);
    // Characters the face lacks (Hebrew, Arabic in the default face) come from the faces body
    // text would take them from, not as the face's missing-glyph box. A copy shares its faces.
    mark.fallback = std::make_shared<const text::FontRegistry>(registry);
    return emit::Watermark{std::move(mark)};
}

error::Result<emit::EmitOptions> build_emit_options(convert::RenderOptions& options,
                                                    const text::FontRegistry& registry) {
    const bool pdf_a = options.pdf_a.value_or(false);
    if (pdf_a && options.encryption) {
        return error::render_error(
            "the options pdfA and encryption cannot be combined: PDF/A forbids encryption");
    }
    if (pdf_a && options.cmyk.value_or(false)) {
        return error::render_error(
            "the options pdfA and cmyk cannot be combined: PDF/A output is sRGB, not device CMYK");
    }
    // Appending replaces the catalog and takes in pages that are neither tagged nor checked for
    // PDF/A, so the merged file could not be what these options claim. An empty list appends
    // nothing and keeps the claims.
    const bool appending = options.append_pdfs && !options.append_pdfs->empty();
    if (pdf_a && appending) {
        return error::render_error(
            "the options pdfA and appendPdfs cannot be combined: appended pages would break PDF/A "
            "conformance");
    }
    if (options.pdf_ua.value_or(false) && appending) {
        return error::render_error(
            "the options pdfUa and appendPdfs cannot be combined: appended pages would break PDF/UA "
            "tagging");
    }
    emit::EmitOptions emit;
    if (options.meta) {
        convert::DocMeta& meta = *options.meta;
        emit.creation_date = meta.creation_date;
        emit.title = std::move(meta.title);
        emit.author = std::move(meta.author);
        emit.subject = std::move(meta.subject);
        emit.keywords = std::move(meta.keywords);
    }
    emit.lang = std::move(options.lang);
    if (options.encryption) emit.encryption = encryption_options(std::move(*options.encryption));
    emit.watermark = build_watermark(options.watermark, registry);
    emit.cmyk = options.cmyk.value_or(false);
    emit.pdf_a = pdf_a;
    emit.pdf_ua = options.pdf_ua.value_or(false);
    return emit;
}

}  // namespace vellox::binding
