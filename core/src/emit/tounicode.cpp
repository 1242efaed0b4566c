// The ToUnicode map of an embedded font: which characters each painted code stands for, so
// that text extraction gives back the document's words.
//
// The face's reverse cmap gives one character per glyph, which loses ligatures ("fi" drawn as
// one glyph has no cmap entry, or only U+FB01) and alternates reached by substitution. Those
// glyphs map to the text they were shaped from: the cluster text where emission shaped the
// text itself, else the characters of the ligature's components as the font's own GSUB
// table lists them. The reverse cmap serves the rest.
//
// Fonts also list precomposed letters as ligatures: a composition feature joins "e" and a
// combining acute into the glyph of "é", which the cmap maps to U+00E9 as well. Shaping "é"
// reaches that glyph straight through the cmap, so the glyph's own character wins whenever
// the components are just its canonical decomposition; "fi" against U+FB01 is a compatibility
// decomposition only, and keeps its components.
//
// TODO: text fragments carry glyphs but not the text and clusters they were shaped from, so a
// face that splits one character into several glyphs (a multiple substitution of é into e and
// a combining acute) maps them to the decomposed characters, canonically equivalent but not
// the same bytes; with the clusters in the fragment the first glyph would take the whole
// cluster text.

#include <hb.h>

#include <algorithm>
#include <array>

#include "emit/fonts.h"

namespace vellox::emit {

namespace {

// Ligatures of ligatures exist ("f_f" + "i"); a few levels cover every real font, and the
// bound keeps a hostile table from recursing deep.
constexpr int max_ligature_depth = 4;
// No real ligature stands for more characters; a table that claims more gets the reverse
// cmap's answer instead, and nested ligatures cannot multiply their text without bound.
constexpr size_t max_ligature_text = 32;

// The full canonical decomposition of `text` (no reordering of marks: the components of a
// ligature come in the order the font lists them, which is the order text puts them in).
std::u32string canonical_decomposition(std::u32string_view text) {
    hb_unicode_funcs_t* funcs = hb_unicode_funcs_get_default();
    std::u32string out;
    for (char32_t ch : text) {
        // Unicode decompositions are at most a few levels deep; the bound is for safety only.
        std::u32string tail;
        hb_codepoint_t head = ch, a = 0, b = 0;
        for (int level = 0; level < 8 && hb_unicode_decompose(funcs, head, &a, &b); ++level) {
            if (b != 0) tail.insert(tail.begin(), static_cast<char32_t>(b));
            head = a;
        }
        out.push_back(static_cast<char32_t>(head));
        out += tail;
    }
    return out;
}

// Finds the text of glyphs, each glyph worked out once: a crafted table may name the same
// glyph as a component thousands of times.
struct TextFinder {
    const UsedFont& font;
    const GlyphSources& sources;
    std::map<uint16_t, char32_t> cmap;  // face glyph -> first code point, for the glyphs asked
    std::map<uint16_t, std::u32string> memo;
    std::set<uint16_t> open;  // glyphs whose text is being worked out: a cycle ends there

    std::u32string of(uint16_t glyph, int depth) {
        if (auto it = font.shaped_text.find(glyph); it != font.shaped_text.end()) return it->second;
        if (auto it = memo.find(glyph); it != memo.end()) return it->second;
        if (depth >= max_ligature_depth || !open.insert(glyph).second) return cmap_only(glyph);
        std::u32string text = compose(glyph, depth);
        open.erase(glyph);
        memo.emplace(glyph, text);
        return text;
    }

    std::u32string compose(uint16_t glyph, int depth) {
        if (auto it = sources.ligatures.find(glyph); it != sources.ligatures.end()) {
            std::u32string text;
            bool whole = true;
            for (uint16_t part : it->second) {
                const std::u32string piece = of(part, depth + 1);
                // A component without characters would make the ligature's text a lie.
                if (piece.empty() || text.size() + piece.size() > max_ligature_text) {
                    whole = false;
                    break;
                }
                text += piece;
            }
            if (whole) {
                // A precomposed letter listed as base plus mark keeps its own character.
                std::u32string own = cmap_only(glyph);
                if (!own.empty() && own != text && canonical_decomposition(own) == canonical_decomposition(text))
                    return own;
                return text;
            }
        }
        if (std::u32string text = cmap_only(glyph); !text.empty()) return text;
        if (auto it = sources.singles.find(glyph); it != sources.singles.end())
            return of(it->second, depth + 1);
        return {};
    }

    std::u32string cmap_only(uint16_t glyph) const {
        if (auto it = cmap.find(glyph); it != cmap.end()) return std::u32string(1, it->second);
        return {};
    }
};

// Every glyph the text of `glyphs` may reach through ligature components and single
// substitution inputs, so one reverse-cmap call covers them all.
std::vector<uint16_t> reachable(const std::set<uint16_t>& glyphs, const GlyphSources& sources) {
    std::set<uint16_t> seen(glyphs.begin(), glyphs.end());
    std::vector<uint16_t> frontier(glyphs.begin(), glyphs.end());
    for (int depth = 0; depth < max_ligature_depth && !frontier.empty(); ++depth) {
        std::vector<uint16_t> next;
        for (uint16_t g : frontier) {
            if (auto it = sources.ligatures.find(g); it != sources.ligatures.end()) {
                for (uint16_t part : it->second)
                    if (seen.insert(part).second) next.push_back(part);
            }
            if (auto it = sources.singles.find(g); it != sources.singles.end()) {
                if (seen.insert(it->second).second) next.push_back(it->second);
            }
        }
        frontier = std::move(next);
    }
    return {seen.begin(), seen.end()};
}

void push_hex4(std::string& out, uint32_t v) {
    static constexpr char digits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(digits[(v >> shift) & 15]);
}

}  // namespace

std::vector<CodeText> glyph_texts(const UsedFont& font, const FontSubset& subset,
                                  const GlyphSources& sources) {
    TextFinder finder{font, sources, {}};
    const std::vector<uint16_t> asked = reachable(font.glyphs, sources);
    for (const text::GlyphChar& gc : font.face.glyph_to_unicode(asked)) finder.cmap.emplace(gc.glyph, gc.ch);

    std::vector<CodeText> pairs;
    for (uint16_t glyph : font.glyphs) {
        std::u32string text = finder.of(glyph, 0);
        if (text.empty()) continue;
        const int32_t code = glyph < subset.old_to_new.size() ? subset.old_to_new[glyph] : -1;
        if (code < 0) continue;
        pairs.push_back(CodeText{static_cast<uint16_t>(code), std::move(text)});
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const CodeText& a, const CodeText& b) { return a.code < b.code; });
    pairs.erase(std::unique(pairs.begin(), pairs.end(),
                            [](const CodeText& a, const CodeText& b) { return a.code == b.code; }),
                pairs.end());
    return pairs;
}

bool is_combining_mark(char32_t ch) {
    return hb_unicode_general_category(hb_unicode_funcs_get_default(), ch) ==
           HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK;
}

std::string to_unicode_cmap(std::span<const CodeText> pairs) {
    std::string out =
        "/CIDInit /ProcSet findresource begin\n"
        "12 dict begin\n"
        "begincmap\n"
        "/CIDSystemInfo <</Registry (Adobe) /Ordering (UCS) /Supplement 0>> def\n"
        "/CMapName /Adobe-Identity-UCS def\n"
        "/CMapType 2 def\n"
        "1 begincodespacerange\n"
        "<0000> <FFFF>\n"
        "endcodespacerange\n";
    // A CMap block may hold at most 100 entries (Adobe CMap specification, 5.5).
    constexpr size_t block = 100;
    for (size_t start = 0; start < pairs.size(); start += block) {
        const size_t end = std::min(pairs.size(), start + block);
        out += std::to_string(end - start);
        out += " beginbfchar\n";
        for (size_t i = start; i < end; ++i) {
            out.push_back('<');
            push_hex4(out, pairs[i].code);
            out += "> <";
            for (char32_t ch : pairs[i].text) {
                if (ch >= 0x10000) {
                    const uint32_t v = ch - 0x10000;
                    push_hex4(out, 0xD800 + (v >> 10));
                    push_hex4(out, 0xDC00 + (v & 0x3FF));
                } else {
                    push_hex4(out, ch);
                }
            }
            out += ">\n";
        }
        out += "endbfchar\n";
    }
    out +=
        "endcmap\n"
        "CMapName currentdict /CMap defineresource pop\n"
        "end\n"
        "end\n";
    return out;
}

}  // namespace vellox::emit
