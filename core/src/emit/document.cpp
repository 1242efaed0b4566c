// Document assembly: the pages in, one PDF 1.7 file out.
//
// Every object number is decided before the first object is written (the Plan), so that
// page objects can point at fonts, images and annotations written after them, and objects
// are written in ascending number order. Resources are collected from all pages first; each
// page repeats the complete /Font, /XObject and /ExtGState dictionaries. Nothing is
// compressed. With encryption, the security handler sees every string and stream as the
// writer produces them, so the file is written once.

#include "error/check.h"
#include "emit/emit.h"
#include "emit/hooks.h"
#include "emit/stores.h"

namespace vellox::emit {

namespace {

// Every object number the file will use, fixed before anything is written. Object 1 is the catalog
// and 2 the page tree; pages and their content streams alternate from 3, then come fonts, images,
// the info dictionary, destinations, links and the PDF/A objects, in that order. The optional
// numbers are set only when their objects will be written.
struct Plan {
    std::vector<int32_t> page_objects, content_streams;
    std::vector<int32_t> fonts;
    // Variant i of a font sits after the font's own objects; resources() derives those numbers
    // from this count.
    std::vector<size_t> font_variants;  // per font, how many variant Type0 fonts follow it
    std::vector<XObjectRef> images;
    std::vector<int32_t> links;
    std::vector<std::vector<int32_t>> links_by_page;
    int32_t info = 0;
    std::optional<int32_t> destinations;
    std::optional<int32_t> icc_profile, pdfa_metadata;
    int32_t first_font = 0, first_image = 0;
    bool pdf_a = false, pdf_ua = false;
};

// Hands out numbers by walking `next` upward, so the order of the blocks below is the order of the
// numbers. For example, with two pages the pages and streams take 3, 4, 5 and 6, and the first
// font is 7.
Plan make_plan(size_t page_count, const FontStore& fonts, const ImageStore& images, const Xref& xref,
               const EmitOptions& options) {
    Plan plan;
    plan.pdf_a = options.pdf_a;
    plan.pdf_ua = options.pdf_ua;
    int64_t next = 3;
    for (size_t i = 0; i < page_count; ++i) {
        plan.page_objects.push_back(pdf::ref(next++).number);
        plan.content_streams.push_back(pdf::ref(next++).number);
    }
    plan.first_font = pdf::ref(next).number;
    for (size_t k = 0; k < fonts.size(); ++k) {
        plan.fonts.push_back(pdf::ref(next).number);
        plan.font_variants.push_back(fonts.fonts()[k].variants);
        // A font takes as many numbers as the store says it writes, so the next font starts right
        // after them.
        next += fonts.objects_of(k);
    }
    plan.first_image = pdf::ref(next).number;
    plan.images = images.xobject_refs(plan.first_image);
    // Each pass overwrites `next`, so only the last image counts: numbering resumes one past its
    // mask, or past its XObject when it has none. With no images, `next` stays at first_image.
    for (const XObjectRef& r : plan.images) next = int64_t{r.mask.value_or(r.xobject)} + 1;
    plan.info = pdf::ref(next++).number;
    if (!xref.destinations.empty()) plan.destinations = pdf::ref(next++).number;
    plan.links_by_page.resize(page_count);
    // Links are numbered page by page, so each page's annotation numbers are consecutive and
    // follow the previous page's.
    for (size_t p = 0; p < xref.links.size(); ++p) {
        for (size_t l = 0; l < xref.links[p].size(); ++l) {
            const int32_t n = pdf::ref(next++).number;
            plan.links.push_back(n);
            plan.links_by_page[p].push_back(n);
        }
    }
    if (options.pdf_a) {
        plan.icc_profile = pdf::ref(next++).number;
        plan.pdfa_metadata = pdf::ref(next++).number;
    }
    return plan;
}

// The page tree is always object 2, matching what build writes.
pdf::Dict catalog(const Plan& plan, const std::optional<UaPlan>& ua, const EmitOptions& options) {
    pdf::Dict c;
    c.set("Type", pdf::name("Catalog")).set("Pages", pdf::ref(2));
    if (plan.destinations) c.set("Dests", pdf::ref(*plan.destinations));
    if (plan.pdf_a) add_pdfa_catalog_entries(c, *plan.icc_profile, *plan.pdfa_metadata);
    if (ua) {
        c.set("StructTreeRoot", pdf::ref(ua->root));
        c.set("MarkInfo", pdf::Dict{}.set("Marked", true));
        // With PDF/A on, the UA metadata reference is not set here; the PDF/A entries get the
        // pdfa_metadata number instead.
        if (!plan.pdf_a) c.set("Metadata", pdf::ref(ua_metadata_number(*ua)));
        c.set("Lang", pdf::text_string(options.lang.value_or("en-US")));
        c.set("ViewerPreferences", pdf::Dict{}.set("DisplayDocTitle", true));
    }
    return c;
}

// Builds the one resource dictionary that every page repeats. Variant v of font i is at fonts[i] +
// objects_per_font + objects_per_variant × (v − 1), so variant 1 directly follows the font's own
// objects.
pdf::Dict resources(const Plan& plan, const std::set<uint8_t>& alphas, const EmitOptions& options) {
    pdf::Dict fonts, xobjects;
    for (size_t i = 0; i < plan.fonts.size(); ++i) {
        fonts.append_new(FontStore::resource_name(i, 0), pdf::ref(plan.fonts[i]));
        for (size_t v = 1; v <= plan.font_variants[i]; ++v) {
            const int64_t number = int64_t{plan.fonts[i]} + FontStore::objects_per_font +
                                   FontStore::objects_per_variant * static_cast<int64_t>(v - 1);
            fonts.append_new(FontStore::resource_name(i, v), pdf::ref(number));
        }
    }
    for (size_t i = 0; i < plan.images.size(); ++i)
        xobjects.set("Im" + std::to_string(i), pdf::ref(plan.images[i].xobject));
    pdf::Dict r;
    r.set("Font", std::move(fonts)).set("XObject", std::move(xobjects));
    pdf::Dict states;
    // The watermark opacity state is left out of PDF/A output, and so are the alpha states, since
    // build passes an empty set there.
    if (options.watermark && !options.pdf_a) {
        states.set("GSwm", pdf::Dict{}
                               .set("Type", pdf::name("ExtGState"))
                               .set("ca", double{watermark_opacity(*options.watermark)}));
    }
    add_alpha_states(states, alphas);
    // An empty ExtGState dictionary is omitted instead of written.
    if (!states.empty()) r.set("ExtGState", std::move(states));
    return r;
}

// Paints one of a page's fragment lists, clipped to `clip` when pagination gave one.
void paint_list(pdf::Content& content, const std::vector<layout::Fragment>& list,
                const std::optional<paginate::Rect>& clip, const PaintCtx& ctx, int32_t* counter, bool artifact) {
    // Turns the pixel rectangle into points and flips it, since PDF's y axis runs up from the
    // bottom. The clip's bottom edge (y + height) becomes the distance page_height − (y + height)
    // × pt_per_px. The q…Q pair keeps the clip from reaching the next list.
    if (clip) {
        const double x = clip->x * pt_per_px, w = clip->width * pt_per_px, h = clip->height * pt_per_px;
        const double y = ctx.page_height - (double{clip->y} + clip->height) * pt_per_px;
        content.op("q").nums({x, y, w, h}).op("re").op("W").op("n");
    }
    paint_fragments(content, list, ctx, counter, artifact);
    if (clip) content.op("Q");
}

// Paints the page into `scratch` and returns the stream's bytes, a view into it: the buffer
// goes from page to page, so painting allocates only while pages keep growing.
std::string_view page_content(const paginate::Page& page, const PaintCtx& ctx, const EmitOptions& options,
                              std::string& scratch) {
    // The buffer is moved into the content and taken back at the end, so its capacity survives.
    // The returned view is valid only until the next call.
    pdf::Content content(std::move(scratch));
    // The watermark is painted first, so the page's own content lies over it.
    if (options.watermark) {
        const WatermarkPage wp{page.geometry.width * pt_per_px, ctx.page_height, options.pdf_a, options.pdf_ua,
                               options.cmyk};
        draw_watermark(content, *options.watermark, ctx.fonts, ctx.images, wp);
    }
    int32_t mcid = 0;
    // One counter across all four lists keeps marked-content ids unique within the page; without
    // PDF/UA nothing is numbered.
    int32_t* counter = options.pdf_ua ? &mcid : nullptr;
    paint_list(content, page.body, page.body_clip, ctx, counter, false);
    // Header and footer are painted as artifacts, unlike body and footnotes.
    paint_list(content, page.header, page.header_clip, ctx, counter, true);
    paint_list(content, page.footer, page.footer_clip, ctx, counter, true);
    paint_list(content, page.footnotes, page.footnotes_clip, ctx, counter, false);
    scratch = content.take();
    std::string_view bytes = scratch;
    // A final newline is dropped from the stream bytes.
    if (!bytes.empty() && bytes.back() == '\n') bytes.remove_suffix(1);
    return bytes;
}

pdf::Dict info_dictionary(const EmitOptions& options) {
    // An archival file's Info entries must say what its XMP packet says, and the packet can
    // only carry what XML can.
    auto text = [&options](const std::string& value) {
        // In PDF/A the same XML-readable text goes into Info as into the XMP packet, so the two
        // agree.
        return pdf::text_string(options.pdf_a ? xml_readable_text(value) : value);
    };
    pdf::Dict info;
    info.set("Producer", pdf::text_string("vellox-pdf"));
    if (options.title) info.set("Title", text(*options.title));
    if (options.author) info.set("Author", text(*options.author));
    if (options.subject) info.set("Subject", text(*options.subject));
    if (options.keywords) info.set("Keywords", text(*options.keywords));
    info.set("CreationDate", pdf::literal(pdf_date(options.creation_date.value_or(default_creation_date))));
    return info;
}

void release_fragments(paginate::Page& page) {
    // Swapping with an empty vector frees the storage itself, which clear() would keep.
    for (auto* list : {&page.body, &page.header, &page.footer, &page.footnotes})
        std::vector<layout::Fragment>().swap(*list);
}

}  // namespace

error::Result<pdf::FileBytes> build(const std::vector<paginate::Page>& pages, const EmitOptions& options,
                                    const image::ImageResolver& resolver, RandomSource& random,
                                    const PageWritten& page_written) {
    // Fonts and images are collected from every page, and the watermark is registered before
    // prepare(), so the plan can count all their objects.
    FontStore fonts = FontStore::collect(pages);
    ImageStore images = ImageStore::collect(pages, resolver);
    if (options.watermark) register_watermark(*options.watermark, fonts, images, resolver);
    fonts.prepare();
    const Xref xref = collect_xref(pages);
    // PDF/A output gets no alpha states.
    const std::set<uint8_t> alphas = options.pdf_a ? std::set<uint8_t>{} : collect_alphas(pages);
    const Plan plan = make_plan(pages.size(), fonts, images, xref, options);
    std::optional<UaPlan> ua;
    if (options.pdf_ua) {
        ua = plan_structure(pages);
        // The structure root follows the last planned object: the last link, or else destinations,
        // or else info, skipping the ICC profile and metadata when PDF/A is on. For example, last
        // link 40 with PDF/A gives root 43.
        const int64_t after_links = plan.links.empty() ? int64_t{plan.destinations.value_or(plan.info)}
                                                       : int64_t{plan.links.back()};
        ua->root = pdf::ref(after_links + 1 + (options.pdf_a ? 2 : 0)).number;
    }

    pdf::Writer writer("1.7");
    std::unique_ptr<SecurityHandler> security;
    if (options.encryption) {
        // A handler that cannot be made ends the build before any object is written.
        auto made = make_security_handler(*options.encryption, random);
        if (!made) return made.error();
        security = std::move(made.value());
        writer.set_encryptor(security.get());
    }

    writer.write_object(1, catalog(plan, ua, options));
    pdf::Array kids;
    for (int32_t p : plan.page_objects) kids.emplace_back(pdf::ref(p));
    writer.write_object(2, pdf::Dict{}
                               .set("Type", pdf::name("Pages"))
                               .set("Kids", std::move(kids))
                               .set("Count", static_cast<int64_t>(pages.size())));

    const pdf::Dict page_resources = resources(plan, alphas, options);
    std::string scratch;
    for (size_t i = 0; i < pages.size(); ++i) {
        const paginate::Page& page = pages[i];
        const double width_pt = page.geometry.width * pt_per_px, height_pt = page.geometry.height * pt_per_px;
        pdf::Dict p;
        p.set("Type", pdf::name("Page")).set("Parent", pdf::ref(2));
        p.set("MediaBox", pdf::array(0, 0, width_pt, height_pt));
        p.set("Contents", pdf::ref(plan.content_streams[i]));
        if (options.pdf_ua) p.set("StructParents", static_cast<int64_t>(i));
        p.set("Resources", page_resources);
        if (!plan.links_by_page[i].empty()) {
            pdf::Array annots;
            for (int32_t n : plan.links_by_page[i]) annots.emplace_back(pdf::ref(n));
            p.set("Annots", std::move(annots));
            // Tab order follows the structure tree, which holds every annotation (ISO 14289-1 7.18.3).
            if (options.pdf_ua) p.set("Tabs", pdf::name("S"));
        }
        writer.write_object(plan.page_objects[i], p);
        const PaintCtx ctx{fonts, images, height_pt, width_pt, options.cmyk, !options.pdf_a, options.pdf_ua};
        writer.write_stream(plan.content_streams[i], pdf::Dict{}, page_content(page, ctx, options, scratch));
        // Called only once the page's object and stream are written; emit_pdf_consuming frees the
        // page's fragments here.
        if (page_written) page_written(i);
    }

    int32_t counter = plan.first_font;
    fonts.write(writer, counter);
    counter = plan.first_image;
    images.write(writer, counter);
    writer.write_object(plan.info, info_dictionary(options));
    if (plan.destinations) write_destinations(writer, *plan.destinations, xref, plan.page_objects);
    LinkMarks marks;
    marks.print_flag = options.pdf_a;
    if (ua) marks.first_struct_parent = link_struct_parent(pages.size(), 0);
    write_links(writer, xref, plan.links, marks);
    if (options.pdf_a) write_pdfa_objects(writer, *plan.icc_profile, *plan.pdfa_metadata, options);
    if (ua) write_structure(writer, *ua, plan.page_objects, plan.links_by_page, options);

    pdf::Dict trailer;
    trailer.set("Root", pdf::ref(1)).set("Info", pdf::ref(plan.info));
    if (security) {
        // An error the handler met while encrypting fails the whole build.
        if (auto failure = security->failure()) return *std::move(failure);
        // The encryption dictionary takes the first number after everything written and is itself
        // written unencrypted. Both halves of the ID are the handler's identifier.
        const int32_t encrypt = pdf::ref(int64_t{writer.max_number()} + 1).number;
        writer.write_plain_object(encrypt, security->encryption_dictionary());
        const std::string id = security->file_identifier();
        trailer.set("Encrypt", pdf::ref(encrypt)).set("ID", pdf::array(pdf::hex(id), pdf::hex(id)));
    } else if (options.pdf_a) {
        // Without encryption, a PDF/A file still gets an ID, taken from the options.
        const std::string id = pdfa_file_identifier(options);
        trailer.set("ID", pdf::array(pdf::hex(id), pdf::hex(id)));
    }
    return std::move(writer).finish_bytes(trailer);
}

error::Result<std::string> emit_pdf(const std::vector<paginate::Page>& pages, const EmitOptions& options,
                                    const image::ImageResolver& images, RandomSource& random) {
    // Options are checked before any page is touched.
    if (auto checked = check_emit_options(options); !checked) return checked.error();
    auto file = build(pages, options, images, random, nullptr);
    if (!file) return file.error();
    return std::move(file.value()).join();
}

// Takes the pages by value so that each page's fragments can be released as soon as it is written.
error::Result<pdf::FileBytes> emit_pdf_consuming(std::vector<paginate::Page> pages,
                                                 const EmitOptions& options,
                                                 const image::ImageResolver& images, RandomSource& random) {
    if (auto checked = check_emit_options(options); !checked) return checked.error();
    // Everything later steps need from the pages (fonts, images, links, structure) was
    // collected before the first page was written, so a written page's fragments can go.
    return build(pages, options, images, random, [&pages](size_t i) { release_fragments(pages[i]); });
}

std::string emit_pdf_with_images(const std::vector<paginate::Page>& pages, const EmitOptions& options,
                                 const image::ImageResolver& images) {
    // Callers must have checked the options and must not ask for encryption; with no encryption
    // nothing random is drawn, so build is expected to succeed.
    VELLOX_CHECK(check_emit_options(options).ok(), "emit options were checked before emission");
    VELLOX_CHECK(!options.encryption, "encrypted output is asked for through emit_pdf");
    auto pdf = build(pages, options, images, system_random(), nullptr);
    VELLOX_CHECK(pdf.ok(), "unencrypted output draws no random bytes");
    return std::move(pdf.value()).join();
}

}  // namespace vellox::emit
