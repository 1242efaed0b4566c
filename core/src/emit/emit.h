#pragma once
// PDF output: the finished pages in, the bytes of one PDF 1.7 file out. Embeds font subsets,
// images, link annotations and named destinations; on request tags the file, adds PDF/A
// metadata, draws a watermark under every page and encrypts the result.
//
// Lengths arrive in CSS pixels, y downwards; the file is written in points (0.75 pt per px)
// with y flipped against the page height.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "emit/pdf/writer.h"
#include "error/error.h"
#include "image/image.h"
#include "paginate/paginate.h"
#include "text/text.h"

namespace vellox::emit {

// The standard security handler's settings (AES-256, revision 6). Passwords are UTF-8, used
// as their bytes without normalisation, cut to their first 127 bytes as ISO 32000-2 7.6.4.3.3
// requires: at byte 127 exactly, even inside a character, because readers cut there too.
struct EncryptionOptions {
    std::string user_password;
    // Absent or empty: a fresh random owner password that nobody knows, so the permissions
    // bind everyone who opens the file with the user password.
    std::optional<std::string> owner_password;
    bool print = false;               // /P bit value 4
    bool modify = false;              // 8
    bool copy = false;                // 16
    bool annotate = false;            // 32
    bool fill_forms = false;          // 256
    // Accepted for compatibility only: ISO 32000-2 deprecates bit 10 (512) and says writers
    // shall always set it, so it is set whatever this says.
    bool accessibility = false;
    bool assemble = false;            // 1024
    bool high_quality_print = false;  // 2048
};

// A line of text drawn under every page, turned about the page centre.
struct TextWatermark {
    std::string text;
    text::FontFace face;  // shapes and draws the text
    // Where characters `face` lacks are looked up, as body text does; none: they draw as
    // the face's glyph 0.
    std::shared_ptr<const text::FontRegistry> fallback;
    float size = 64;      // CSS px
    uint32_t color = 0xFF808080;  // packed RGBA, red in the lowest byte; alpha unused
    float opacity = 0.25f;        // fill opacity, clamped to 0..1; not finite: 0.25
    float angle = 45;             // degrees, counter-clockwise; not finite: 45

    // "DRAFT" in grey at 64 px, 25 % opacity, 45 degrees, drawn with `face`.
    static TextWatermark draft(text::FontFace face);
};

// Reports, as body text does, that the watermark's text holds characters no face has: one
// NotdefGlyph diagnostic when any of them would be drawn as a face's missing glyph.
void report_missing_glyphs(const TextWatermark& mark, error::Diagnostics& diagnostics);

// What is drawn under every page: a line of text or an image.
struct Watermark {
    using Text = TextWatermark;
    // An image from the caller's images, centred once or tiled over the page, never rotated.
    struct Image {
        std::string name;  // resolver key
        float opacity = 1;  // clamped to 0..1; not finite: 1
        // Tiles start at the lower left corner; tiles too small to cover the page within a
        // fixed number of draws per page are scaled up until they do.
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
    bool pdf_ua = false;  // PDF/UA-1: structure tree, marked content, /Lang
};

// Refuses option combinations whose file could not be what it claims: `pdf_a` with
// `encryption`, or with `cmyk`. The error has code Render and names the two options. Callers
// check before rendering, so that nothing is written for a refused render.
error::Result<error::Unit> check_emit_options(const EmitOptions& options);

// The source of the random bytes encryption draws (keys, salts, IVs, file identifier). The
// caller supplies it so that tests get fixed bytes.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Fills all of `out`, or returns false when the source cannot deliver.
    virtual bool fill(std::span<uint8_t> out) = 0;
};

// The operating system's secure random source (through the crypto library's generator, which
// the system seeds). Stateless; shared by every caller.
RandomSource& system_random();

// Writes `pages` as one complete PDF file and returns its bytes, encrypted when
// `options.encryption` is set. Borrows everything for the call only; `random` is drawn from
// for encryption alone. Fails with code Render when the options are refused by
// `check_emit_options` or the random source fails.
error::Result<std::string> emit_pdf(const std::vector<paginate::Page>& pages, const EmitOptions& options,
                                    const image::ImageResolver& images, RandomSource& random);

// As `emit_pdf`, for a caller that is done with the pages: each page's fragments are
// released as soon as its content stream is written, so the pages and the finished file are
// never held in full at the same time. The file comes back in blocks (see `pdf::FileBytes`).
error::Result<pdf::FileBytes> emit_pdf_consuming(std::vector<paginate::Page> pages,
                                                 const EmitOptions& options,
                                                 const image::ImageResolver& images, RandomSource& random);

// Encrypts an existing unencrypted PDF file as `emit_pdf` would: AES-256, revision 6, the same
// passwords and permission bits. For files that were put together after writing (appended
// documents); strings and streams are re-encrypted by the PDF reader and editor, which may
// rewrite the file's layout. Fails with code Render when the file cannot be read or the
// random source fails.
error::Result<std::string> encrypt_pdf(std::string_view pdf, const EncryptionOptions& options, RandomSource& random);

// Writes `pages` as one complete, unencrypted PDF file and returns its bytes. Borrows
// everything for the call only; `images` is the resolver layout used, asked again for the
// bytes of every image shown. Never fails:
// images that do not resolve or decode paint nothing, fonts that cannot be subset are
// embedded whole, and caller strings and names are escaped. Encryption can fail and is asked
// for through `emit_pdf`; `options.encryption` set here, or options that
// `check_emit_options` refuses, are our bug and abort.
std::string emit_pdf_with_images(const std::vector<paginate::Page>& pages, const EmitOptions& options,
                                 const image::ImageResolver& images);

}  // namespace vellox::emit
