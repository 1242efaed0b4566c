#pragma once
// The image resolver of a render: the caller's images by name, copied out of the JavaScript
// records so that nothing JavaScript does later can change or free them.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/convert.h"
#include "image/image.h"

namespace vellox::binding::convert {

class MapResolver final : public image::ImageResolver {
public:
    // Takes the images in array order; a name given again replaces the earlier bytes.
    explicit MapResolver(std::vector<JsImage> images);

    // The bytes stored under exactly `name` (byte-for-byte, case-sensitive), valid while the
    // resolver lives; nothing for an unknown name.
    std::optional<std::span<const uint8_t>> resolve(std::string_view name) const override;

    bool empty() const { return images_.empty(); }

private:
    std::map<std::string, std::vector<uint8_t>, std::less<>> images_;
};

}  // namespace vellox::binding::convert
