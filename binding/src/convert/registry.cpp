// The caller's fonts as a font registry.

#include "convert/convert.h"

namespace vellox::binding::convert {

text::FontRegistry build_registry(std::vector<JsFont> fonts) {
    text::FontRegistry registry = text::FontRegistry::create();
    for (JsFont& font : fonts) {
        // Absent weight and italic default to 400 and false. A font whose load yields nothing is
        // skipped with no error, so the registry may hold fewer faces than were given.
        std::optional<text::FontFace> face = text::FontFace::load(
            font.data, std::move(font.family), font.weight.value_or(400), font.italic.value_or(false));
        if (face) registry.add(std::move(*face));
    }
    return registry;
}

}  // namespace vellox::binding::convert
