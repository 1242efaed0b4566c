#pragma once
// The render pipeline: one compiled program, the converted render options and an optional
// font set in; the PDF bytes, the render's diagnostics and its page count out. It is the one
// caller that reaches every stage, and it fixes the order of their calls: style sheet, fonts,
// images, output options, template, markup, endnotes and footnotes, styling, page geometry,
// layout, band measurement, footnote layout and pagination, running bands, PDF output,
// appending.

#include <cstdint>
#include <optional>
#include <string_view>

#include "convert/convert.h"
#include "emit/emit.h"
#include "template/template.h"
#include "text/text.h"

namespace vellox::binding {

// Renders `program` once. `program` and `fonts` are only read and must outlive the call;
// `fonts` is the registry of a Fonts argument, or null to build one from `options.fonts`.
// Throws JsError: the encoded CompileError of the first step that fails (the template, the
// markup, the page geometry, a running band, options that cannot be combined), or the
// encoded AppendError of a failed append. Nothing of a failed render is returned.
convert::RenderResult run_pipeline(const tmpl::Program& program, convert::RenderOptions options,
                                   const text::FontRegistry* fonts);

// What PDF output is asked to do, from the render options. Takes the text fields out of
// `options`. Fails with a Render error naming both options when the file could not be what
// they ask: PDF/A forbids encryption, and device CMYK colour under its sRGB output intent.
error::Result<emit::EmitOptions> build_emit_options(convert::RenderOptions& options,
                                                    const text::FontRegistry& registry);

// The watermark of a render: an image watermark when `image` is given, otherwise a text
// watermark starting from the draft defaults in the face chosen for no family (the caller's
// first font, else the first built-in face), taking characters that face lacks from the
// registry's other faces; nothing without a `watermark` option or a face.
std::optional<emit::Watermark> build_watermark(const std::optional<convert::JsWatermark>& watermark,
                                               const text::FontRegistry& registry);

// "#rrggbb" or "rrggbb", each pair two hexadecimal digits or "+" and one digit, as packed
// RGBA with red in the lowest byte and alpha 255. Nothing for any other text.
std::optional<uint32_t> parse_watermark_color(std::string_view text);

}  // namespace vellox::binding
