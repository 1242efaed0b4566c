#pragma once
// Loading faces over bytes that outlive the process (the embedded built-in fonts), without
// the copy that caller fonts need.

#include <optional>
#include <span>
#include <string>

#include "text/text.h"

namespace vellox::text {

// Like FontFace::load, but `static_bytes` is borrowed for the life of the process.
std::optional<FontFace> load_static_face(std::span<const uint8_t> static_bytes, std::string family,
                                         uint16_t weight, bool italic);

}  // namespace vellox::text
