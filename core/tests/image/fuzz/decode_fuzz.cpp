// Fuzz target: any bytes as an image to embed; a result must be self-consistent.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vellox::image;
    auto image = decode({data, size});
    if (!image || image->jpeg) return 0;
    size_t pixels = size_t{image->width} * image->height;
    size_t channels = image->color == ImageColor::Rgb ? 3 : 1;
    if (image->data.size() != pixels * channels) std::abort();
    if (image->alpha && image->alpha->size() != pixels) std::abort();
    return 0;
}
