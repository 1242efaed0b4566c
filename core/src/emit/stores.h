#pragma once
// The emit module's own records besides fonts: images, cross references, the object plan and
// the painting context, with the functions of each phase.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "emit/emit.h"
#include "emit/fonts.h"
#include "emit/pdf/writer.h"
#include "image/image.h"
#include "layout/layout.h"
#include "paginate/paginate.h"

namespace vellox::emit {

// CSS px to PDF points.
inline constexpr double pt_per_px = 0.75;

// ---- images (images.cpp) ------------------------------------------------------------------

struct UsedImage {
    std::string key;  // resolver name, compared byte for byte
    // Shared with the resolver that decoded it, so layout's decoding is embedded as it is.
    std::shared_ptr<const image::RasterImage> image;
};

struct XObjectRef {
    int32_t xobject = 0;
    std::optional<int32_t> mask;
};

// Every distinct image the pages show, decoded once, in the order first recorded.
class ImageStore {
public:
    static ImageStore collect(const std::vector<paginate::Page>& pages, const image::ImageResolver& resolver);
    void collect_fragment(const layout::Fragment& fragment, const image::ImageResolver& resolver);
    // Resolves and decodes `key` unless present; a key that fails is not remembered.
    void record(std::string_view key, const image::ImageResolver& resolver);
    std::optional<size_t> find(std::string_view key) const;

    std::vector<XObjectRef> xobject_refs(int32_t first) const;
    void write(pdf::Writer& writer, int32_t& counter) const;

    size_t size() const { return images_.size(); }
    const std::vector<UsedImage>& images() const { return images_; }

private:
    std::vector<UsedImage> images_;
    std::map<std::string, size_t, std::less<>> index_;
};

void write_xobject(pdf::Writer& writer, int32_t number, const image::RasterImage& image,
                   std::optional<int32_t> mask);

// ---- links and destinations (xref.cpp) ----------------------------------------------------

struct Destination {
    uint32_t page = 0;
    float x = 0, y = 0;       // CSS px on the page
    float page_height = 0;    // points
};

struct Link {
    std::string target;
    float x = 0, y = 0, width = 0, height = 0;  // CSS px on the page
    float page_height = 0;                      // points
};

struct Xref {
    std::vector<std::vector<Link>> links;               // one list per page
    std::map<std::string, Destination> destinations;    // ordered by the names' bytes

    size_t link_count() const;
};

// Gathers the anchors and links of `fragment` and its subtree on page `page`.
void walk(const layout::Fragment& fragment, uint32_t page, std::map<std::string, Destination>& destinations,
          std::vector<Link>& page_links, float page_height);
Xref collect_xref(const std::vector<paginate::Page>& pages);

void write_destinations(pdf::Writer& writer, int32_t number, const Xref& xref,
                        const std::vector<int32_t>& page_objects);
struct LinkMarks {
    bool print_flag = false;  // /F 4 (Print) on every annotation, as PDF/A requires
    // Tagged output: the /StructParent key of the first annotation, the others counting up in
    // document order; each annotation also gets a /Contents that names its target.
    std::optional<int64_t> first_struct_parent;
};
void write_links(pdf::Writer& writer, const Xref& xref, const std::vector<int32_t>& link_refs,
                 const LinkMarks& marks);

// ---- painting (paint.cpp) -------------------------------------------------------------------

// Colours with partial alpha are painted through one constant-alpha graphics state per
// alpha value, named "GSa" and the value (1 to 254); every page lists all the document uses.
std::set<uint8_t> collect_alphas(const std::vector<paginate::Page>& pages);
std::string alpha_state_name(uint8_t alpha);
// Adds << /Type /ExtGState /ca a /CA a >> under each state's name.
void add_alpha_states(pdf::Dict& ext_g_state, const std::set<uint8_t>& alphas);

struct PaintCtx {
    const FontStore& fonts;
    const ImageStore& images;
    double page_height = 0;  // points
    double page_width = 0;   // points
    bool cmyk = false;
    // Partial alpha is painted through its graphics state; PDF/A forbids that transparency,
    // and there such colours are painted opaque.
    bool allow_alpha = true;
    // Write the space each wrapped line was broken at (tagged output, whose readers need it).
    bool break_spaces = false;
};

// Shows glyphs of font `index` inside a text object whose font is already the font's own
// ("F<index>" at `size_pt`), one text matrix per glyph, switching to the variant whose map
// gives each glyph's text.
struct GlyphPen {
    pdf::Content& content;
    const FontStore& fonts;
    size_t index = 0;
    double size_pt = 0;
    uint16_t variant = 0;
    bool invisible = false;  // the text object already draws nothing (3 Tr)
    // Each glyph after the first is shown in a text object of its own (`writing_plan`).
    bool clusters_apart = false;
    bool shown = false;

    void show(uint16_t glyph, std::string_view text, double x, double y);

private:
    void show_code(uint16_t glyph, std::string_view text, double x, double y);
};

// How a run's glyphs are written. Glyphs stand where the visual order puts them, but a run
// placed right to left (its clusters falling, as the shaper gives right-to-left text) is
// written cluster by cluster in the order typed, each cluster's glyphs in their own order. Such
// a run, and any run of a right-to-left script's characters (its digits too), writes each
// cluster in a text object of its own: readers that take text in writing order read the
// letters as typed, those that sort by position reorder right-to-left text themselves, and
// those that reverse the right-to-left script's characters met within one text object find
// none to reverse.
// PDF.js still joins right-to-left words, and no order serves it without losing another
// reader: it adds a space only where the next glyph stands right of the previous one's end,
// reverses the right-to-left letters of each stretch it reads without a jump to the left, and
// ignores replacement text, as mupdf does, which keeps the order written. As typed, every gap
// between right-to-left words is a jump to the left; left to right, mupdf reads them reversed.
struct WritingPlan {
    std::vector<size_t> order;  // glyph indices in writing order
    bool clusters_apart = false;
    bool right_to_left = false;  // placed right to left, written in reverse
};
template <class Glyph>
WritingPlan writing_plan(std::span<const Glyph> glyphs, std::string_view text) {
    bool right_to_left = false;
    for (size_t i = 1; i < glyphs.size() && !right_to_left; ++i)
        right_to_left = glyphs[i].cluster < glyphs[i - 1].cluster;
    WritingPlan plan;
    plan.clusters_apart = right_to_left || text::holds_right_to_left_script(text);
    plan.right_to_left = right_to_left;
    plan.order.reserve(glyphs.size());
    if (!right_to_left) {
        for (size_t i = 0; i < glyphs.size(); ++i) plan.order.push_back(i);
        return plan;
    }
    for (size_t end = glyphs.size(); end > 0;) {
        size_t begin = end - 1;
        while (begin > 0 && glyphs[begin - 1].cluster == glyphs[end - 1].cluster) --begin;
        for (size_t i = begin; i < end; ++i) plan.order.push_back(i);
        end = begin;
    }
    return plan;
}

// A glyph drawn as its outline (a later glyph of a cluster): face glyph id and origin in the
// current user space, points.
struct OutlineGlyph {
    uint16_t glyph = 0;
    double x = 0, y = 0;
};
// Fills the outlines of `glyphs` with the current fill colour; outside any text object.
void paint_outlines(pdf::Content& content, const text::FontFace& face, double size_pt,
                    std::span<const OutlineGlyph> glyphs);

void paint_fragment(pdf::Content& content, const layout::Fragment& fragment, const PaintCtx& ctx,
                    int32_t* counter, bool artifact);
// `paint_fragment` for each of a list of siblings, in order.
void paint_fragments(pdf::Content& content, const std::vector<layout::Fragment>& list, const PaintCtx& ctx,
                     int32_t* counter, bool artifact);
void paint_content(pdf::Content& content, const layout::Fragment& fragment, const PaintCtx& ctx);
void set_fill(pdf::Content& content, layout::Rgba8 color, bool cmyk);
struct PdfRect {
    double x = 0, y = 0, w = 0, h = 0;  // points: left, bottom, width, height
};
void fill_rect(pdf::Content& content, PdfRect rect, layout::Rgba8 color, const PaintCtx& ctx);
// BMC /Artifact; the caller writes the EMC after the artifact's content.
void begin_artifact(pdf::Content& content);
// An image with no alternate text (none, or empty) is decoration: tagged output marks it as an
// artifact and gives it no structure element, since a Figure must describe itself (ISO 14289-1
// 7.3). Painting and the structure plan both ask this, so their numbering stays the same.
bool is_decorative_image(const layout::Fragment& fragment);

// A link in running text: layout gives it a fragment of its own (one per line) beside the text
// runs of its line, covering the link's words, with no content and no children.
bool is_link_span(const layout::Fragment& f);
// The link spans among some siblings, by line (top and height): a paragraph's children are all
// its lines' runs and spans, so a lookup must not scan them all for every run.
using LinkSpans = std::map<std::pair<float, float>, std::vector<size_t>>;
LinkSpans link_spans_by_line(const std::vector<layout::Fragment>& siblings);
// The index in `siblings` of the link span whose stretch of the line holds the first glyph of
// `text`, when `text` is a run of a link's words. A run never holds words of two links or of a
// link and plain text: runs split where the text node changes.
std::optional<size_t> covering_link_span(const LinkSpans& spans,
                                         const std::vector<layout::Fragment>& siblings,
                                         const layout::Fragment& text);
// Running bands are artifacts, except their links and the words of those (with all that lies
// inside them): each link annotation must be in a Link element that holds what it says. Asked
// of each band fragment among its `siblings` (`spans` is theirs) whose parent is an artifact;
// painting and the structure plan both ask it, so their numbering stays the same.
bool is_band_link_content(const layout::Fragment& f, const LinkSpans& spans,
                          const std::vector<layout::Fragment>& siblings);

// ---- document information (info.cpp) -----------------------------------------------------

inline constexpr int64_t default_creation_date = 946684800;  // 2000-01-01T00:00:00Z

struct UtcTime {
    int64_t year = 2000;
    unsigned month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
// The UTC calendar time of a Unix timestamp; 2000-01-01T00:00:00 when the calendar cannot
// represent it.
UtcTime utc_time(int64_t timestamp);
// "D:YYYYMMDDHHmmSSZ"; years clamped to 0000..9999.
std::string pdf_date(int64_t timestamp);

// ---- assembly (document.cpp) -------------------------------------------------------------

// Told the index of each page whose content stream has just been written; the page is not
// read again afterwards.
using PageWritten = std::function<void(size_t)>;

// The whole document; `emit_pdf` and `emit_pdf_with_images` forward here. `random` is used
// only with encryption; `page_written` may be empty.
error::Result<pdf::FileBytes> build(const std::vector<paginate::Page>& pages, const EmitOptions& options,
                                    const image::ImageResolver& resolver, RandomSource& random,
                                    const PageWritten& page_written);

}  // namespace vellox::emit
