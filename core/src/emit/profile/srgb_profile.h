#pragma once
// The built-in sRGB ICC profile, generated at build time from the system's profile file.

#include <string_view>

namespace vellox::emit {

// The profile's bytes, unchanged; static storage, valid for the whole process.
std::string_view srgb_profile();

}  // namespace vellox::emit
