// Fuzz target: any bytes as an image to size.

#include <cstddef>
#include <cstdint>

#include "image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)vellox::image::probe({data, size});
    return 0;
}
