// Font embedding: the faces and glyphs the document uses, each face written as a Type0 font
// with Identity-H encoding over one CIDFont, its descriptor, the subset font file and its
// ToUnicode map. The map is written in every mode: without it Identity-H codes are bare glyph
// numbers and a reader can neither search, copy nor extract the text.
//
// The codes painted are the glyph numbers of the font file actually embedded. They are fixed
// once by `prepare`, from the subset plan, into a table per font, so painting a glyph is one
// lookup. When subsetting fails the whole font is embedded and the codes are the face's own
// glyph ids, so every glyph still draws as itself.

#include <algorithm>

#include "emit/stores.h"
#include "error/check.h"

namespace vellox::emit {

namespace {

// Each fragment is walked with its children, so nested text is reached too.
void collect_list(FontStore& store, const std::vector<layout::Fragment>& list) {
    for (const layout::Fragment& f : list) store.collect_fragment(f);
}

// Decodes UTF-8, malformed bytes as U+FFFD; the watermark text is caller input.
std::u32string decode_utf8(std::string_view s) {
    // Worked example: "é" as C3 A9 takes the two-byte branch, cp starts at 0x03 and becomes (0x03
    // << 6) | 0x29 = 0xE9. A lead byte that fits no length, such as a stray 0x80, gives len 0 and
    // one U+FFFD.
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        int len = b0 < 0x80             ? 1
                  : (b0 & 0xE0) == 0xC0 ? 2
                  : (b0 & 0xF0) == 0xE0 ? 3
                  : (b0 & 0xF8) == 0xF0 ? 4
                                        : 0;
        char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
        // A sequence cut short by the end of the string fails here, so a truncated character costs
        // one U+FFFD per byte rather than a read past the end.
        bool ok = len > 0 && i + static_cast<size_t>(len) <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            ok = (b & 0xC0) == 0x80;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Overlong forms, values past U+10FFFF and surrogates are rejected. For example, C0 80
        // decodes to 0, below the two-byte minimum 0x80, and becomes two U+FFFD, one per byte,
        // since each failure advances a single byte.
        static constexpr char32_t min_of_len[] = {0, 0, 0x80, 0x800, 0x10000};
        if (ok && (cp < min_of_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
        } else {
            out.push_back(cp);
            i += static_cast<size_t>(len);
        }
    }
    return out;
}

// The fallback numbering is the identity up to the largest collected glyph id, so each collected
// glyph's code is its own id, matching a whole font read with CIDToGIDMap Identity. With no
// glyphs, both tables hold just glyph 0.
FontSubset whole_font(const UsedFont& font) {
    FontSubset s;
    s.file = whole_font_file(font.face.data());
    s.is_whole_font = true;
    const uint16_t max_glyph = font.glyphs.empty() ? 0 : *font.glyphs.rbegin();
    s.new_to_old.resize(size_t{max_glyph} + 1);
    s.old_to_new.resize(size_t{max_glyph} + 1);
    for (size_t g = 0; g <= max_glyph; ++g) {
        s.new_to_old[g] = static_cast<uint16_t>(g);
        s.old_to_new[g] = static_cast<int32_t>(g);
    }
    return s;
}

// Font units to the thousandths of an em that PDF font dictionaries use.
double per_mille(double units, uint16_t units_per_em) {
    // A face whose head table says 0 units per em has no meaningful scale; read it as 1000.
    return units * 1000.0 / (units_per_em == 0 ? 1000.0 : units_per_em);
}

// The variant fonts of `font` from object `first` on: each a copy of the font's Type0
// dictionary (`type0`) over the same CIDFont, with a map of the glyphs that stand for a
// further text there.
void write_variants(pdf::Writer& writer, const UsedFont& font, const FontSubset& subset, pdf::Dict type0,
                    int64_t first) {
    // Variant v occupies objects first and first + 1, then the next variant starts two objects
    // later. For example, with L = 10 the variants begin at 15, 17 and so on, matching objects_of.
    for (size_t v = 1; v <= font.variants; ++v) {
        const pdf::Ref dict = pdf::ref(first), map = pdf::ref(first + 1);
        first += FontStore::objects_per_variant;
        std::vector<CodeText> pairs;
        for (const auto& [glyph, texts] : font.variant_texts) {
            // A glyph enters variant v's map only if it has a v-th further text and a code in the
            // embedded font. Other codes have no entry in that map.
            if (texts.size() < v || glyph >= subset.old_to_new.size() || subset.old_to_new[glyph] < 0) continue;
            pairs.push_back(CodeText{static_cast<uint16_t>(subset.old_to_new[glyph]), texts[v - 1]});
        }
        // to_unicode_cmap expects pairs sorted by code. Codes are unique here because each glyph
        // id has at most one subset number.
        std::sort(pairs.begin(), pairs.end(), [](const CodeText& a, const CodeText& b) { return a.code < b.code; });
        // type0 is this function's own copy. Overwriting ToUnicode on each pass keeps BaseFont and
        // DescendantFonts, so every variant shares the one CIDFont.
        type0.set("ToUnicode", map);
        writer.write_object(dict.number, type0);
        writer.write_stream(map.number, pdf::Dict{}, to_unicode_cmap(pairs));
    }
}

}  // namespace

bool same_face(const text::FontFace& a, const text::FontFace& b) {
    const auto da = a.data(), db = b.data();
    return da.data() == db.data() && da.size() == db.size();
}

// Store indices follow first appearance, page by page, in the order body, header, footer,
// footnotes. These indices become the resource names and object order later.
FontStore FontStore::collect(const std::vector<paginate::Page>& pages) {
    FontStore store;
    for (const paginate::Page& page : pages) {
        collect_list(store, page.body);
        collect_list(store, page.header);
        collect_list(store, page.footer);
        collect_list(store, page.footnotes);
    }
    return store;
}

void FontStore::collect_fragment(const layout::Fragment& fragment) {
    if (fragment.content.is_text()) {
        const auto& text = fragment.content.as_text();
        const size_t index = face_index(text.face);
        // A run without source text only marks its glyphs as used, with no text, so the ToUnicode
        // map falls back to ligature, reverse-cmap and substitution lookups for them.
        if (text.text.empty()) {
            for (const layout::PlacedGlyph& g : text.glyphs) insert_glyph(index, g.glyph);
        } else {
            add_space(index);
            const std::string_view source = text.text;
            for_each_span(std::span<const layout::PlacedGlyph>(text.glyphs), source.size(),
                          [&](size_t i, GlyphSpan span) {
                              // Only the first glyph of a cluster is given the cluster's bytes, so
                              // no text is counted twice.
                              if (!span.follows)
                                  add_text_glyph(index, text.glyphs[i].glyph,
                                                 source.substr(span.begin, span.end - span.begin));
                          });
        }
    }
    for (const layout::Fragment& child : fragment.children) collect_fragment(child);
}

std::optional<size_t> FontStore::find(const text::FontFace& face) const {
    for (size_t i = 0; i < fonts_.size(); ++i) {
        if (same_face(fonts_[i].face, face)) return i;
    }
    return std::nullopt;
}

size_t FontStore::face_index(const text::FontFace& face) {
    // The search is linear over the fonts collected so far, using the same data-block identity as
    // same_face.
    if (auto i = find(face)) return *i;
    VELLOX_CHECK(subsets_.empty(), "fonts are collected before they are prepared");
    // Every per-font vector is appended together, so that all of them stay indexable by the same
    // store index. The 65536 flags in seen_ cover any uint16_t glyph id.
    fonts_.push_back(UsedFont{face, {}, {}, {}, 0});
    seen_.emplace_back(size_t{65536}, false);
    uses_.emplace_back();
    first_use_.emplace_back();
    first_texts_.emplace_back();
    ascii_.emplace_back().fill(0);
    has_space_.push_back(false);
    split_.push_back(false);
    return fonts_.size() - 1;
}

void FontStore::insert_glyph(size_t index, uint16_t glyph) {
    if (seen_[index][glyph]) return;
    seen_[index][glyph] = true;
    fonts_[index].glyphs.insert(glyph);
}

// This does the same as the text branch of collect_fragment, but over a span list that is always
// built. The space glyph is added only when there is source text.
void FontStore::add_shaped(size_t index, std::string_view text, std::span<const text::ShapedGlyph> glyphs) {
    VELLOX_CHECK(subsets_.empty(), "fonts are collected before they are prepared");
    if (!text.empty()) add_space(index);
    const std::vector<GlyphSpan> spans = glyph_spans(glyphs, text.size());
    for (size_t i = 0; i < spans.size(); ++i) {
        if (!spans[i].follows)
            add_text_glyph(index, glyphs[i].glyph, text.substr(spans[i].begin, spans[i].end - spans[i].begin));
    }
}

void FontStore::add_space(size_t index) {
    if (has_space_[index]) return;
    has_space_[index] = true;
    // A face with no space, or one that maps space to glyph 0, gets nothing here.
    if (auto space = fonts_[index].face.glyph_index(U' '); space && *space != 0) add_use(index, *space, " ");
}

void FontStore::add_glyph_of_text(size_t index, uint16_t glyph, std::string_view text) {
    // Example: decomposed "é" (65 CC 81) gives head "e" on the glyph and tail U+0301 on the font's
    // U+0301 glyph. The split_ flag then stops codes_alone from reporting true for this font.
    if (auto split = split_marks(index, text)) {
        split_[index] = true;
        add_use(index, glyph, split->head);
        add_use(index, split->carrier, split->tail);
        return;
    }
    add_use(index, glyph, text);
}

std::optional<MarkSplit> FontStore::split_at_mark(size_t index, std::string_view text) const {
    const std::u32string chars = decode_utf8(text);
    const auto length = [](char32_t ch) -> size_t { return ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4; };
    size_t total = 0;
    for (char32_t ch : chars) total += length(ch);
    // Each malformed byte decodes to U+FFFD, counted as 3 bytes, so any malformed input makes
    // total exceed text.size().
    if (total != text.size()) return std::nullopt;  // malformed bytes: offsets would not agree
    size_t at = 0;  // byte offset of chars[k]
    for (size_t k = 0; k < chars.size(); ++k) {
        const char32_t ch = chars[k];
        // A mark at position 0 has nothing before it to carry a head, so it is never split. The
        // first mark after that cuts the text, and everything from it on goes into the tail.
        if (k > 0 && is_combining_mark(ch)) {
            const auto carrier = fonts_[index].face.glyph_index(ch);
            if (!carrier || *carrier == 0) return std::nullopt;
            return MarkSplit{text.substr(0, at), text.substr(at), *carrier};
        }
        at += length(ch);
    }
    return std::nullopt;
}

void FontStore::add_use(size_t index, uint16_t glyph, std::string_view text) {
    std::vector<uint32_t>& first = first_use_[index];
    // This is the fast path: the same glyph standing again for its first text returns without
    // touching uses_.
    if (glyph < first.size() && first[glyph] != 0 && first_texts_[index][first[glyph] - 1] == text) return;
    insert_glyph(index, glyph);
    // An empty text marks the glyph as used but records no text and no variant.
    if (text.empty()) return;
    std::vector<std::string>& known = uses_[index][glyph];
    if (std::find(known.begin(), known.end(), text) != known.end()) return;
    known.emplace_back(text);
    UsedFont& font = fonts_[index];
    // The first text of a glyph becomes the font's own text for it. try_emplace leaves any earlier
    // shaped_text entry as it was.
    if (known.size() == 1) {
        if (glyph >= first.size()) first.resize(size_t{glyph} + 1, 0);
        first_texts_[index].emplace_back(text);
        first[glyph] = static_cast<uint32_t>(first_texts_[index].size());
        font.shaped_text.try_emplace(glyph, decode_utf8(text));
        return;
    }
    // Example: glyph 5 first drawn as "i", then as "ı". known becomes {"i","ı"}, variant_texts[5]
    // becomes {"ı"} and variants rises to 1, so a second Type0 font is written for it.
    std::vector<std::u32string>& more = font.variant_texts[glyph];
    more.push_back(decode_utf8(text));
    font.variants = std::max(font.variants, more.size());
}

GlyphCode FontStore::code_by_text(size_t index, uint16_t glyph, std::string_view text) const {
    const uint16_t code = remap(index, glyph);
    const auto& uses = uses_[index];
    const auto it = uses.find(glyph);
    if (it == uses.end()) return {code, 0};
    const auto at = std::find(it->second.begin(), it->second.end(), text);
    // The variant is the text's position in the glyph's list. The first text, or a text never
    // recorded, paints with the font itself (variant 0).
    const auto variant = static_cast<uint16_t>(at == it->second.end() ? 0 : at - it->second.begin());
    return {code, variant};
}

// Example: index 2 and variant 0 give "F2"; variant 3 gives "F2v3".
std::string FontStore::resource_name(size_t index, size_t variant) {
    std::string name = "F" + std::to_string(index);
    if (variant > 0) name += "v" + std::to_string(variant);
    return name;
}

void FontStore::prepare() {
    VELLOX_CHECK(subsets_.empty(), "fonts are prepared once");
    subsets_.reserve(fonts_.size());
    for (const UsedFont& font : fonts_) {
        // subsets_ is filled in the order of fonts_, so index i of each refers to the same face.
        // Any face whose subset fails is embedded whole, with identity codes.
        auto subset = subset_font(font.face.data(), font.glyphs);
        subsets_.push_back(subset ? std::move(*subset) : whole_font(font));
    }
}

std::string base_font_name(std::string_view family, int64_t number) {
    std::string out;
    // Example: number 30 gives 30 % 26 = 4, which is 'E', then 1, which is 'B', then four 'A's:
    // "EBAAAA+". A negative number reads as 0. Only ASCII letters and digits of the family are
    // kept, so "Noto Sans-Bold" gives "NotoSansBold".
    int64_t n = number < 0 ? 0 : number;
    for (int j = 0; j < 6; ++j) {
        out.push_back(static_cast<char>('A' + n % 26));
        n /= 26;
    }
    out.push_back('+');
    for (char c : family) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(c);
    }
    return out;
}

std::vector<int32_t> FontStore::write(pdf::Writer& writer, int32_t& counter) const {
    VELLOX_CHECK(subsets_.size() == fonts_.size(), "fonts are prepared before they are written");
    std::vector<int32_t> type0s;
    for (size_t i = 0; i < fonts_.size(); ++i) {
        const UsedFont& font = fonts_[i];
        const FontSubset& subset = subsets_[i];
        const int64_t L = counter;
        const pdf::Ref type0 = pdf::ref(L), cid = pdf::ref(L + 1), descriptor = pdf::ref(L + 2),
                       file = pdf::ref(L + 3), to_unicode = pdf::ref(L + 4);
        // The counter is advanced before anything is written, past the five fixed objects and two
        // per variant, so the variants' numbers (from L + 5) stay inside this font's block.
        counter = pdf::ref(L + objects_of(i)).number;
        // The tag is taken from the font file's object number, which differs for each font in one
        // document.
        const std::string base = base_font_name(font.face.family, L + 3);
        const bool truetype = font.face.has_truetype_outlines();
        const uint16_t upem = font.face.metrics.units_per_em;

        pdf::Dict t0;
        t0.set("Type", pdf::name("Font")).set("Subtype", pdf::name("Type0")).set("BaseFont", pdf::name(base));
        t0.set("Encoding", pdf::name("Identity-H")).set("DescendantFonts", pdf::array(cid));
        t0.set("ToUnicode", to_unicode);
        writer.write_object(type0.number, t0);

        pdf::Array widths;
        widths.reserve(subset.new_to_old.size());
        // There is one width per subset number, in order, starting at CID 0 in W. A glyph without
        // an advance gets width 0, as does any CID past the list (DW 0).
        for (uint16_t old : subset.new_to_old)
            widths.emplace_back(per_mille(font.face.glyph_advance(old).value_or(0), upem));
        pdf::Dict cf;
        cf.set("Type", pdf::name("Font"))
            .set("Subtype", pdf::name(truetype ? "CIDFontType2" : "CIDFontType0"));
        cf.set("BaseFont", pdf::name(base));
        cf.set("CIDSystemInfo", pdf::Dict{}
                                    .set("Registry", pdf::literal("Adobe"))
                                    .set("Ordering", pdf::literal("Identity"))
                                    .set("Supplement", 0));
        // CIDToGIDMap Identity is correct because the codes painted are already glyph numbers of
        // the embedded file, whether subset or whole.
        cf.set("FontDescriptor", descriptor).set("CIDToGIDMap", pdf::name("Identity")).set("DW", 0);
        cf.set("W", pdf::array(0, std::move(widths)));
        writer.write_object(cid.number, cf);

        const text::BoundingBox bbox = font.face.bounding_box();
        const double ascent = per_mille(font.face.metrics.ascender, upem);
        pdf::Dict fd;
        // Flags 32 is the Nonsymbolic bit of the PDF font descriptor flags.
        fd.set("Type", pdf::name("FontDescriptor")).set("FontName", pdf::name(base)).set("Flags", 32);
        fd.set("FontBBox", pdf::array(per_mille(bbox.x_min, upem), per_mille(bbox.y_min, upem),
                                      per_mille(bbox.x_max, upem), per_mille(bbox.y_max, upem)));
        fd.set("ItalicAngle", 0)
            .set("Ascent", ascent)
            .set("Descent", per_mille(font.face.metrics.descender, upem));
        fd.set("CapHeight", ascent).set("StemV", 80).set(truetype ? "FontFile2" : "FontFile3", file);
        writer.write_object(descriptor.number, fd);

        pdf::Dict ff;
        // ISO 32000-1 9.9 asks for /Length1 on TrueType font programs.
        if (truetype)
            ff.set("Length1", static_cast<int64_t>(subset.file.size()));
        else
            ff.set("Subtype", pdf::name("OpenType"));
        writer.write_stream(file.number, std::move(ff), subset.file);

        // The main map gives each code its shaped text first, then falls back to the GSUB sources
        // read from the face for glyphs without shaped text.
        const std::vector<CodeText> pairs = glyph_texts(font, subset, read_glyph_sources(font.face.data()));
        writer.write_stream(to_unicode.number, pdf::Dict{}, to_unicode_cmap(pairs));
        type0s.push_back(type0.number);
        // t0 already holds the main ToUnicode map. write_variants receives a copy and replaces
        // that entry only in its own objects.
        write_variants(writer, font, subset, t0, L + objects_per_font);
    }
    return type0s;
}

}  // namespace vellox::emit
