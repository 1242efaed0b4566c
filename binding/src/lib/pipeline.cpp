// The render pipeline. Every step borrows what earlier steps built and the call owns it all;
// nothing outlives the call but the returned bytes and diagnostics. The first hard error ends
// the call as an encoded error; findings that do not stop rendering collect in one list, in
// the order the stages report them.

#include "lib/pipeline.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "append/append.h"
#include "convert/map_resolver.h"
#include "endnotes/endnotes.h"
#include "errors/errors.h"
#include "layout/layout.h"
#include "node/node.h"
#include "paginate/paginate.h"
#include "render/render.h"
#include "style/style.h"
#include "template/markup/markup.h"

namespace vellox::binding {
namespace {

constexpr std::string_view main_template = "__main__";

template <class T>
T take(error::Result<T> result) {
    if (!result) throw errors::encode(result.error());
    return std::move(result).value();
}

// The author sheet as the cascade sees it, and its at-rules for page geometry and regions.
struct AuthorSheet {
    style::Cascade cascade;
    std::vector<style::AtRule> at_rules;
};

AuthorSheet read_author_sheet(std::string_view css) {
    AuthorSheet sheet;
    sheet.cascade = style::build_cascade(css, "", {});
    sheet.at_rules = style::parse_stylesheet(css).at_rules;
    return sheet;
}

// The template clock is set for the main template only and cleared however rendering ends.
class ClockScope {
public:
    explicit ClockScope(std::optional<int64_t> now) { tmpl::functions::set_now(now); }
    ~ClockScope() { tmpl::functions::set_now(std::nullopt); }
    ClockScope(const ClockScope&) = delete;
    ClockScope& operator=(const ClockScope&) = delete;
};

std::string render_main_template(const tmpl::Program& program, const convert::Json& data,
                                 std::optional<int64_t> now) {
    jinja::Value context = jinja::Value::from_json(data);
    ClockScope clock(now);
    return take(tmpl::render_template(program, main_template, context));
}

// The styled document and what footnotes need from it. The document nodes themselves are
// dropped once styled: the footnote sources hold copies of what they need.
struct Document {
    std::vector<paginate::FootnoteSrc> footnotes;
    bool numbers_restart_per_page = false;
    std::vector<style::StyledNode> styled;
};

bool holds_region(const std::vector<node::Node>& nodes) {
    return std::any_of(nodes.begin(), nodes.end(), [](const node::Node& n) {
        if (!n.is_element()) return false;
        const node::Element& e = n.as_element();
        return e.tag.is(node::TKind::RunningHeader) || e.tag.is(node::TKind::RunningFooter) ||
               holds_region(e.children);
    });
}

// The compiler takes the running regions out of the main template's source. One that reaches
// the document later, through a partial or unescaped output, has no band to go to: its content
// stays where it was written rather than vanish. Documents without one are not rebuilt.
std::vector<node::Node> keep_late_regions(std::vector<node::Node> nodes) {
    if (!holds_region(nodes)) return nodes;
    return node::unwrap(node::unwrap(std::move(nodes), node::TKind::RunningHeader),
                        node::TKind::RunningFooter);
}

Document read_document(std::string html, const style::Cascade& cascade) {
    std::vector<node::Node> nodes = keep_late_regions(take(markup::parse(html)));
    html = std::string();
    nodes = endnotes::expand_endnotes(std::move(nodes));
    Document doc;
    doc.footnotes = paginate::collect_footnotes(nodes);
    doc.numbers_restart_per_page = paginate::reset_mode(nodes);
    doc.styled = style::style_tree(nodes, cascade);
    return doc;
}

// The laid-out body with its footnote markers numbered; the styled tree is not needed after.
layout::Fragment lay_out_body(Document& doc, const AuthorSheet& sheet, const text::FontRegistry& registry,
                              const image::ImageResolver& images, bool cmyk_images,
                              error::Diagnostics& diagnostics) {
    const paginate::PageGeometry page_box =
        take(paginate::resolve_geometry(sheet.at_rules, paginate::PageGeometry::a4()));
    const layout::LayoutContext layout_ctx{page_box.body_height(), images, cmyk_images,
                                           page_box.content_width() + page_box.margin_right};
    layout::Fragment root =
        layout::layout_with_images(doc.styled, registry, layout_ctx, diagnostics, page_box.content_width());
    paginate::tag_markers(root, paginate::footnote_marker_sources(doc.styled));
    doc.styled = std::vector<style::StyledNode>();
    return root;
}

// The smaller of two lengths; when one is not a number, the other.
float smaller(float a, float b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::min(a, b);
}

// The page geometry with its bands: each region is rendered for page 1 of 1 and its band is
// the region's height, but never more than the margin it sits in.
paginate::PageGeometry measure_bands(const render::RegionEnv& env, error::Diagnostics& diagnostics) {
    paginate::PageGeometry geometry =
        take(paginate::resolve_geometry(env.at_rules, paginate::PageGeometry::a4()));
    const paginate::PageContext first{1, 1, true, true};
    if (auto header = take(render::render_region(env, render::header_region, first, diagnostics))) {
        geometry.header_band = smaller(geometry.margin_top, header->height);
    }
    if (auto footer = take(render::render_region(env, render::footer_region, first, diagnostics))) {
        geometry.footer_band = smaller(geometry.margin_bottom, footer->height);
    }
    return geometry;
}

// Consumes the laid-out body: the pages take its fragments.
std::vector<paginate::Page> paginate_document(layout::Fragment root, const Document& doc,
                                              const style::Cascade& cascade,
                                              const text::FontRegistry& registry,
                                              const paginate::PageGeometry& geometry,
                                              error::Diagnostics& diagnostics) {
    std::vector<std::string> labels = paginate::continuous_marks(doc.footnotes);
    // Per-page numbers depend on where the markers fell: a first pass only places them, and
    // the notes are laid out again with their labels and paginated once more. Only that last
    // pass reports, so each finding is reported once.
    error::Diagnostics placing;
    error::Diagnostics& first = doc.numbers_restart_per_page ? placing : diagnostics;
    std::vector<paginate::Note> notes =
        paginate::flow_notes(cascade, registry, doc.footnotes, labels, geometry, first);
    if (!doc.numbers_restart_per_page)
        return paginate::paginate_with_footnotes(std::move(root), geometry, notes, first);
    std::vector<paginate::Page> pages = paginate::paginate_with_footnotes(root, geometry, notes, first);
    labels = paginate::page_reset_marks(doc.footnotes, pages);
    pages = std::vector<paginate::Page>();
    notes = paginate::flow_notes(cascade, registry, doc.footnotes, labels, geometry, diagnostics);
    return paginate::paginate_with_footnotes(std::move(root), geometry, notes, diagnostics);
}

void place_running_bands(const render::RegionEnv& env, std::vector<paginate::Page>& pages,
                         error::Diagnostics& diagnostics) {
    const auto total = static_cast<uint32_t>(pages.size());
    for (paginate::Page& page : pages) {
        const paginate::PageContext ctx{page.number, total, page.number == 1, page.number == total};
        take(render::place_band(env, page, ctx, render::header_region, diagnostics));
        take(render::place_band(env, page, ctx, render::footer_region, diagnostics));
    }
}

// An image watermark that cannot be drawn is reported as an image of the body would be, and
// left out: in PDF/A output a CMYK JPEG would otherwise be embedded as device CMYK under the
// file's sRGB output intent. One that names no image stays and draws nothing, as before.
void check_watermark_image(emit::EmitOptions& emit_options, const image::ImageResolver& images,
                           error::Diagnostics& diagnostics) {
    if (!emit_options.watermark) return;
    const auto* mark = std::get_if<emit::Watermark::Image>(&emit_options.watermark->value);
    if (!mark || !images.resolve(mark->name)) return;
    if (!layout::drawable_image(mark->name, images, !emit_options.pdf_a, diagnostics))
        emit_options.watermark.reset();
}

// Watermark text that no face can draw is reported once, as the same text in the body is.
void check_watermark_text(const emit::EmitOptions& emit_options, error::Diagnostics& diagnostics) {
    if (!emit_options.watermark) return;
    if (const auto* mark = std::get_if<emit::Watermark::Text>(&emit_options.watermark->value))
        emit::report_missing_glyphs(*mark, diagnostics);
}

std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::vector<uint8_t> append_documents(std::span<const uint8_t> pdf,
                                      const std::vector<std::vector<uint8_t>>& documents) {
    std::vector<std::span<const uint8_t>> others(documents.begin(), documents.end());
    append::AppendResult merged = append::append_pdfs(pdf, others);
    if (!merged) throw errors::from_append(merged.error());
    return std::move(merged).value();
}

// Writes the pages, consumed so that each page's memory goes as soon as it is written, lets go
// of the decoded images (`decodings`), and appends the other documents. Appended pages must be
// encrypted too, so with documents to append the file is written in the clear, merged, then
// encrypted as a whole; without, the writer encrypts as it writes.
pdf::FileBytes write_file(std::vector<paginate::Page> pages, emit::EmitOptions emit_options,
                          const image::ImageResolver& images, image::CachingResolver& decodings,
                          const std::optional<std::vector<std::vector<uint8_t>>>& append_pdfs) {
    const bool appending = append_pdfs && !append_pdfs->empty();
    std::optional<emit::EncryptionOptions> encryption;
    if (appending) encryption = std::exchange(emit_options.encryption, std::nullopt);
    pdf::FileBytes file =
        take(emit::emit_pdf_consuming(std::move(pages), emit_options, images, emit::system_random()));
    decodings.forget();
    if (!appending) return file;
    const std::string written = std::move(file).join();
    std::vector<uint8_t> merged = append_documents(bytes_of(written), *append_pdfs);
    std::string merged_pdf(reinterpret_cast<const char*>(merged.data()), merged.size());
    merged = std::vector<uint8_t>();
    if (!encryption) return pdf::FileBytes(std::move(merged_pdf));
    return pdf::FileBytes(take(emit::encrypt_pdf(merged_pdf, *encryption, emit::system_random())));
}

}  // namespace

convert::RenderResult run_pipeline(const tmpl::Program& program, convert::RenderOptions options,
                                   const text::FontRegistry* fonts) {
    const std::string css = std::move(options.css).value_or("");
    const AuthorSheet sheet = read_author_sheet(css);

    std::optional<text::FontRegistry> own_registry;
    if (!fonts)
        own_registry =
            convert::build_registry(std::move(options.fonts).value_or(std::vector<convert::JsFont>{}));
    const text::FontRegistry& registry = fonts ? *fonts : *own_registry;

    const convert::MapResolver image_map(std::move(options.images).value_or(std::vector<convert::JsImage>{}));
    const image::NoImages no_images;
    // Layout decodes every image to learn whether it can be drawn; the PDF writer embeds the
    // decodings it remembered.
    image::CachingResolver cached_images(image_map);
    const image::ImageResolver& images =
        image_map.empty() ? static_cast<const image::ImageResolver&>(no_images) : cached_images;

    convert::RenderResult result;
    error::Diagnostics& diagnostics = result.diagnostics;
    emit::EmitOptions emit_options = take(build_emit_options(options, registry));

    // Regions read the data in the engine's own JSON form (the main template keeps the key
    // order of the caller's objects); a program without regions needs no copy.
    const nlohmann::json region_data =
        program.has_header || program.has_footer ? nlohmann::json(options.data) : nlohmann::json();
    const render::RegionEnv region_env{options.now,   program,        region_data,
                                       sheet.cascade, sheet.at_rules, registry};

    Document doc = read_document(render_main_template(program, options.data, options.now), sheet.cascade);
    std::vector<paginate::Page> pages;
    {
        layout::Fragment root = lay_out_body(doc, sheet, registry, images, !emit_options.pdf_a, diagnostics);
        const paginate::PageGeometry geometry = measure_bands(region_env, diagnostics);
        pages = paginate_document(std::move(root), doc, sheet.cascade, registry, geometry, diagnostics);
    }
    place_running_bands(region_env, pages, diagnostics);
    check_watermark_image(emit_options, images, diagnostics);
    check_watermark_text(emit_options, diagnostics);

    result.page_count = static_cast<uint32_t>(pages.size());
    result.pdf =
        write_file(std::move(pages), std::move(emit_options), images, cached_images, options.append_pdfs);
    return result;
}

}  // namespace vellox::binding
