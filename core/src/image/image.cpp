// Format detection: the PNG signature first (a PNG that fails is never retried as JPEG),
// then the JPEG start-of-image marker.

#include "image/image.h"

#include <algorithm>
#include <array>

#include "image/formats.h"

namespace vellox::image {
namespace {

constexpr std::array<uint8_t, 8> png_signature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::array<uint8_t, 3> jpeg_signature = {0xFF, 0xD8, 0xFF};

enum class Format : uint8_t { None, Png, Jpeg };

// The length check comes before each comparison, so input shorter than a signature is never read
// past its end. For example, two bytes give None.
Format detect(std::span<const uint8_t> bytes) {
    if (bytes.size() >= png_signature.size() &&
        std::equal(png_signature.begin(), png_signature.end(), bytes.begin())) {
        return Format::Png;
    }
    if (bytes.size() >= jpeg_signature.size() &&
        std::equal(jpeg_signature.begin(), jpeg_signature.end(), bytes.begin())) {
        return Format::Jpeg;
    }
    return Format::None;
}

// Multiplies in 64 bits so large sizes cannot wrap. For example, 65536 × 65536 is 2^32, which
// would be 0 in 32 bits and wrongly pass the limit.
bool within_limit(uint32_t width, uint32_t height) {
    return uint64_t{width} * height <= max_image_pixels;
}

}  // namespace

std::optional<ImageInfo> probe(std::span<const uint8_t> bytes) {
    switch (detect(bytes)) {
        case Format::Png: {
            auto info = probe_png(bytes);
            if (!info || !within_limit(info->width, info->height)) return std::nullopt;
            return info;
        }
        case Format::Jpeg: {
            auto frame = read_jpeg_frame(bytes);
            if (!frame || !within_limit(frame->width, frame->height)) return std::nullopt;
            // JPEG dimensions come from the frame header alone. The last field is true only for
            // four-component frames.
            return ImageInfo{frame->width, frame->height, false, frame->components == 4};
        }
        case Format::None:
            break;
    }
    return std::nullopt;
}

std::optional<RasterImage> decode(std::span<const uint8_t> bytes) {
    switch (detect(bytes)) {
        case Format::Png: {
            // The header says how large the image is before any pixel is decoded.
            auto info = probe_png(bytes);
            if (!info || !within_limit(info->width, info->height)) return std::nullopt;
            // The bytes are read again from the start. Probing first means an oversized PNG is
            // rejected before decode_png allocates pixels.
            return decode_png(bytes);
        }
        case Format::Jpeg: {
            auto frame = read_jpeg_frame(bytes);
            if (!frame || !within_limit(frame->width, frame->height)) return std::nullopt;
            RasterImage image;
            image.jpeg = true;
            // Four components are CMYK, or YCCK that the DCT filter turns into CMYK.
            image.color = frame->components == 1   ? ImageColor::Gray
                          : frame->components == 3 ? ImageColor::Rgb
                                                   : ImageColor::Cmyk;
            image.inverted = frame->components == 4 && frame->adobe;
            // The JPEG is not decoded. The whole file is copied into `data`, with `jpeg` set so
            // later stages know it is compressed.
            image.data.assign(bytes.begin(), bytes.end());
            image.width = frame->width;
            image.height = frame->height;
            return image;
        }
        case Format::None:
            break;
    }
    return std::nullopt;
}

// Resolves the name, then decodes it. It gives null if either step fails, and builds a new image
// on every call.
std::shared_ptr<const RasterImage> ImageResolver::decoded(std::string_view name) const {
    const auto bytes = resolve(name);
    if (!bytes) return nullptr;
    auto image = decode(*bytes);
    if (!image) return nullptr;
    return std::make_shared<const RasterImage>(std::move(*image));
}

std::shared_ptr<const RasterImage> CachingResolver::decoded(std::string_view name) const {
    // A hit returns the stored pointer, even a stored null, so a name that failed once is not
    // resolved or decoded again.
    if (const auto it = decoded_.find(name); it != decoded_.end()) return it->second;
    auto image = source_.decoded(name);
    decoded_.emplace(std::string(name), image);
    return image;
}

}  // namespace vellox::image
