// The watermark: a line of text turned about the page centre, or an image centred or tiled,
// drawn under every page's content with its own opacity.

#include "error/check.h"
#include "emit/hooks.h"

namespace vellox::emit {

TextWatermark TextWatermark::draft(text::FontFace face) {
    TextWatermark w;
    w.text = "DRAFT";
    w.face = std::move(face);
    return w;
}

void register_watermark(const Watermark& watermark, FontStore& fonts, ImageStore& images,
                        const image::ImageResolver& resolver) {
    if (const auto* text = std::get_if<Watermark::Text>(&watermark.value)) {
        const size_t index = fonts.face_index(text->face);
        fonts.add_shaped(index, text->text, text->face.shape(text->text));
    } else if (const auto* image = std::get_if<Watermark::Image>(&watermark.value)) {
        images.record(image->name, resolver);
    }
}

float watermark_opacity(const Watermark& watermark) {
    return std::visit([](const auto& w) { return w.opacity; }, watermark.value);
}

// TODO: draw the text or image watermark; until then only its artifact wrapper and graphics
// state are written (test: emit_watermark_test).
void draw_watermark(pdf::Content& content, const Watermark& watermark, const FontStore& fonts,
                    const ImageStore& images, const WatermarkPage& page) {
    (void)watermark;
    (void)fonts;
    (void)images;
    if (page.pdf_ua) begin_artifact(content);
    content.op("q");
    if (!page.pdf_a) content.name("GSwm").op("gs");
    content.op("Q");
    if (page.pdf_ua) content.op("EMC");
}

}  // namespace vellox::emit
