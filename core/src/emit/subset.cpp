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

// ---- CID-keyed CFF: glyph k must be CID k -------------------------------------------------
//
// A CID-keyed CFF program finds a glyph by its CID through its charset, and a PDF reader
// looks the painted code up as a CID there (a CIDToGIDMap applies to TrueType outlines
// only). The subsetter renumbers glyphs densely but keeps each glyph's original CID, so the
// codes we paint (the new glyph numbers) would name other glyphs or none. Rewriting the
// charset to the identity makes CID, glyph number and code one number again. Every charset
// has room for the identity in place: format 0 is rewritten entry for entry; a format 1 or 2
// charset holds at least one range, and one range covers the identity.

uint32_t be(std::string_view b, size_t at, size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
    return v;
}

void put16(std::string& b, size_t at, uint32_t v) {
    b[at] = static_cast<char>((v >> 8) & 0xFF);
    b[at + 1] = static_cast<char>(v & 0xFF);
}

// The byte range of the INDEX at `at` and where it ends; nothing when it overruns.
struct CffIndex {
    size_t data = 0;  // offset of the first object's byte minus one (offsets are 1-based)
    std::vector<uint32_t> offsets;
    size_t end = 0;
};

std::optional<CffIndex> read_index(std::string_view cff, size_t at) {
    if (at + 2 > cff.size()) return std::nullopt;
    const uint32_t count = be(cff, at, 2);
    CffIndex index;
    if (count == 0) {
        index.end = at + 2;
        return index;
    }
    if (at + 3 > cff.size()) return std::nullopt;
    const uint32_t off_size = be(cff, at + 2, 1);
    if (off_size < 1 || off_size > 4) return std::nullopt;
    const size_t offsets_at = at + 3;
    if (offsets_at + (size_t{count} + 1) * off_size > cff.size()) return std::nullopt;
    for (uint32_t i = 0; i <= count; ++i) index.offsets.push_back(be(cff, offsets_at + i * off_size, off_size));
    index.data = offsets_at + (size_t{count} + 1) * off_size - 1;
    index.end = index.data + index.offsets.back();
    if (index.end > cff.size()) return std::nullopt;
    return index;
}

struct CidOffsets {
    uint32_t charset = 0;
    std::optional<uint32_t> charstrings;
};

// The Top DICT's charset and CharStrings offsets when the font is CID-keyed (ROS present);
// nothing otherwise.
std::optional<CidOffsets> cid_charset_offset(std::string_view dict) {
    std::vector<int64_t> operands;
    bool cid_keyed = false;
    std::optional<uint32_t> charset, charstrings;
    for (size_t i = 0; i < dict.size();) {
        const uint8_t b0 = static_cast<uint8_t>(dict[i]);
        if (b0 <= 21) {
            uint32_t op = b0;
            if (b0 == 12) {
                if (i + 1 >= dict.size()) return std::nullopt;
                op = 1200 + static_cast<uint8_t>(dict[i + 1]);
                ++i;
            }
            ++i;
            if (op == 1230) cid_keyed = true;  // ROS
            if (op == 15 && !operands.empty() && operands.back() >= 0) charset = static_cast<uint32_t>(operands.back());
            if (op == 17 && !operands.empty() && operands.back() >= 0)
                charstrings = static_cast<uint32_t>(operands.back());
            operands.clear();
        } else if (b0 == 28) {
            if (i + 3 > dict.size()) return std::nullopt;
            operands.push_back(static_cast<int16_t>(be(dict, i + 1, 2)));
            i += 3;
        } else if (b0 == 29) {
            if (i + 5 > dict.size()) return std::nullopt;
            operands.push_back(static_cast<int32_t>(be(dict, i + 1, 4)));
            i += 5;
        } else if (b0 == 30) {
            // A real number: nibbles up to the one that reads 0xF.
            ++i;
            while (i < dict.size() && (static_cast<uint8_t>(dict[i]) & 0x0F) != 0x0F &&
                   (static_cast<uint8_t>(dict[i]) >> 4) != 0x0F)
                ++i;
            ++i;
            operands.push_back(-1);
        } else if (b0 >= 32 && b0 <= 246) {
            operands.push_back(int64_t{b0} - 139);
            ++i;
        } else if (b0 >= 247 && b0 <= 254) {
            if (i + 2 > dict.size()) return std::nullopt;
            const int64_t b1 = static_cast<uint8_t>(dict[i + 1]);
            operands.push_back(b0 <= 250 ? (int64_t{b0} - 247) * 256 + b1 + 108 : -(int64_t{b0} - 251) * 256 - b1 - 108);
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    if (!cid_keyed || !charset) return std::nullopt;
    return CidOffsets{*charset, charstrings};
}

// Rewrites the charset of the CFF program at `cff_at` (length `cff_len`) in `file` so that
// glyph k has CID k. The charset covers the program's own glyphs, so their count comes from
// its CharStrings where it can be read (`glyph_count` otherwise): a font whose maxp says
// otherwise must not have bytes past its charset overwritten. False when the program is not
// CID-keyed or cannot be read.
bool make_cids_identity(std::string& file, size_t cff_at, size_t cff_len, unsigned glyph_count) {
    const std::string_view cff = std::string_view(file).substr(cff_at, cff_len);
    if (cff.size() < 4) return false;
    const auto names = read_index(cff, be(cff, 2, 1));
    if (!names) return false;
    const auto tops = read_index(cff, names->end);
    if (!tops || tops->offsets.size() < 2) return false;
    const size_t top_begin = tops->data + tops->offsets[0], top_end = tops->data + tops->offsets[1];
    if (top_begin > top_end || top_end > cff.size()) return false;
    const auto offsets = cid_charset_offset(cff.substr(top_begin, top_end - top_begin));
    if (!offsets || offsets->charset == 0 || offsets->charset >= cff.size()) return false;
    if (offsets->charstrings) {
        const auto charstrings = read_index(cff, *offsets->charstrings);
        if (!charstrings || charstrings->offsets.size() < 2) return false;
        glyph_count = static_cast<unsigned>(charstrings->offsets.size() - 1);
    }
    if (glyph_count < 1) return false;
    const size_t at = cff_at + offsets->charset;
    const uint32_t format = be(file, at, 1);
    const size_t entries = glyph_count - 1;  // glyph 0 has CID 0 implicitly
    if (entries == 0) return true;
    if (format == 0) {
        if (at + 1 + entries * 2 > cff_at + cff_len) return false;
        for (size_t k = 1; k <= entries; ++k) put16(file, at + 1 + (k - 1) * 2, static_cast<uint32_t>(k));
        return true;
    }
    if (format == 1 && entries <= 256) {
        if (at + 4 > cff_at + cff_len) return false;
        put16(file, at + 1, 1);
        file[at + 3] = static_cast<char>(entries - 1);
        return true;
    }
    // Format 2 ranges take 4 bytes each; a format 1 charset covering more than 256 glyphs
    // needs at least two 3-byte ranges, which leave room for one format 2 range.
    if ((format == 1 || format == 2) && at + 5 <= cff_at + cff_len) {
        file[at] = 2;
        put16(file, at + 1, 1);
        put16(file, at + 3, static_cast<uint32_t>(entries - 1));
        return true;
    }
    return false;
}

uint32_t table_checksum(std::string_view table) {
    uint32_t sum = 0;
    for (size_t i = 0; i < table.size(); i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k)
            word = (word << 8) | (i + k < table.size() ? static_cast<uint8_t>(table[i + k]) : 0u);
        sum += word;
    }
    return sum;
}

// Finds the CFF table of the subset's font file and makes its CIDs the glyph numbers,
// keeping the table directory's checksum true.
void renumber_cids(std::string& file, unsigned glyph_count) {
    if (file.size() < 12) return;
    const uint32_t tables = be(file, 4, 2);
    for (uint32_t t = 0; t < tables; ++t) {
        const size_t record = 12 + size_t{t} * 16;
        if (record + 16 > file.size()) return;
        if (file.compare(record, 4, "CFF ") != 0) continue;
        const size_t offset = be(file, record + 8, 4), length = be(file, record + 12, 4);
        if (offset > file.size() || length > file.size() - offset) return;
        if (!make_cids_identity(file, offset, length, glyph_count)) return;
        const uint32_t sum = table_checksum(std::string_view(file).substr(offset, length));
        for (size_t k = 0; k < 4; ++k) file[record + 4 + k] = static_cast<char>((sum >> (24 - 8 * k)) & 0xFF);
        return;
    }
}

}  // namespace

std::string whole_font_file(std::span<const uint8_t> font) {
    std::string file(reinterpret_cast<const char*>(font.data()), font.size());
    // The codes painted for a whole font are its glyph ids: a CID-keyed program must find
    // glyph k under CID k too.
    renumber_cids(file, 0);
    return file;
}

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
    renumber_cids(out.file, count);
    return out;
}

}  // namespace vellox::emit
