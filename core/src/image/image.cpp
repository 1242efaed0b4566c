#include "image/image.h"

namespace vellox::image {

std::optional<ImageInfo> probe(std::span<const uint8_t>) { return std::nullopt; }
std::optional<RasterImage> decode(std::span<const uint8_t>) { return std::nullopt; }

}  // namespace vellox::image
