// Paragraph layout: runs of styled text in, lines of placed glyphs out.
//
// Every character gets a face (the run's own, else a per-character fallback), white space
// splits words and collapses to one space glyph between the words of a line (drawn blank, but
// there for whoever reads the text back), each word is cut into segments of one run and one face
// style and shaped once, words are broken greedily into lines (never hyphenated, and split
// between clusters only where the caller asks: a table cell narrower than its longest word),
// and each line takes its height and baseline from the fonts of its segments.
// A forced break (a break run) is a word of its own with no glyphs that ends its line: the
// lines on both sides stay one paragraph, and a line holding only a break still has the
// break's font height, as an empty line between two breaks must.
// Right-to-left text (Hebrew, Arabic) inside the paragraph's left-to-right flow takes levels
// from the bidirectional algorithm's implicit rules: its segments are shaped right to left
// and, line by line after breaking in logical order, placed in visual order, so consecutive
// right-to-left words read from the right while their digits still read left to right.
// Glyphs keep their source text, so extraction gives the text as typed.
// Work is linear in the characters apart from shaping: fallback answers and space widths are
// remembered for the call, and a segment's shaped glyphs are kept from measuring to placing.

#include "layout/inline.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace vellox::layout {

namespace {

using text::FontFace;
using text::ShapedGlyph;

struct CharInfo {
    const FontFace* face = nullptr;
    uint32_t run = 0;
    char32_t ch = 0;
    uint32_t byte = 0;   // where the character starts in its run's text
    uint8_t length = 0;  // its UTF-8 length there; 0 for a malformed byte read as U+FFFD
    bool is_break = false;
    // Embedding level in a paragraph that holds right-to-left text: 0 left to right, 1 right
    // to left, 2 digits inside right-to-left text. Always 0 elsewhere.
    uint8_t level = 0;
};

// A forced break stands in the character list as a line separator of its run's face.
constexpr char32_t break_char = 0x2028;

// Where words end: white space, and forced breaks.
bool ends_word(const CharInfo& c) {
    return c.is_break || is_white_space(c.ch);
}

struct Seg {
    const FontFace* face = nullptr;
    std::vector<ShapedGlyph> glyphs;  // shaped once, placed from here
    std::string text;                 // what the glyphs were shaped from; clusters index it
    std::optional<float> line_height;
    float size = 0;
    Rgba8 color;
    float letter_spacing = 0;
    uint32_t id = 0;
    float width = 0;
    VerticalAlign vertical_align = VerticalAlign::Baseline;
    const InlineLink* link = nullptr;
    uint32_t run = 0;
    uint8_t level = 0;  // of its characters; odd: shaped and placed right to left
};

// A word is a range of the paragraph's segment list, so most words cost no allocation.
struct Word {
    size_t seg_begin = 0;
    size_t seg_end = 0;
    float width = 0;
    float space_after = 0;
    // The segment of the space glyph painted after the word when the line goes on; none when
    // no space follows or its face has no space glyph.
    std::optional<size_t> space_seg;
    bool is_break = false;  // a forced break: one segment without glyphs, width 0
    uint8_t gap_level = 0;  // level of the white space after the word
    bool spaced = false;    // white space follows the word
};

struct Words {
    std::vector<Seg> segs;
    std::vector<Word> list;
};

float scale_of(const FontFace& face, float size) {
    const uint16_t upem = face.metrics.units_per_em;
    return upem == 0 ? 0.0f : size / static_cast<float>(upem);
}

bool same_face_style(const FontFace& a, const FontFace& b) {
    return a.family == b.family && a.weight == b.weight && a.italic == b.italic;
}

void append_utf8(std::string& out, char32_t ch) {
    if (ch < 0x80) {
        out.push_back(static_cast<char>(ch));
    } else if (ch < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else if (ch < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
        out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (ch >> 18)));
        out.push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    }
}

// Runs that ask for the same families, weight and style share fallback answers.
std::vector<uint32_t> fallback_groups(const std::vector<InlineRun>& runs) {
    std::vector<uint32_t> group(runs.size());
    std::vector<size_t> firsts;
    for (size_t i = 0; i < runs.size(); ++i) {
        const InlineRun& r = runs[i];
        size_t g = 0;
        for (; g < firsts.size(); ++g) {
            const InlineRun& f = runs[firsts[g]];
            if (f.families == r.families && f.weight == r.weight && f.italic == r.italic) break;
        }
        if (g == firsts.size()) firsts.push_back(i);
        group[i] = static_cast<uint32_t>(g);
    }
    return group;
}

// Whether a face maps a character, remembered for the call: Latin text asks about the same few
// characters thousands of times.
class GlyphPresence {
public:
    bool has(const FontFace& face, char32_t ch) {
        if (ch >= table_size) return face.glyph_index(ch).has_value();
        auto it =
            std::find_if(tables_.begin(), tables_.end(), [&](const Table& t) { return t.face == &face; });
        if (it == tables_.end()) {
            tables_.push_back(Table{&face, {}});
            it = tables_.end() - 1;
            it->known.fill(unknown);
        }
        int8_t& known = it->known[ch];
        if (known == unknown) known = face.glyph_index(ch).has_value() ? 1 : 0;
        return known == 1;
    }

private:
    static constexpr char32_t table_size = 256;
    static constexpr int8_t unknown = -1;
    struct Table {
        const FontFace* face;
        std::array<int8_t, table_size> known;
    };
    std::vector<Table> tables_;
};

// Maps every character of every run to a face. A run whose characters no face can show is
// reported once; white space is never drawn, so a face lacking it is no loss.
std::vector<CharInfo> map_characters(const std::vector<InlineRun>& runs, const text::FontRegistry& registry,
                                     error::Diagnostics& diags) {
    std::vector<CharInfo> chars;
    size_t bytes = 0;
    for (const InlineRun& run : runs) bytes += run.text.size();
    chars.reserve(bytes);
    const std::vector<uint32_t> groups = fallback_groups(runs);
    std::unordered_map<uint64_t, const FontFace*> fallback;
    GlyphPresence presence;
    for (uint32_t r = 0; r < runs.size(); ++r) {
        const InlineRun& run = runs[r];
        if (run.is_break) {
            chars.push_back(CharInfo{run.face, r, break_char, 0, 0, true});
            continue;
        }
        bool missing = false;
        size_t pos = 0;
        while (pos < run.text.size()) {
            const size_t start = pos;
            const char32_t ch = next_scalar(run.text, pos);
            const bool malformed = ch == 0xFFFD && pos - start == 1;
            const FontFace* face = run.face;
            if (!presence.has(*run.face, ch)) {
                const uint64_t key = (static_cast<uint64_t>(groups[r]) << 32) | ch;
                auto it = fallback.find(key);
                if (it == fallback.end())
                    it = fallback
                             .emplace(key, registry.resolve_glyph(run.families, run.weight, run.italic, ch))
                             .first;
                if (it->second)
                    face = it->second;
                else if (!is_white_space(ch))
                    missing = true;
            }
            chars.push_back(CharInfo{face, r, ch, static_cast<uint32_t>(start),
                                     static_cast<uint8_t>(malformed ? 0 : pos - start)});
        }
        if (missing) diags.push(error::DiagnosticKind::NotdefGlyph, "glyph missing from all fonts");
    }
    return chars;
}

// Levels for one stretch of characters between forced breaks.
void resolve_stretch(CharInfo* chars, size_t n) {
    std::vector<char32_t> scalars(n);
    for (size_t i = 0; i < n; ++i) scalars[i] = chars[i].ch;
    const std::vector<uint8_t> levels = text::bidi_levels(scalars);
    for (size_t i = 0; i < n; ++i) chars[i].level = levels[i];
}

// Gives the characters their levels when the paragraph holds right-to-left text or an Arabic
// number; a paragraph without either keeps level 0 throughout and is laid out as it always was.
void resolve_levels(std::vector<CharInfo>& chars) {
    const bool any_rtl =
        std::any_of(chars.begin(), chars.end(), [](const CharInfo& c) { return text::is_bidi_trigger(c.ch); });
    if (!any_rtl) return;
    size_t begin = 0;
    while (begin < chars.size()) {
        size_t end = begin;
        while (end < chars.size() && !chars[end].is_break) ++end;
        resolve_stretch(chars.data() + begin, end - begin);
        begin = end + 1;  // a break keeps level 0
    }
}

float glyphs_width(const std::vector<ShapedGlyph>& glyphs, float scale, float letter_spacing) {
    int64_t advance = 0;
    for (const ShapedGlyph& g : glyphs) advance += g.x_advance;
    return scale * static_cast<float>(advance) + static_cast<float>(glyphs.size()) * letter_spacing;
}

// A segment with its character's face and its run's look, before any glyphs are given to it.
Seg run_seg(const CharInfo& c, const std::vector<InlineRun>& runs) {
    const InlineRun& run = runs[c.run];
    Seg seg;
    seg.face = c.face;
    seg.line_height = run.line_height;
    seg.size = run.size;
    seg.color = run.color;
    seg.letter_spacing = run.letter_spacing;
    seg.id = run.id;
    seg.vertical_align = run.vertical_align;
    seg.run = c.run;
    return seg;
}

Seg make_seg(const CharInfo* begin, const CharInfo* end, const std::vector<InlineRun>& runs,
             const std::string& source) {
    const InlineRun& run = runs[begin->run];
    // The characters as they stand in the run's text, unless a malformed byte needs re-encoding.
    const bool clean = std::all_of(begin, end, [](const CharInfo& c) { return c.length != 0; });
    std::string text;
    if (clean) {
        const CharInfo& last = *(end - 1);
        text.assign(source, begin->byte, last.byte + last.length - begin->byte);
    } else {
        for (const CharInfo* c = begin; c != end; ++c) append_utf8(text, c->ch);
    }
    Seg seg = run_seg(*begin, runs);
    seg.level = begin->level;
    seg.glyphs = seg.level % 2 == 1 ? seg.face->shape_rtl(text) : seg.face->shape(text);
    seg.text = std::move(text);
    seg.link = run.link.get();
    seg.width = glyphs_width(seg.glyphs, scale_of(*seg.face, seg.size), seg.letter_spacing);
    return seg;
}

// The space painted for a white-space stretch: one space of the stretch's run, in the run's
// own face, whose advance is the gap layout leaves. Nothing when that face has no space glyph:
// a .notdef box must not appear between words. Shaped once per run.
class SpaceSegs {
public:
    explicit SpaceSegs(const std::vector<InlineRun>& runs) : runs_(runs), made_(runs.size()) {}

    const std::optional<Seg>& of(uint32_t run) {
        std::optional<std::optional<Seg>>& made = made_[run];
        if (!made) made = make(run);
        return *made;
    }

private:
    std::optional<Seg> make(uint32_t run) const {
        const CharInfo space{runs_[run].face, run, U' ', 0, 1};
        std::string text = " ";
        Seg seg = make_seg(&space, &space + 1, runs_, text);
        if (seg.glyphs.size() != 1 || seg.glyphs.front().glyph == 0) return std::nullopt;
        seg.glyphs.front().cluster = 0;
        return seg;
    }

    const std::vector<InlineRun>& runs_;
    std::vector<std::optional<std::optional<Seg>>> made_;
};

// The gap a white-space stretch makes: one space of the run's own face.
class SpaceWidths {
public:
    float of(const InlineRun& run) {
        const FontFace* face = run.face;
        auto it = std::find_if(known_.begin(), known_.end(), [&](const auto& k) { return k.face == face; });
        if (it == known_.end()) {
            auto glyphs = face->shape(" ");
            int64_t advance = 0;
            for (const ShapedGlyph& g : glyphs) advance += g.x_advance;
            known_.push_back(Known{face, advance, glyphs.size()});
            it = known_.end() - 1;
        }
        return scale_of(*face, run.size) * static_cast<float>(it->advance) +
               run.letter_spacing * static_cast<float>(it->count);
    }

private:
    struct Known {
        const FontFace* face;
        int64_t advance;
        size_t count;
    };
    std::vector<Known> known_;
};

// Whether character `k` starts a new segment of the word whose current segment starts at
// `seg_begin`: segments are maximal stretches of one run, one level and one face style.
bool starts_seg(const std::vector<CharInfo>& chars, size_t k, size_t seg_begin) {
    return chars[k].run != chars[seg_begin].run || chars[k].level != chars[seg_begin].level ||
           !same_face_style(*chars[k].face, *chars[seg_begin].face);
}

// Appends the segments of characters [from, to) of one word; returns their width.
float append_segs(const std::vector<CharInfo>& chars, size_t from, size_t to, const std::vector<InlineRun>& runs,
                  std::vector<Seg>& segs) {
    float width = 0;
    size_t seg_begin = from;
    for (size_t k = from + 1; k <= to; ++k) {
        if (k != to && !starts_seg(chars, k, seg_begin)) continue;
        segs.push_back(make_seg(&chars[seg_begin], &chars[k], runs, runs[chars[seg_begin].run].text));
        width += segs.back().width;
        seg_begin = k;
    }
    return width;
}

uint32_t utf8_length(char32_t ch) {
    return ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4;
}

// A place a word may be cut, and the word's width before it.
struct Cut {
    size_t ch = 0;
    float x = 0;
};

// Where a word may be cut: before every character that starts a shaped cluster, so that a
// letter keeps its marks and a ligature stays whole. `segs` are the word's segments, made from
// characters [begin, end); the last cut is the word's end.
std::vector<Cut> cluster_cuts(const std::vector<CharInfo>& chars, size_t begin, size_t end, const Seg* segs) {
    std::vector<Cut> cuts;
    float x = 0;
    size_t seg_begin = begin;
    for (const Seg* seg = segs; seg_begin < end; ++seg) {
        size_t seg_end = seg_begin + 1;
        while (seg_end < end && !starts_seg(chars, seg_end, seg_begin)) ++seg_end;
        const float scale = scale_of(*seg->face, seg->size);
        // Advances by cluster, in text order (right-to-left glyphs come in reverse).
        std::vector<std::pair<uint32_t, float>> advances;
        for (const ShapedGlyph& g : seg->glyphs)
            advances.emplace_back(g.cluster, static_cast<float>(g.x_advance) * scale + seg->letter_spacing);
        std::stable_sort(advances.begin(), advances.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        size_t next = 0;
        uint32_t offset = 0;
        for (size_t k = seg_begin; k < seg_end; ++k) {
            while (next < advances.size() && advances[next].first < offset) ++next;
            const bool starts_cluster = next < advances.size() && advances[next].first == offset;
            if (k == seg_begin || starts_cluster) cuts.push_back(Cut{k, x});
            for (; next < advances.size() && advances[next].first == offset; ++next) x += advances[next].second;
            offset += chars[k].length ? chars[k].length : utf8_length(chars[k].ch);
        }
        seg_begin = seg_end;
    }
    cuts.push_back(Cut{end, x});
    return cuts;
}

// The characters where a word wider than `limit` is cut so that each piece fits, one cluster
// at least per piece: greedily, as many clusters as fit.
std::vector<size_t> piece_starts(const std::vector<Cut>& cuts, float limit) {
    std::vector<size_t> starts;
    size_t start = 0;
    for (size_t k = 1; k < cuts.size(); ++k) {
        if (cuts[k].x - cuts[start].x > limit && k - 1 > start) {
            start = k - 1;
            starts.push_back(cuts[start].ch);
        }
    }
    return starts;
}

// A word wider than `limit` becomes pieces that each fit a line, set with no gap between
// them; all but the last are appended to `words`, and `word` becomes the last.
void split_word(const std::vector<CharInfo>& chars, size_t begin, size_t end, const std::vector<InlineRun>& runs,
                  float limit, Words& words, Word& word) {
    const std::vector<size_t> starts =
        piece_starts(cluster_cuts(chars, begin, end, words.segs.data() + word.seg_begin), limit);
    if (starts.empty()) return;
    words.segs.resize(word.seg_begin);
    size_t from = begin;
    for (size_t to : starts) {
        Word piece;
        piece.seg_begin = words.segs.size();
        piece.width = append_segs(chars, from, to, runs, words.segs);
        piece.seg_end = words.segs.size();
        // Pieces of a right-to-left word stay one right-to-left stretch when they share a line.
        piece.gap_level = chars[to].level;
        words.list.push_back(piece);
        from = to;
    }
    word.seg_begin = words.segs.size();
    word.width = append_segs(chars, from, end, runs, words.segs);
}

// `break_width`, when given, is the line width past which a word is cut into pieces.
Words make_words(const std::vector<CharInfo>& chars, const std::vector<InlineRun>& runs,
                 std::optional<float> break_width) {
    Words words;
    SpaceWidths spaces;
    SpaceSegs space_segs(runs);
    size_t i = 0;
    while (i < chars.size()) {
        if (chars[i].is_break) {
            Word br;
            br.seg_begin = words.segs.size();
            // No glyphs, but the run's font, so that the break's line is as tall as that font.
            words.segs.push_back(run_seg(chars[i], runs));
            br.seg_end = words.segs.size();
            br.is_break = true;
            words.list.push_back(br);
            ++i;
            continue;
        }
        if (is_white_space(chars[i].ch)) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < chars.size() && !ends_word(chars[end])) ++end;
        Word word;
        word.seg_begin = words.segs.size();
        word.width = append_segs(chars, i, end, runs, words.segs);
        if (break_width && word.width > *break_width) split_word(chars, i, end, runs, *break_width, words, word);
        word.seg_end = words.segs.size();
        if (end < chars.size() && !chars[end].is_break) {
            word.spaced = true;
            word.gap_level = chars[end].level;
            word.space_after = spaces.of(runs[chars[end].run]);
            if (const std::optional<Seg>& seg = space_segs.of(chars[end].run)) {
                word.space_seg = words.segs.size();
                words.segs.push_back(*seg);
            }
        }
        words.list.push_back(word);
        i = end;
    }
    return words;
}

float shift_of(const Seg& seg) {
    if (seg.vertical_align == VerticalAlign::Super) return 0.33f * seg.size;
    if (seg.vertical_align == VerticalAlign::Sub) return -0.2f * seg.size;
    return 0;
}

struct LineMetrics {
    float height = 0;
    float baseline = 0;
};

LineMetrics line_metrics(const std::vector<Seg>& segs, const Word* begin, const Word* end) {
    float a = 0, d = 0, l = 0;
    for (const Word* w = begin; w != end; ++w) {
        for (size_t i = w->seg_begin; i < w->seg_end; ++i) {
            const Seg& seg = segs[i];
            const text::FontMetrics& m = seg.face->metrics;
            const float scale = scale_of(*seg.face, seg.size);
            const float shift = shift_of(seg);
            a = std::max(a, static_cast<float>(m.ascender) * scale + shift);
            d = std::max(d, -static_cast<float>(m.descender) * scale - shift);
            const float own = seg.line_height
                                  ? *seg.line_height
                                  : static_cast<float>(m.ascender - m.descender + m.line_gap) * scale;
            l = std::max(l, own);
        }
    }
    LineMetrics lm;
    lm.height = std::max(l, a + d);
    lm.baseline = a + (lm.height - a - d) * 0.5f;
    return lm;
}

bool merges(const GlyphRun& run, const Seg& seg) {
    return run.id == seg.id && run.size == seg.size && run.color == seg.color &&
           same_face_style(*run.face, *seg.face);
}

// The glyph run segment `i` of a line goes to: the line's last run when it has the same id,
// size, colour and face style (only the run just before is compared), else a new one sized for
// every following segment that will merge into it.
GlyphRun& run_for(std::vector<GlyphRun>& runs, const std::vector<Seg>& segs, size_t i, size_t line_end,
                  bool join = true) {
    const Seg& seg = segs[i];
    if (join && !runs.empty() && merges(runs.back(), seg)) return runs.back();
    GlyphRun& run = runs.emplace_back();
    run.face = seg.face;
    run.id = seg.id;
    run.size = seg.size;
    run.color = seg.color;
    size_t glyphs = 0, bytes = 0;
    for (size_t k = i; k < line_end && merges(run, segs[k]); ++k) {
        glyphs += segs[k].glyphs.size();
        bytes += segs[k].text.size();
    }
    run.glyphs.reserve(glyphs);
    run.text.reserve(bytes);
    return run;
}

// Appends the segment's glyphs from `pen` on, their clusters moved to where the segment's
// text lands in the run's text; returns the pen after them.
float place_seg(GlyphRun& run, const Seg& seg, float pen, float y) {
    const float scale = scale_of(*seg.face, seg.size);
    const auto base = static_cast<uint32_t>(run.text.size());
    run.text += seg.text;
    for (const ShapedGlyph& g : seg.glyphs) {
        run.glyphs.push_back(PlacedGlyph{pen + static_cast<float>(g.x_offset) * scale,
                                         y - static_cast<float>(g.y_offset) * scale, g.glyph, base + g.cluster});
        pen += static_cast<float>(g.x_advance) * scale + seg.letter_spacing;
    }
    return pen;
}

void note_link(LineBox& line, const Seg& seg, const std::vector<InlineRun>& runs, float start, float end,
               const InlineLink*& open) {
    if (!seg.link) {
        open = nullptr;
        return;
    }
    if (open == seg.link && !line.links.empty()) {
        line.links.back().width = end - line.links.back().x;
        return;
    }
    line.links.push_back(LinkSpan{runs[seg.run].link, start, end - start});
    open = seg.link;
}

// One thing a line places: a segment, or the gap after a word.
struct LineItem {
    const Word* gap_of = nullptr;  // set for a gap
    size_t seg = 0;                // else the segment
    uint8_t level = 0;
};

// The segments of a line holding right-to-left text and the gaps between its words, in
// logical order.
std::vector<LineItem> line_items(const std::vector<Seg>& segs, const Word* begin, const Word* end) {
    std::vector<LineItem> items;
    for (const Word* w = begin; w != end; ++w) {
        for (size_t i = w->seg_begin; i < w->seg_end; ++i) items.push_back(LineItem{nullptr, i, segs[i].level});
        if (w + 1 != end && !(w + 1)->is_break) items.push_back(LineItem{w, 0, w->gap_level});
    }
    return items;
}

// The indices of `items` left to right. Right-to-left segments were shaped into visual order
// already, and digits inside right-to-left text keep reading left to right.
std::vector<size_t> visual_order(const std::vector<LineItem>& items) {
    std::vector<uint8_t> levels(items.size());
    for (size_t i = 0; i < items.size(); ++i) levels[i] = items[i].level;
    return text::visual_order(levels);
}

// `wrapped`: the line ends because the next word did not fit, not at a break or the end.
LineBox place_line(const std::vector<Seg>& segs, const Word* begin, const Word* end,
                   const std::vector<InlineRun>& runs, TextAlign align, float available, bool wrapped) {
    LineBox line;
    const LineMetrics lm = line_metrics(segs, begin, end);
    line.height = lm.height;
    // A break ends its line, so it can only be last; the gap before it is trailing space.
    const Word* text_end = end;
    if (text_end != begin && (text_end - 1)->is_break) --text_end;
    for (const Word* w = begin; w != text_end; ++w) {
        line.width += w->width;
        if (w + 1 != text_end) line.width += w->space_after;
    }
    float pen = 0;
    if (align == TextAlign::Right)
        pen = std::max(0.0f, available - line.width);
    else if (align == TextAlign::Center)
        pen = std::max(0.0f, (available - line.width) * 0.5f);
    const InlineLink* open_link = nullptr;
    const size_t line_end = (end - 1)->seg_end;
    bool join = true;  // whether a segment may continue the line's last glyph run
    const auto place_segment = [&](size_t i) {
        const Seg& seg = segs[i];
        if (seg.glyphs.empty()) return;
        const float seg_start = pen;
        pen = place_seg(run_for(line.runs, segs, i, line_end, join), seg, pen, lm.baseline - shift_of(seg));
        note_link(line, seg, runs, seg_start, pen, open_link);
    };
    // The space glyph sits in the gap; the gap's width stays the layout's own.
    const auto place_gap = [&](const Word* w) {
        if (w + 1 != end && !(w + 1)->is_break && w->space_seg) {
            const Seg& space = segs[*w->space_seg];
            place_seg(run_for(line.runs, segs, *w->space_seg, *w->space_seg + 1, join), space, pen,
                      lm.baseline - shift_of(space));
        }
        pen += w->space_after;
    };
    const bool bidi = std::any_of(segs.begin() + static_cast<std::ptrdiff_t>(begin->seg_begin),
                                  segs.begin() + static_cast<std::ptrdiff_t>(line_end),
                                  [](const Seg& seg) { return seg.level != 0; });
    if (bidi) {
        // Positions come from the visual order; the glyphs are written in logical order, each
        // segment and gap a glyph run of its own, so that extractors which take text in the
        // order it is drawn, and reverse right-to-left letters within a run, give it as typed.
        const std::vector<LineItem> items = line_items(segs, begin, end);
        std::vector<float> x(items.size());
        for (size_t i : visual_order(items)) {
            x[i] = pen;
            if (items[i].gap_of)
                pen += items[i].gap_of->space_after;
            else
                pen += segs[items[i].seg].glyphs.empty() ? 0.0f : segs[items[i].seg].width;
        }
        join = false;
        for (size_t i = 0; i < items.size(); ++i) {
            pen = x[i];
            open_link = nullptr;
            if (items[i].gap_of)
                place_gap(items[i].gap_of);
            else
                place_segment(items[i].seg);
        }
    } else {
        for (const Word* w = begin; w != end; ++w) {
            for (size_t i = w->seg_begin; i < w->seg_end; ++i) place_segment(i);
            place_gap(w);
        }
    }
    // Runs follow the typed order in both branches, so the last one holds the line's last word.
    if (wrapped && (end - 1)->spaced && !line.runs.empty()) line.runs.back().breaks_at_space = true;
    return line;
}

}  // namespace

ParagraphLayout layout_paragraph(const std::vector<InlineRun>& runs, const text::FontRegistry& registry,
                                 TextAlign align, error::Diagnostics& diags, float width, bool break_words) {
    std::vector<CharInfo> chars = map_characters(runs, registry, diags);
    resolve_levels(chars);
    const Words words = make_words(chars, runs, break_words ? std::optional<float>(width) : std::nullopt);
    const std::vector<Word>& list = words.list;
    ParagraphLayout p;
    size_t line_start = 0;
    float x = 0;
    const auto close_line = [&](size_t end, bool wrapped = false) {
        LineBox line =
            place_line(words.segs, list.data() + line_start, list.data() + end, runs, align, width, wrapped);
        line.y = p.height;
        p.height += line.height;
        p.width = std::max(p.width, line.width);
        p.lines.push_back(std::move(line));
    };
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].is_break) {
            close_line(i + 1);
            line_start = i + 1;
            x = 0;
            continue;
        }
        if (i > line_start && x + list[i].width > width) {
            close_line(i, true);
            line_start = i;
            x = 0;
        }
        x += list[i].width + list[i].space_after;
    }
    if (line_start < list.size()) close_line(list.size());
    return p;
}

namespace {

const StyleMemo::Entry& resolve_text_style(const InlineItem::Text& t, const text::FontRegistry& registry,
                                           float font_size, float width, StyleMemo& memo) {
    const StyleMemo::Key key{&t.style.entries(),   t.font_steps.get(), &registry, font_size, width,
                             FontSizeRule::Inherit};
    auto it = memo.entries.find(key);
    if (it != memo.entries.end()) return it->second;
    const float size = font_size_through(t.font_steps, font_size);
    BoxStyle s = resolve_box_style(t.style, size, width, FontSizeRule::Inherit);
    // With no family named, the registry's answer is its default face whatever the weight and
    // style, so bold and italic text would come out regular. Name the default face's family
    // instead: selection then weighs weight and style within it, and fallback searches it first.
    if (s.font_families.empty()) {
        if (const FontFace* fallback = registry.select({}, 400, false)) s.font_families = {fallback->family};
    }
    const FontFace* face = registry.select(s.font_families, s.font_weight, s.italic);
    return memo.entries.emplace(key, StyleMemo::Entry{std::move(s), face}).first->second;
}

}  // namespace

std::vector<InlineRun> build_runs(const std::vector<InlineItem>& items, const text::FontRegistry& registry,
                                  float font_size, float width, StyleMemo* memo) {
    StyleMemo local;
    StyleMemo& styles = memo ? *memo : local;
    std::vector<InlineRun> runs;
    for (const InlineItem& item : items) {
        const auto* t = std::get_if<InlineItem::Text>(&item.value);
        if (!t) continue;
        const StyleMemo::Entry& resolved = resolve_text_style(*t, registry, font_size, width, styles);
        if (!resolved.face) continue;
        const BoxStyle& s = resolved.style;
        InlineRun run;
        run.text = t->text;
        run.face = resolved.face;
        run.families = s.font_families;
        run.line_height = s.line_height;
        run.id = t->id;
        run.size = s.font_size;
        run.letter_spacing = s.letter_spacing;
        run.color = s.color;
        run.weight = s.font_weight;
        run.italic = s.italic;
        run.vertical_align = s.vertical_align;
        run.link = t->link;
        run.is_break = t->is_break;
        runs.push_back(std::move(run));
    }
    return runs;
}

}  // namespace vellox::layout
