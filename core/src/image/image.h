#pragma once
// Images reach the system only as named byte buffers. Layout sizes them with `probe`; PDF
// output embeds them after `decode`. PNG and JPEG are understood; anything else is not an image.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellox::image {

struct RasterImage;

// Supplies the bytes of an image by name (an img src, a background-image url, a watermark
// image). The bytes belong to the resolver and stay valid as long as it does.
class ImageResolver {
public:
    virtual ~ImageResolver() = default;
    virtual std::optional<std::span<const uint8_t>> resolve(std::string_view name) const = 0;
    // The image of `name` decoded (see `decode`); nothing when the name resolves to nothing or
    // its bytes do not decode. This one decodes on every call; CachingResolver remembers.
    virtual std::shared_ptr<const RasterImage> decoded(std::string_view name) const;
};

// Knows no images: for layout passes that must not look at images and renders without any.
class NoImages final : public ImageResolver {
public:
    std::optional<std::span<const uint8_t>> resolve(std::string_view) const override { return std::nullopt; }
};

// The largest image drawn, in pixels (about 16384 x 16384): room for photographs and page
// scans at print resolution, while a few bytes claiming more are refused before any decoding.
inline constexpr uint64_t max_image_pixels = uint64_t{1} << 28;

struct ImageInfo {
    uint32_t width = 0;   // pixels
    uint32_t height = 0;  // pixels
    bool has_alpha = false;
    bool cmyk = false;  // a four-component JPEG
    bool operator==(const ImageInfo&) const = default;
};

enum class ImageColor : uint8_t { Gray = 0, Rgb = 1, Cmyk = 2 };

struct RasterImage {
    // One 8-bit alpha value per pixel, row by row; only for PNG with alpha or tRNS.
    std::optional<std::vector<uint8_t>> alpha;
    // True: `data` is the complete JPEG file, embedded unchanged. False: decoded samples.
    bool jpeg = false;
    ImageColor color = ImageColor::Gray;
    // 8-bit samples, rows back to back (gray, or red-green-blue), or the JPEG file.
    std::vector<uint8_t> data;
    uint32_t width = 0;   // pixels
    uint32_t height = 0;  // pixels
    // A CMYK JPEG written by Adobe software (APP14 "Adobe" marker) stores its samples
    // inverted; it is drawn with an inverted decode.
    bool inverted = false;
    bool operator==(const RasterImage&) const = default;
};

// Decodes each image at most once, however often it is asked for: layout decodes an image to
// learn whether it can be drawn before giving it room, and PDF output embeds that same
// decoding. Failures are remembered too. Borrows `source`, which must outlive it. Belongs to
// one render and is not for use by several threads at once.
class CachingResolver final : public ImageResolver {
public:
    explicit CachingResolver(const ImageResolver& source) : source_(source) {}
    std::optional<std::span<const uint8_t>> resolve(std::string_view name) const override {
        return source_.resolve(name);
    }
    std::shared_ptr<const RasterImage> decoded(std::string_view name) const override;
    // Lets go of every decoding, once nothing will ask for them again (after the file is
    // written), so they do not stay in memory for the rest of the render.
    void forget() { decoded_.clear(); }

private:
    const ImageResolver& source_;
    mutable std::map<std::string, std::shared_ptr<const RasterImage>, std::less<>> decoded_;
};

// Size and alpha from the headers (for JPEG, the structure of the whole file). Nothing when
// the bytes are not a usable PNG or JPEG, or the image has more than max_image_pixels.
std::optional<ImageInfo> probe(std::span<const uint8_t> bytes);
// Decodes PNG pixels completely (8-bit gray or RGB plus optional alpha plane), row by row
// into the planes; for JPEG checks the file's structure and keeps it (gray, RGB or CMYK).
// Nothing wherever `probe` gives nothing, or when the PNG data is damaged.
std::optional<RasterImage> decode(std::span<const uint8_t> bytes);

}  // namespace vellox::image
