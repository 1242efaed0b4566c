// Internal links: anchors become named destinations, link boxes become link annotations
// that jump to them. Names are caller text and pass through the writer's name escaping.

#include "emit/stores.h"
#include "error/check.h"

namespace vellox::emit {

// Sums the per-page link lists, so a page with no links adds zero; two pages with 3 and 0 links
// give 3.
size_t Xref::link_count() const {
    size_t n = 0;
    for (const auto& page : links) n += page.size();
    return n;
}

// Visits fragments depth-first, parent before children. An ancestor's anchor therefore beats a
// descendant's with the same name, and links are listed in that same visiting order.
void walk(const layout::Fragment& fragment, uint32_t page, std::map<std::string, Destination>& destinations,
          std::vector<Link>& page_links, float page_height) {
    if (fragment.xref.anchor) {
        // The first anchor of a name in walk order wins.
        destinations.try_emplace(*fragment.xref.anchor,
                                 Destination{page, fragment.x, fragment.y, page_height});
    }
    if (fragment.xref.link) {
        page_links.push_back(
            Link{*fragment.xref.link, fragment.x, fragment.y, fragment.width, fragment.height, page_height});
    }
    for (const layout::Fragment& child : fragment.children)
        walk(child, page, destinations, page_links, page_height);
}

Xref collect_xref(const std::vector<paginate::Page>& pages) {
    Xref xref;
    // Gives every page its own list, empty if it has no links, so `links[i]` lines up with page i.
    xref.links.resize(pages.size());
    for (uint32_t i = 0; i < pages.size(); ++i) {
        const paginate::Page& page = pages[i];
        // Turns the page height into points at 0.75 per unit; a height of 1056 gives 792.
        const float height_pt = page.geometry.height * 0.75f;
        // Body comes before header, footer and footnotes, so for a name used twice on one page the
        // body anchor wins. Across pages, the earlier page wins.
        for (const auto* list : {&page.body, &page.header, &page.footer, &page.footnotes}) {
            for (const layout::Fragment& f : *list) walk(f, i, xref.destinations, xref.links[i], height_pt);
        }
    }
    return xref;
}

void write_destinations(pdf::Writer& writer, int32_t number, const Xref& xref,
                        const std::vector<int32_t>& page_objects) {
    pdf::Dict dests;
    for (const auto& [name, d] : xref.destinations) {
        VELLOX_CHECK(d.page < page_objects.size(), "destination lies on a written page");
        // PDF measures y upward from the bottom, so the top is the page height minus the scaled y.
        // The null zoom in the XYZ array keeps the viewer's current zoom. Names come out in the
        // map's sorted order.
        dests.append_new(name, pdf::array(pdf::ref(page_objects[d.page]), pdf::name("XYZ"), d.x * pt_per_px,
                                          d.page_height - d.y * pt_per_px, pdf::Null{}));
    }
    writer.write_object(number, dests);
}

void write_links(pdf::Writer& writer, const Xref& xref, const std::vector<int32_t>& link_refs,
                 const LinkMarks& marks) {
    // One counter walks every page's links in collection order. It both picks the object number
    // and offsets StructParent, so the links and link_refs must be in the same order.
    size_t next = 0;
    for (const auto& page : xref.links) {
        for (const Link& l : page) {
            VELLOX_CHECK(next < link_refs.size(), "one ref per link");
            const double h = l.page_height;
            pdf::Dict annot;
            annot.set("Type", pdf::name("Annot")).set("Subtype", pdf::name("Link"));
            // The y flip swaps the edges: the bottom edge comes from y plus height, the top edge
            // from y.
            annot.set("Rect", pdf::array(l.x * pt_per_px, h - (double{l.y} + l.height) * pt_per_px,
                                         (double{l.x} + l.width) * pt_per_px, h - l.y * pt_per_px));
            // A zero border width draws no visible outline around the clickable box.
            annot.set("Border", pdf::array(0, 0, 0));
            // PDF/A requires every annotation to be printed with its page (flag 4, Print).
            if (marks.print_flag) annot.set("F", 4);
            annot.set("A", pdf::Dict{}
                               .set("Type", pdf::name("Action"))
                               .set("S", pdf::name("GoTo"))
                               .set("D", pdf::name(l.target)));
            if (marks.first_struct_parent) {
                // Assistive technology announces a link by this description (ISO 14289-1 7.18.5).
                annot.set("Contents", pdf::text_string("Link to " + l.target));
                // Each link gets the next StructParent in a consecutive run, starting at
                // `first_struct_parent` for the first link written.
                annot.set("StructParent", *marks.first_struct_parent + static_cast<int64_t>(next));
            }
            writer.write_object(link_refs[next++], annot);
        }
    }
}

}  // namespace vellox::emit
