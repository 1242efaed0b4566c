#pragma once
// Images reach the system only as named byte buffers. Layout sizes them with `probe`; PDF
// output embeds them after `decode`. PNG and JPEG are understood; anything else is not an image.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vellox::image {

// Supplies the bytes of an image by name (an img src, a background-image url, a watermark
// image). The bytes belong to the resolver and stay valid as long as it does.
class ImageResolver {
public:
    virtual ~ImageResolver() = default;
    virtual std::optional<std::span<const uint8_t>> resolve(std::string_view name) const = 0;
};

// Knows no images: for layout passes that must not look at images and renders without any.
class NoImages final : public ImageResolver {
public:
    std::optional<std::span<const uint8_t>> resolve(std::string_view) const override { return std::nullopt; }
};

struct ImageInfo {
    uint32_t width = 0;   // pixels
    uint32_t height = 0;  // pixels
    bool has_alpha = false;
    bool operator==(const ImageInfo&) const = default;
};

enum class ImageColor : uint8_t { Gray = 0, Rgb = 1 };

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
    bool operator==(const RasterImage&) const = default;
};

// Size and alpha from the headers only. Nothing when the bytes are not a usable PNG or JPEG.
std::optional<ImageInfo> probe(std::span<const uint8_t> bytes);
// Decodes PNG pixels completely (8-bit gray or RGB plus optional alpha plane); for JPEG reads
// the frame header and keeps the file. Nothing when the bytes are not a usable image,
// including CMYK JPEG and PNGs whose decoding needs more than 64 MiB.
std::optional<RasterImage> decode(std::span<const uint8_t> bytes);

}  // namespace vellox::image
