// Structure tagging of PDF/UA output: the plan that owns the marked-content numbers painting
// hands out, and the structure objects written from it.
//
// The plan is built before anything is written, by one walk per page over the body and then
// the footnotes, numbering exactly the fragments painting numbers (text runs and images not
// in a running band, images that did not resolve included) in the same depth-first order. So
// every MCID in a content stream names the element that owns it without a second pass over
// the streams. An element split by a page break becomes one element per page: a structure
// element's marked content must lie on the page its /Pg names.

#include <optional>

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
            return StructKind::Figure;
        case Role::Span:
            return StructKind::Span;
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
    }
    return "P";
}

size_t add_node(TreeBuilder& builder, StructNode node, std::optional<size_t> parent) {
    const size_t index = builder.nodes.size();
    builder.nodes.push_back(std::move(node));
    if (parent) {
        builder.nodes[*parent].children.push_back(index);
    } else {
        builder.top.push_back(index);
    }
    return index;
}

// Depth is bounded by the markup reader's tree depth, far below what the stack holds.
void walk(TreeBuilder& builder, const layout::Fragment& f, uint32_t page, std::optional<size_t> parent,
          int32_t& counter) {
    if (const auto kind = struct_kind(f)) {
        parent = add_node(builder, StructNode{{}, {}, f.alt, page, *kind}, parent);
    }
    if (f.content.is_text() || f.content.is_image()) {
        // Loose content gets a P of its own, which does not adopt later siblings or children.
        const size_t owner =
            parent ? *parent : add_node(builder, StructNode{{}, {}, std::nullopt, page}, parent);
        builder.nodes[owner].mcids.push_back(counter++);
    }
    for (const layout::Fragment& child : f.children) walk(builder, child, page, parent, counter);
}

// The owner of each node: its parent node's index, or none for the Document element's children.
std::vector<std::optional<size_t>> node_parents(const TreeBuilder& tree) {
    std::vector<std::optional<size_t>> parents(tree.nodes.size());
    for (size_t i = 0; i < tree.nodes.size(); ++i) {
        for (size_t child : tree.nodes[i].children) parents[child] = i;
    }
    return parents;
}

// The PDF/UA identification packet, on one line. Its title escaping leaves quotes alone:
// the title only ever stands in element text.
std::string ua_metadata_packet(const EmitOptions& options) {
    std::string title;
    for (char c : options.title.value_or("Untitled")) {
        switch (c) {
            case '&':
                title += "&amp;";
                break;
            case '<':
                title += "&lt;";
                break;
            case '>':
                title += "&gt;";
                break;
            default:
                title += c;
        }
    }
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

UaPlan plan_structure(const std::vector<paginate::Page>& pages) {
    UaPlan plan;
    for (size_t p = 0; p < pages.size(); ++p) {
        const auto page = static_cast<uint32_t>(p);
        int32_t counter = 0;
        for (const layout::Fragment& f : pages[p].body) walk(plan.tree, f, page, std::nullopt, counter);
        for (const layout::Fragment& f : pages[p].footnotes) walk(plan.tree, f, page, std::nullopt, counter);
        plan.mcid_counts.push_back(counter);
    }
    return plan;
}

int64_t structure_object_count(const UaPlan& plan) {
    return 2 + static_cast<int64_t>(plan.tree.nodes.size()) + static_cast<int64_t>(plan.mcid_counts.size()) +
           1;
}

int32_t ua_metadata_number(const UaPlan& plan) {
    return pdf::ref(int64_t{plan.root} + structure_object_count(plan) - 1).number;
}

void write_structure(pdf::Writer& writer, const UaPlan& plan, const std::vector<int32_t>& page_objects,
                     const EmitOptions& options) {
    const TreeBuilder& tree = plan.tree;
    const int64_t root = plan.root;
    const pdf::Ref document = pdf::ref(root + 1);
    auto node_ref = [&](size_t i) { return pdf::ref(root + 2 + static_cast<int64_t>(i)); };
    const int64_t first_array = root + 2 + static_cast<int64_t>(tree.nodes.size());

    pdf::Array nums;
    for (size_t i = 0; i < plan.mcid_counts.size(); ++i) {
        nums.emplace_back(static_cast<int64_t>(i));
        nums.emplace_back(pdf::ref(first_array + static_cast<int64_t>(i)));
    }
    writer.write_object(pdf::ref(root).number,
                        pdf::Dict{}
                            .set("Type", pdf::name("StructTreeRoot"))
                            .set("K", document)
                            .set("ParentTree", pdf::Dict{}.set("Nums", std::move(nums)))
                            .set("ParentTreeNextKey", static_cast<int64_t>(plan.mcid_counts.size())));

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
        if (node.alt) elem.set("Alt", pdf::text_string(*node.alt));
        if (node.kind == StructKind::TH) {
            elem.set("A",
                     pdf::array(pdf::Dict{}.set("O", pdf::name("Table")).set("Scope", pdf::name("Column"))));
        }
        pdf::Array kids;
        for (size_t child : node.children) kids.emplace_back(node_ref(child));
        for (int32_t mcid : node.mcids) {
            kids.emplace_back(int64_t{mcid});
            pdf::Array& page_owners = owners[node.page];
            VELLOX_CHECK(mcid >= 0 && static_cast<size_t>(mcid) < page_owners.size(),
                         "mcid within its page's count");
            page_owners[static_cast<size_t>(mcid)] = node_ref(i);
        }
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
