#pragma once
// The optional parts of a document that assembly wires in: the structure tree of tagged
// output, PDF/A metadata, the watermark and the encryption of strings and streams. Assembly
// owns the numbering and the order of objects; each part below plans and writes only its own
// objects at the numbers it is given.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emit/emit.h"
#include "emit/fonts.h"
#include "emit/pdf/writer.h"
#include "emit/stores.h"
#include "paginate/paginate.h"

namespace vellox::emit {

// ---- tagging (tagging.cpp) ------------------------------------------------------------------

enum class StructKind : uint8_t {
    Div,
    H1,
    H2,
    H3,
    H4,
    H5,
    H6,
    P,
    L,
    LI,
    LBody,
    Table,
    TR,
    TH,
    TD,
    Figure,
    Span,
    Link,
    Note
};

// One structure element below the Document element.
struct StructNode {
    std::vector<size_t> children;  // node indices, in creation order
    std::vector<int32_t> mcids;    // marked content it owns, in painting order
    std::optional<std::string> alt;
    uint32_t page = 0;
    StructKind kind = StructKind::P;
    // Where the element stands among its parent's own content, as painting meets it: after
    // this many of the parent's MCIDs.
    size_t mcids_before = 0;
};

struct TreeBuilder {
    std::vector<StructNode> nodes;  // creation order
    std::vector<size_t> top;        // children of the Document element
};

// The structure tree of a tagged document, planned before anything is written. Its marked
// content numbers are handed out in the order painting meets the fragments.
struct UaPlan {
    TreeBuilder tree;
    std::vector<int32_t> mcid_counts;  // per page: the page's final marked-content counter
    // Per page, the Link element of each link annotation, in the order `collect_xref` lists the
    // page's links (body, header, footer, footnotes; depth first). A link wrapped over several
    // lines has one annotation per line, all in one element.
    std::vector<std::vector<size_t>> links;
    int32_t root = 0;  // structure tree root; the rest follow it
};

// Walks each page's body, its running bands and its footnotes in painting order; the bands only
// for their links, which become Link elements of the Document element holding their words.
UaPlan plan_structure(const std::vector<paginate::Page>& pages);
// Objects the plan takes from `plan.root` on: root, Document element, nodes, one parent-tree
// array per page, the PDF/UA metadata stream.
int64_t structure_object_count(const UaPlan& plan);
int32_t ua_metadata_number(const UaPlan& plan);
// The parent-tree key of the link annotation at `link_index` in document order: keys 0 to
// page count - 1 belong to the pages' marked content, the annotations follow.
int64_t link_struct_parent(size_t page_count, size_t link_index);
// `link_objects` holds each page's link annotation objects, in the order of `plan.links`.
void write_structure(pdf::Writer& writer, const UaPlan& plan, const std::vector<int32_t>& page_objects,
                     const std::vector<std::vector<int32_t>>& link_objects, const EmitOptions& options);

// ---- PDF/A (pdfa.cpp) ---------------------------------------------------------------------

// Catalog entries: /Metadata and /OutputIntents pointing at the two reserved objects.
void add_pdfa_catalog_entries(pdf::Dict& catalog, int32_t icc_profile, int32_t metadata);
void write_pdfa_objects(pdf::Writer& writer, int32_t icc_profile, int32_t metadata, const EmitOptions& options);
// The text an XML 1.0 parser can be given for caller text: characters XML does not allow (C0
// controls other than tab, line feed and carriage return; U+FFFE, U+FFFF) left out, and bytes
// that are not UTF-8 as U+FFFD. An archival file's Info dictionary holds this text too, so
// that it says the same as the XMP packet (ISO 19005-1 6.7.3; validators check it for every
// part).
std::string xml_readable_text(std::string_view text);
// Whether `push_xml_text` escapes the quote characters; element text needs them unescaped.
enum class XmlQuotes : uint8_t { Keep, Escape };
// Appends `xml_readable_text(text)` so that every XML 1.0 parser reads it back as it stands:
// "&", "<" and ">" (and with `Escape` the two quotes) as entities, and the carriage return as a
// character reference, which line-end handling would otherwise turn into a line feed.
void push_xml_text(std::string& out, std::string_view text, XmlQuotes quotes);
// `push_xml_text` with the quotes escaped: the five XML special characters become entities.
void push_escaped(std::string& out, std::string_view text);
// The 16-byte file identifier derived from the metadata and timestamp.
std::string pdfa_file_identifier(const EmitOptions& options);

// ---- watermark (watermark.cpp) ------------------------------------------------------------

// Tile draws per page at most. A one-pixel image tiled over a page would otherwise take
// hundreds of thousands of draws; 1024 keeps a page's watermark near 50 KB of content.
inline constexpr int64_t max_watermark_tiles = 1024;

// The tiling of a page: tile size in points (the image's own size, scaled up uniformly when
// more than `max_watermark_tiles` tiles would be needed) and the grid that covers the page.
struct TileGrid {
    double width = 0, height = 0;
    int64_t columns = 0, rows = 0;
};
// Needs positive tile sizes; a page without area gets an empty grid.
TileGrid tile_grid(double page_width, double page_height, double tile_width, double tile_height);

// A stretch of the text watermark drawn with one face (the watermark's own, or the face the
// fallback registry found for characters it lacks) and one direction.
struct WatermarkRun {
    const text::FontFace* face = nullptr;  // the watermark's or the registry's; outlives the run
    std::string text;                      // the bytes shaped
    std::vector<text::ShapedGlyph> glyphs;
    size_t typed = 0;   // the run's place in the order typed
    uint8_t level = 0;  // embedding level: odd for right to left
};
// The runs in visual order, left to right.
std::vector<WatermarkRun> watermark_runs(const TextWatermark& mark);

// Puts the watermark's glyphs or image into the stores before numbering.
void register_watermark(const Watermark& watermark, FontStore& fonts, ImageStore& images,
                        const image::ImageResolver& resolver);
// The opacity drawn: clamped to 0..1, the variant's default when not finite.
float watermark_opacity(const Watermark& watermark);
struct WatermarkPage {
    double width = 0, height = 0;  // points
    bool pdf_a = false, pdf_ua = false, cmyk = false;
};
void draw_watermark(pdf::Content& content, const Watermark& watermark, const FontStore& fonts,
                    const ImageStore& images, const WatermarkPage& page);

// ---- encryption (encrypt/) ----------------------------------------------------------------

// Encrypts every string and stream as the writer produces them and supplies the objects the
// security handler adds to the file.
class SecurityHandler : public pdf::Encryptor {
public:
    // The encryption dictionary, written unencrypted as the file's last object.
    virtual pdf::Dict encryption_dictionary() const = 0;
    // The 16-byte file identifier for the trailer's /ID.
    virtual std::string file_identifier() const = 0;
    // Set once an IV could not be drawn; the file written since is unusable.
    virtual std::optional<error::CompileError> failure() const = 0;
};

// Draws the keys, salts and identifier from `random`, which must outlive the handler (it is
// drawn from again for every IV). Fails when the random source fails.
error::Result<std::unique_ptr<SecurityHandler>> make_security_handler(const EncryptionOptions& options,
                                                                      RandomSource& random);

}  // namespace vellox::emit
