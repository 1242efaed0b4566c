#pragma once
// The two readers behind probe and decode. Each takes bytes already recognised by signature.

#include <optional>
#include <span>

#include "image/image.h"

namespace vellox::image {

std::optional<ImageInfo> probe_png(std::span<const uint8_t> bytes);
std::optional<RasterImage> decode_png(std::span<const uint8_t> bytes);

struct JpegFrame {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t components = 0;
};
// Walks the markers up to the frame header. Nothing on any structural error, without a frame
// header, or for a frame this system cannot embed.
std::optional<JpegFrame> read_jpeg_frame(std::span<const uint8_t> bytes);

}  // namespace vellox::image
