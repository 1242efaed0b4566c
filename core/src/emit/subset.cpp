// The adapter to the font subsetting component: the only file that sees its headers.
//
// The numbering painted into content streams is read from the subset plan, never derived
// from the requested glyph set: the component may add glyphs to the closure (components of
// composite glyphs, CFF accent glyphs) and number them in between, and a content stream that
// guessed the numbering would draw the wrong glyphs. Layout tables are dropped before
// planning so that no substitution closure adds glyphs the document never shows.

#include <hb-subset.h>
#include <hb.h>

#include <memory>

#include "emit/fonts.h"

namespace vellox::emit {

namespace {

struct BlobDeleter {
    void operator()(hb_blob_t* b) const { hb_blob_destroy(b); }
};
struct FaceDeleter {
    void operator()(hb_face_t* f) const { hb_face_destroy(f); }
};
struct InputDeleter {
    void operator()(hb_subset_input_t* i) const { hb_subset_input_destroy(i); }
};
struct PlanDeleter {
    void operator()(hb_subset_plan_t* p) const { hb_subset_plan_destroy(p); }
};

// Tables a PDF consumer never reads from an embedded font; dropping GSUB, GPOS and GDEF also
// keeps the plan from closing over substitutions.
constexpr hb_tag_t dropped_tables[] = {
    HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
    HB_TAG('B', 'A', 'S', 'E'), HB_TAG('J', 'S', 'T', 'F'), HB_TAG('M', 'A', 'T', 'H'),
    HB_TAG('k', 'e', 'r', 'n'), HB_TAG('D', 'S', 'I', 'G'), HB_TAG('S', 'V', 'G', ' '),
    HB_TAG('C', 'O', 'L', 'R'), HB_TAG('C', 'P', 'A', 'L'), HB_TAG('s', 'b', 'i', 'x'),
    HB_TAG('C', 'B', 'D', 'T'), HB_TAG('C', 'B', 'L', 'C'), HB_TAG('E', 'B', 'D', 'T'),
    HB_TAG('E', 'B', 'L', 'C'), HB_TAG('E', 'B', 'S', 'C'),
};

}  // namespace

std::optional<FontSubset> subset_font(std::span<const uint8_t> font, const std::set<uint16_t>& glyphs) {
    if (font.empty() || font.size() > UINT32_MAX) return std::nullopt;
    std::unique_ptr<hb_blob_t, BlobDeleter> blob(
        hb_blob_create_or_fail(reinterpret_cast<const char*>(font.data()), static_cast<unsigned>(font.size()),
                               HB_MEMORY_MODE_READONLY, nullptr, nullptr));
    if (!blob) return std::nullopt;
    std::unique_ptr<hb_face_t, FaceDeleter> face(hb_face_create(blob.get(), 0));
    const unsigned glyph_count = hb_face_get_glyph_count(face.get());
    if (glyph_count == 0) return std::nullopt;

    std::unique_ptr<hb_subset_input_t, InputDeleter> input(hb_subset_input_create_or_fail());
    if (!input) return std::nullopt;
    hb_set_t* glyph_set = hb_subset_input_glyph_set(input.get());
    hb_set_add(glyph_set, 0);
    for (uint16_t g : glyphs) hb_set_add(glyph_set, g);
    hb_set_t* drop = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (hb_tag_t tag : dropped_tables) hb_set_add(drop, tag);
    hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_NOTDEF_OUTLINE);

    std::unique_ptr<hb_subset_plan_t, PlanDeleter> plan(
        hb_subset_plan_create_or_fail(face.get(), input.get()));
    if (!plan) return std::nullopt;
    std::unique_ptr<hb_face_t, FaceDeleter> result(hb_subset_plan_execute_or_fail(plan.get()));
    if (!result) return std::nullopt;
    std::unique_ptr<hb_blob_t, BlobDeleter> bytes(hb_face_reference_blob(result.get()));
    unsigned length = 0;
    const char* data = hb_blob_get_data(bytes.get(), &length);
    if (!data || length == 0) return std::nullopt;

    FontSubset out;
    out.file.assign(data, length);
    const hb_map_t* old_to_new = hb_subset_plan_old_to_new_glyph_mapping(plan.get());
    const hb_map_t* new_to_old = hb_subset_plan_new_to_old_glyph_mapping(plan.get());
    const unsigned count = hb_map_get_population(new_to_old);
    out.new_to_old.assign(count, 0);
    for (unsigned k = 0; k < count; ++k) {
        const hb_codepoint_t old = hb_map_get(new_to_old, k);
        // The plan numbers its glyphs densely from 0; anything else is not a subset we can
        // describe to a PDF reader, and the whole font serves instead.
        if (old == HB_MAP_VALUE_INVALID || old > 0xFFFF) return std::nullopt;
        out.new_to_old[k] = static_cast<uint16_t>(old);
    }
    const uint16_t max_glyph = glyphs.empty() ? 0 : *glyphs.rbegin();
    out.old_to_new.assign(size_t{max_glyph} + 1, -1);
    for (uint16_t g : glyphs) {
        const hb_codepoint_t k = hb_map_get(old_to_new, g);
        // A glyph id past the font's glyph count has no outline to keep; it draws as .notdef.
        out.old_to_new[g] = (k == HB_MAP_VALUE_INVALID || k >= count) ? 0 : static_cast<int32_t>(k);
    }
    out.old_to_new[0] = 0;
    return out;
}

}  // namespace vellox::emit
