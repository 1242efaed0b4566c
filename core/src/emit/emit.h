#pragma once
// PDF output: the finished pages in, the bytes of one PDF 1.7 file out. Embeds font subsets,
// images, link annotations and named destinations; on request tags the file, adds PDF/A
// metadata, draws a watermark under every page and encrypts the result.
//
// Lengths arrive in CSS pixels, y downwards; the file is written in points (0.75 pt per px)
// with y flipped against the page height.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "error/error.h"
#include "image/image.h"
#include "paginate/paginate.h"
#include "text/text.h"

namespace vellox::emit {

// The standard security handler's settings (AES-256, revision 6). Passwords are used as
// their UTF-8 bytes exactly as received.
struct EncryptionOptions {
    std::string user_password;
    std::optional<std::string> owner_password;  // absent: the user password serves as owner
    bool print = false;               // /P bit value 4
    bool modify = false;              // 8
    bool copy = false;                // 16
    bool annotate = false;            // 32
    bool fill_forms = false;          // 256
    bool accessibility = false;       // 512
    bool assemble = false;            // 1024
    bool high_quality_print = false;  // 2048
};

// A line of text drawn under every page, turned about the page centre.
struct TextWatermark {
    std::string text;
    text::FontFace face;  // shapes and draws the text
    float size = 64;      // CSS px
    uint32_t color = 0xFF808080;  // packed RGBA, red in the lowest byte; alpha unused
    float opacity = 0.25f;        // the fill opacity of the watermark's graphics state
    float angle = 45;             // degrees, counter-clockwise

    // "DRAFT" in grey at 64 px, 25 % opacity, 45 degrees, drawn with `face`.
    static TextWatermark draft(text::FontFace face);
};

// What is drawn under every page: a line of text or an image.
struct Watermark {
    using Text = TextWatermark;
    // An image from the caller's images, centred once or tiled over the page, never rotated.
    struct Image {
        std::string name;  // resolver key
        float opacity = 1;
        bool tiled = false;
    };
    std::variant<Text, Image> value;
};

struct EmitOptions {
    std::optional<int64_t> creation_date;  // Unix seconds, UTC; absent: 2000-01-01T00:00:00Z
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::optional<std::string> subject;
    std::optional<std::string> keywords;
    std::optional<std::string> lang;  // catalog /Lang in PDF/UA mode; absent: "en-US"
    std::optional<EncryptionOptions> encryption;
    std::optional<Watermark> watermark;
    bool cmyk = false;    // fill colours as DeviceCMYK instead of DeviceRGB
    bool pdf_a = false;   // PDF/A-2B: output intent, XMP metadata, file identifier
    bool pdf_ua = false;  // PDF/UA-1: structure tree, marked content, ToUnicode maps, /Lang
};

// Refuses option combinations whose file could not be what it claims: `pdf_a` with
// `encryption`, or with `cmyk`. The error has code Render and names the two options. Callers
// check before rendering, so that nothing is written for a refused render.
error::Result<error::Unit> check_emit_options(const EmitOptions& options);

// Writes `pages` as one complete PDF file and returns its bytes. Borrows everything for the call only; `images` is
// the resolver layout used, asked again for the bytes of every image shown. Never fails:
// images that do not resolve or decode paint nothing, fonts that cannot be subset are
// embedded whole, and caller strings and names are escaped. Options must pass
// `check_emit_options`; a refused combination here is the caller's bug and aborts.
std::string emit_pdf_with_images(const std::vector<paginate::Page>& pages, const EmitOptions& options,
                                 const image::ImageResolver& images);

}  // namespace vellox::emit
