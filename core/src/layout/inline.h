#pragma once
// Inline layout: the text content of one block box into lines of positioned glyphs.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "layout/boxes.h"

namespace vellox::layout {

// One text item ready for layout. `face` points into the registry, which outlives the run.
struct InlineRun {
    std::string text;  // verbatim, white space included
    const text::FontFace* face = nullptr;
    std::vector<std::string> families;  // for per-character fallback
    std::optional<float> line_height;   // px; absent: from the font
    uint32_t id = 0;
    float size = 0;
    float letter_spacing = 0;
    Rgba8 color;
    uint16_t weight = 400;
    bool italic = false;
    VerticalAlign vertical_align = VerticalAlign::Baseline;
    std::shared_ptr<const InlineLink> link;  // set for the words of a link in running text
    bool is_break = false;                   // a forced line break; `text` is empty
};

// Glyphs of one face style placed on one line: x from the paragraph's left content edge,
// y of the baseline origin from the line's top.
struct GlyphRun {
    std::vector<PlacedGlyph> glyphs;
    std::string text;  // the source text the glyphs' clusters index
    const text::FontFace* face = nullptr;
    uint32_t id = 0;
    float size = 0;
    Rgba8 color;
    // The line was broken at the white space after this run's last word, which no glyph shows.
    bool breaks_at_space = false;
};

// The stretch of one line that a link's words cover, from the first glyph's pen position to
// the last glyph's advance (the gaps between the link's words included).
struct LinkSpan {
    std::shared_ptr<const InlineLink> link;
    float x = 0;
    float width = 0;
};

struct LineBox {
    std::vector<GlyphRun> runs;
    float width = 0;  // words and the gaps between them, without alignment offset
    float y = 0;      // top of the line from the paragraph's top
    float height = 0;
    std::vector<LinkSpan> links;
};

struct ParagraphLayout {
    std::vector<LineBox> lines;
    float width = 0;   // the largest line width
    float height = 0;  // sum of the line heights
};

// Resolves each text item's style against the paragraph box's font size and content width and
// selects its primary face; items of a registry without faces are dropped. `memo`, when given,
// serves styles already resolved in this run.
std::vector<InlineRun> build_runs(const std::vector<InlineItem>& items, const text::FontRegistry& registry,
                                  float font_size, float width, StyleMemo* memo = nullptr);

// Breaks the runs into lines of at most `width` px (a longer word stands alone, or with
// `break_words` is cut between clusters into pieces that fit); a break run ends its line, and
// one with nothing before it on its line makes an empty line of its own font's height.
// Missing glyphs are reported into `diags`, once per run.
ParagraphLayout layout_paragraph(const std::vector<InlineRun>& runs, const text::FontRegistry& registry,
                                 TextAlign align, error::Diagnostics& diags, float width,
                                 bool break_words = false);

}  // namespace vellox::layout
