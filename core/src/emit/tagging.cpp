// Structure tagging of PDF/UA output: the plan that owns the marked-content numbers painting
// hands out, and the structure objects written from it.
//
// The plan is built before anything is written, by one walk per page over the body and then
// the footnotes, numbering exactly the fragments painting numbers (text runs and images with
// alternate text not in a running band, images that did not resolve included) in the same
// depth-first order. So every MCID in a content stream names the element that owns it without
// a second pass over the streams. An element split by a page break becomes one element per
// page: a structure element's marked content must lie on the page its /Pg names.
//
// Every child element stands among its parent's MCIDs at the point painting meets it, so the
// tree reads the words in the order they are painted: an element without a role of its own
// hands its text to the enclosing element, and that text must not move behind the element's
// later children. Every link annotation is the object (OBJR) of a Link element; the annotation
// names the Link back through its /StructParent key in the parent tree, after the pages' keys.
// A link wrapped over several lines is one Link element holding all its words and one
// annotation per line. Links are met in the order the annotations are written, so the n-th
// link of a page in the walk is the n-th annotation of the page.
//
// A footnote is one Note element (with the unique /ID PDF/UA asks of notes, ISO 14289-1 7.9)
// holding a P per paragraph, in which its label, runs and links stand in reading order.
// Running bands are artifacts, but a link annotation must be in the structure tree, in a Link
// element that says what it is: so a band link's own words are that element's content and the
// rest of the band stays an artifact. Such Links stand where painting numbers them: after the
// page's body, before its notes.

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "emit/hooks.h"
#include "error/check.h"

namespace vellox::emit {

namespace {

std::optional<StructKind> struct_kind(const layout::Fragment& f) {
    using layout::Role;
    switch (f.role) {
        case Role::Div:
            return StructKind::Div;
        case Role::Heading: {
            static constexpr StructKind levels[] = {StructKind::H1, StructKind::H1, StructKind::H2,
                                                    StructKind::H3, StructKind::H4, StructKind::H5,
                                                    StructKind::H6};
            return levels[f.heading_level < 6 ? f.heading_level : 6];
        }
        case Role::Paragraph:
            return StructKind::P;
        case Role::List:
            return StructKind::L;
        case Role::ListItem:
            return StructKind::LI;
        case Role::ListBody:
            return StructKind::LBody;
        case Role::Table:
            return StructKind::Table;
        case Role::TableRow:
            return StructKind::TR;
        case Role::TableHeader:
            return StructKind::TH;
        case Role::TableCell:
            return StructKind::TD;
        case Role::Figure:
            // An image without alternate text is an artifact, and so is the box of one whose
            // data was missing at layout: a Figure must say what it shows.
            if ((!f.alt || f.alt->empty()) && !f.content.is_text()) return std::nullopt;
            return StructKind::Figure;
        case Role::Span:
            return StructKind::Span;
        case Role::Note:
            return StructKind::Note;
        case Role::None:
            return std::nullopt;
    }
    return std::nullopt;
}

const char* kind_name(StructKind kind) {
    switch (kind) {
        case StructKind::Div:
            return "Div";
        case StructKind::H1:
            return "H1";
        case StructKind::H2:
            return "H2";
        case StructKind::H3:
            return "H3";
        case StructKind::H4:
            return "H4";
        case StructKind::H5:
            return "H5";
        case StructKind::H6:
            return "H6";
        case StructKind::P:
            return "P";
        case StructKind::L:
            return "L";
        case StructKind::LI:
            return "LI";
        case StructKind::LBody:
            return "LBody";
        case StructKind::Table:
            return "Table";
        case StructKind::TR:
            return "TR";
        case StructKind::TH:
            return "TH";
        case StructKind::TD:
            return "TD";
        case StructKind::Figure:
            return "Figure";
        case StructKind::Span:
            return "Span";
        case StructKind::Link:
            return "Link";
        case StructKind::Note:
            return "Note";
    }
    return "P";
}

size_t add_node(TreeBuilder& builder, StructNode node, std::optional<size_t> parent) {
    const size_t index = builder.nodes.size();
    if (parent) node.mcids_before = builder.nodes[*parent].mcids.size();
    builder.nodes.push_back(std::move(node));
    if (parent) {
        builder.nodes[*parent].children.push_back(index);
    } else {
        builder.top.push_back(index);
    }
    return index;
}

// One page's walk: where its elements, marked-content numbers and Link elements go.
struct PageWalk {
    TreeBuilder& builder;
    uint32_t page = 0;
    int32_t& counter;
    std::vector<size_t>& links;
};

// The Link element of each link met among some siblings: a link's spans (one per line) and
// words all go to one element. Spans of one link carry its box's id, unique within the layout
// run that made the siblings.
class LinkNodes {
public:
    size_t node_for(PageWalk& w, const layout::Fragment& span, std::optional<size_t> parent) {
        auto [it, added] = nodes_.try_emplace({span.id, *span.xref.link}, 0);
        if (!added) return it->second;
        it->second = add_node(w.builder, StructNode{{}, {}, std::nullopt, w.page, StructKind::Link}, parent);
        return it->second;
    }

private:
    std::map<std::pair<uint32_t, std::string>, size_t> nodes_;
};

void walk(PageWalk& w, const layout::Fragment& f, std::optional<size_t> parent);

// Each link becomes a Link element where its first word stands, and owns its words; a span
// comes later among the siblings (after its line's runs) and only names the annotation.
// In a running band (`band`) only links and their words become elements (Links of the Document
// element); the rest is an artifact, looked into only for the links it holds.
void walk_children(PageWalk& w, const std::vector<layout::Fragment>& children, std::optional<size_t> parent,
                   bool band = false) {
    const LinkSpans spans = link_spans_by_line(children);
    LinkNodes links;
    for (const layout::Fragment& child : children) {
        if (is_link_span(child)) {
            w.links.push_back(links.node_for(w, child, parent));
        } else if (const auto span = covering_link_span(spans, children, child)) {
            walk(w, child, links.node_for(w, children[*span], parent));
        } else if (band && !is_band_link_content(child, spans, children)) {
            walk_children(w, child.children, parent, band);
        } else {
            walk(w, child, parent);
        }
    }
}

// Depth is bounded by the markup reader's tree depth, far below what the stack holds.
void walk(PageWalk& w, const layout::Fragment& f, std::optional<size_t> parent) {
    std::optional<StructKind> kind = struct_kind(f);
    const bool is_link = f.xref.link.has_value();
    // A link element (an `a` laid out as a box of its own) is the Link; any other element with
    // a link target holds one.
    if (is_link && (!kind || *kind == StructKind::Span)) kind = StructKind::Link;
    if (kind) parent = add_node(w.builder, StructNode{{}, {}, f.alt, w.page, *kind}, parent);
    if (is_link && *kind != StructKind::Link)
        parent = add_node(w.builder, StructNode{{}, {}, std::nullopt, w.page, StructKind::Link}, parent);
    if (is_link) w.links.push_back(*parent);
    if (f.content.is_text() || (f.content.is_image() && !is_decorative_image(f))) {
        // Loose content gets a P of its own, which does not adopt later siblings or children.
        const size_t owner =
            parent ? *parent : add_node(w.builder, StructNode{{}, {}, std::nullopt, w.page}, parent);
        w.builder.nodes[owner].mcids.push_back(w.counter++);
    }
    walk_children(w, f.children, parent);
}

// The owner of each node: its parent node's index, or none for the Document element's children.
std::vector<std::optional<size_t>> node_parents(const TreeBuilder& tree) {
    std::vector<std::optional<size_t>> parents(tree.nodes.size());
    for (size_t i = 0; i < tree.nodes.size(); ++i) {
        for (size_t child : tree.nodes[i].children) parents[child] = i;
    }
    return parents;
}

// Each element's /ID, empty for none: every Note has one of its own (ISO 14289-1 7.9), "note-"
// and its place among the document's Note elements, from 1.
std::vector<std::string> element_ids(const TreeBuilder& tree) {
    std::vector<std::string> ids(tree.nodes.size());
    size_t notes = 0;
    for (size_t i = 0; i < tree.nodes.size(); ++i) {
        if (tree.nodes[i].kind == StructKind::Note) ids[i] = "note-" + std::to_string(++notes);
    }
    return ids;
}

// The PDF/UA identification packet, on one line. Its title escaping leaves quotes alone:
// the title only ever stands in element text.
std::string ua_metadata_packet(const EmitOptions& options) {
    std::string title;
    push_xml_text(title, options.title.value_or("Untitled"), XmlQuotes::Keep);
    std::string xmp;
    xmp += "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>";
    xmp += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">";
    xmp += "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
    xmp += "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">";
    xmp += "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + title + "</rdf:li></rdf:Alt></dc:title>";
    xmp += "</rdf:Description>";
    xmp += "<rdf:Description rdf:about=\"\" xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\">";
    xmp += "<pdfuaid:part>1</pdfuaid:part>";
    xmp += "</rdf:Description></rdf:RDF></x:xmpmeta>";
    xmp += "<?xpacket end=\"r\"?>";
    return xmp;
}

}  // namespace

bool is_link_span(const layout::Fragment& f) {
    return f.xref.link && f.role == layout::Role::None && f.children.empty() && !f.content.is_text() &&
           !f.content.is_image();
}

LinkSpans link_spans_by_line(const std::vector<layout::Fragment>& siblings) {
    LinkSpans spans;
    for (size_t i = 0; i < siblings.size(); ++i) {
        if (is_link_span(siblings[i])) spans[{siblings[i].y, siblings[i].height}].push_back(i);
    }
    return spans;
}

std::optional<size_t> covering_link_span(const LinkSpans& spans,
                                         const std::vector<layout::Fragment>& siblings,
                                         const layout::Fragment& text) {
    if (spans.empty() || !text.content.is_text() || text.role != layout::Role::None || text.xref.link)
        return std::nullopt;
    const auto& glyphs = text.content.as_text().glyphs;
    const auto line = spans.find({text.y, text.height});
    if (glyphs.empty() || line == spans.end()) return std::nullopt;
    // Shaping offsets may move the first glyph off the pen position by a fraction of a pixel.
    constexpr float slack = 0.5f;
    const float x = text.x + glyphs.front().x;
    for (size_t i : line->second) {
        const layout::Fragment& span = siblings[i];
        if (x >= span.x - slack && x < span.x + span.width) return i;
    }
    return std::nullopt;
}

bool is_band_link_content(const layout::Fragment& f, const LinkSpans& spans,
                          const std::vector<layout::Fragment>& siblings) {
    return f.xref.link || covering_link_span(spans, siblings, f);
}

UaPlan plan_structure(const std::vector<paginate::Page>& pages) {
    UaPlan plan;
    plan.links.resize(pages.size());
    for (size_t p = 0; p < pages.size(); ++p) {
        int32_t counter = 0;
        PageWalk w{plan.tree, static_cast<uint32_t>(p), counter, plan.links[p]};
        // The order in which painting numbers the page and `collect_xref` lists its links.
        walk_children(w, pages[p].body, std::nullopt);
        walk_children(w, pages[p].header, std::nullopt, true);
        walk_children(w, pages[p].footer, std::nullopt, true);
        walk_children(w, pages[p].footnotes, std::nullopt);
        plan.mcid_counts.push_back(counter);
    }
    return plan;
}

int64_t link_struct_parent(size_t page_count, size_t link_index) {
    return static_cast<int64_t>(page_count) + static_cast<int64_t>(link_index);
}

int64_t structure_object_count(const UaPlan& plan) {
    return 2 + static_cast<int64_t>(plan.tree.nodes.size()) + static_cast<int64_t>(plan.mcid_counts.size()) +
           1;
}

int32_t ua_metadata_number(const UaPlan& plan) {
    return pdf::ref(int64_t{plan.root} + structure_object_count(plan) - 1).number;
}

void write_structure(pdf::Writer& writer, const UaPlan& plan, const std::vector<int32_t>& page_objects,
                     const std::vector<std::vector<int32_t>>& link_objects, const EmitOptions& options) {
    const TreeBuilder& tree = plan.tree;
    const int64_t root = plan.root;
    const pdf::Ref document = pdf::ref(root + 1);
    auto node_ref = [&](size_t i) { return pdf::ref(root + 2 + static_cast<int64_t>(i)); };
    const int64_t first_array = root + 2 + static_cast<int64_t>(tree.nodes.size());
    const size_t page_count = plan.mcid_counts.size();

    pdf::Array nums;
    for (size_t i = 0; i < page_count; ++i) {
        nums.emplace_back(static_cast<int64_t>(i));
        nums.emplace_back(pdf::ref(first_array + static_cast<int64_t>(i)));
    }
    // Each link annotation names its Link element through its /StructParent key; the Link
    // element holds the annotation as an object reference (ISO 32000-1 14.7.4.3).
    VELLOX_CHECK(link_objects.size() == page_count && plan.links.size() == page_count,
                 "links are planned for every page");
    std::vector<pdf::Array> object_refs(tree.nodes.size());
    size_t link_index = 0;
    for (size_t p = 0; p < page_count; ++p) {
        VELLOX_CHECK(link_objects[p].size() == plan.links[p].size(), "one Link element per link annotation");
        for (size_t k = 0; k < plan.links[p].size(); ++k) {
            const size_t node = plan.links[p][k];
            nums.emplace_back(link_struct_parent(page_count, link_index++));
            nums.emplace_back(node_ref(node));
            object_refs[node].emplace_back(pdf::Dict{}
                                               .set("Type", pdf::name("OBJR"))
                                               .set("Obj", pdf::ref(link_objects[p][k]))
                                               .set("Pg", pdf::ref(page_objects[p])));
        }
    }
    const std::vector<std::string> ids = element_ids(tree);
    pdf::Dict root_dict;
    root_dict.set("Type", pdf::name("StructTreeRoot"))
        .set("K", document)
        .set("ParentTree", pdf::Dict{}.set("Nums", std::move(nums)))
        .set("ParentTreeNextKey", link_struct_parent(page_count, link_index));
    // Elements with an /ID are found through this name tree (ISO 32000-1 14.7.2); its keys
    // stand in byte order.
    std::map<std::string, size_t> by_id;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (!ids[i].empty()) by_id.emplace(ids[i], i);
    }
    if (!by_id.empty()) {
        pdf::Array names;
        for (const auto& [id, node] : by_id) {
            names.emplace_back(pdf::literal(id));
            names.emplace_back(node_ref(node));
        }
        root_dict.set("IDTree", pdf::Dict{}.set("Names", std::move(names)));
    }
    writer.write_object(pdf::ref(root).number, root_dict);

    pdf::Array top;
    for (size_t i : tree.top) top.emplace_back(node_ref(i));
    writer.write_object(document.number, pdf::Dict{}
                                             .set("Type", pdf::name("StructElem"))
                                             .set("S", pdf::name("Document"))
                                             .set("P", pdf::ref(root))
                                             .set("K", std::move(top)));

    // Per page, the owner of each MCID; an MCID no element owns points at the Document.
    std::vector<pdf::Array> owners;
    for (int32_t count : plan.mcid_counts)
        owners.emplace_back(static_cast<size_t>(count), pdf::Value(document));
    const std::vector<std::optional<size_t>> parents = node_parents(tree);
    for (size_t i = 0; i < tree.nodes.size(); ++i) {
        const StructNode& node = tree.nodes[i];
        VELLOX_CHECK(node.page < page_objects.size(), "structure element lies on a written page");
        pdf::Dict elem;
        elem.set("Type", pdf::name("StructElem")).set("S", pdf::name(kind_name(node.kind)));
        elem.set("P", parents[i] ? node_ref(*parents[i]) : document);
        elem.set("Pg", pdf::ref(page_objects[node.page]));
        if (!ids[i].empty()) elem.set("ID", pdf::literal(ids[i]));
        if (node.alt) elem.set("Alt", pdf::text_string(*node.alt));
        if (node.kind == StructKind::TH) {
            elem.set("A",
                     pdf::array(pdf::Dict{}.set("O", pdf::name("Table")).set("Scope", pdf::name("Column"))));
        }
        pdf::Array kids;
        size_t next_child = 0;
        for (size_t m = 0; m <= node.mcids.size(); ++m) {
            while (next_child < node.children.size() &&
                   tree.nodes[node.children[next_child]].mcids_before == m)
                kids.emplace_back(node_ref(node.children[next_child++]));
            if (m == node.mcids.size()) break;
            const int32_t mcid = node.mcids[m];
            kids.emplace_back(int64_t{mcid});
            pdf::Array& page_owners = owners[node.page];
            VELLOX_CHECK(mcid >= 0 && static_cast<size_t>(mcid) < page_owners.size(),
                         "mcid within its page's count");
            page_owners[static_cast<size_t>(mcid)] = node_ref(i);
        }
        VELLOX_CHECK(next_child == node.children.size(),
                     "every child element is placed among its parent's content");
        for (pdf::Value& objr : object_refs[i]) kids.push_back(std::move(objr));
        elem.set("K", std::move(kids));
        writer.write_object(node_ref(i).number, elem);
    }
    for (size_t p = 0; p < owners.size(); ++p) {
        writer.write_object(pdf::ref(first_array + static_cast<int64_t>(p)).number, owners[p]);
    }
    writer.write_stream(ua_metadata_number(plan),
                        pdf::Dict{}.set("Type", pdf::name("Metadata")).set("Subtype", pdf::name("XML")),
                        ua_metadata_packet(options));
}

}  // namespace vellox::emit
