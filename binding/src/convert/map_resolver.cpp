// The caller's images as an image resolver.

#include "convert/map_resolver.h"

namespace vellox::binding::convert {

MapResolver::MapResolver(std::vector<JsImage> images) {
    // insert_or_assign lets a repeated name overwrite the earlier bytes instead of keeping the
    // first.
    for (JsImage& image : images) images_.insert_or_assign(std::move(image.name), std::move(image.data));
}

std::optional<std::span<const uint8_t>> MapResolver::resolve(std::string_view name) const {
    // The map's std::less<> comparator lets find take the string_view without building a
    // std::string.
    auto found = images_.find(name);
    if (found == images_.end()) return std::nullopt;
    return std::span<const uint8_t>(found->second);
}

}  // namespace vellox::binding::convert
