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
    bool adobe = false;  // an APP14 "Adobe" segment came before the frame
};
// Walks the whole file: the markers up to the frame header, then every scan's entropy-coded
// data, up to the end-of-image marker. Nothing on any structural error, without a frame
// header or a scan, for a frame this system cannot embed, for a file cut short, or for a
// frame header that claims far more pixels than the scans' data could hold.
std::optional<JpegFrame> read_jpeg_frame(std::span<const uint8_t> bytes);

}  // namespace vellox::image
