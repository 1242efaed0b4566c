// Structure tagging of PDF/UA output: the plan that owns the marked content numbers painting
// hands out, and the structure objects.

#include "error/check.h"
#include "emit/hooks.h"

namespace vellox::emit {

namespace {

// Counts the marked content painting gives a fragment list: every text run and image.
void count_marked(const layout::Fragment& f, int32_t& counter) {
    if (f.content.is_text() || f.content.is_image()) ++counter;
    for (const layout::Fragment& child : f.children) count_marked(child, counter);
}

}  // namespace

// TODO: build the structure elements from the fragments' roles; until then every marked
// content number belongs to the Document element (test: emit_ua_test).
UaPlan plan_structure(const std::vector<paginate::Page>& pages) {
    UaPlan plan;
    for (const paginate::Page& page : pages) {
        int32_t counter = 0;
        for (const layout::Fragment& f : page.body) count_marked(f, counter);
        for (const layout::Fragment& f : page.footnotes) count_marked(f, counter);
        plan.mcid_counts.push_back(counter);
    }
    return plan;
}

int64_t structure_object_count(const UaPlan& plan) {
    return 2 + static_cast<int64_t>(plan.tree.nodes.size()) + static_cast<int64_t>(plan.mcid_counts.size()) + 1;
}

int32_t ua_metadata_number(const UaPlan& plan) {
    return pdf::ref(int64_t{plan.root} + structure_object_count(plan) - 1).number;
}

void write_structure(pdf::Writer& writer, const UaPlan& plan, const std::vector<int32_t>& page_objects,
                     const EmitOptions& options) {
    (void)page_objects;
    const int64_t root = plan.root;
    const pdf::Ref document = pdf::ref(root + 1);
    const int64_t first_tree = root + 2 + static_cast<int64_t>(plan.tree.nodes.size());
    pdf::Array nums;
    for (size_t i = 0; i < plan.mcid_counts.size(); ++i) {
        nums.emplace_back(static_cast<int64_t>(i));
        nums.emplace_back(pdf::ref(first_tree + static_cast<int64_t>(i)));
    }
    writer.write_object(pdf::ref(root).number, pdf::Dict{}
                                                   .set("Type", pdf::name("StructTreeRoot"))
                                                   .set("K", document)
                                                   .set("ParentTree", pdf::Dict{}.set("Nums", std::move(nums)))
                                                   .set("ParentTreeNextKey", static_cast<int64_t>(plan.mcid_counts.size())));
    writer.write_object(document.number, pdf::Dict{}
                                             .set("Type", pdf::name("StructElem"))
                                             .set("S", pdf::name("Document"))
                                             .set("P", pdf::ref(root))
                                             .set("K", pdf::array()));
    for (size_t i = 0; i < plan.mcid_counts.size(); ++i) {
        pdf::Array owners(static_cast<size_t>(plan.mcid_counts[i]), document);
        writer.write_object(pdf::ref(first_tree + static_cast<int64_t>(i)).number, owners);
    }
    // TODO: the XMP packet with the title and the PDF/UA part (test: emit_ua_test).
    (void)options;
    writer.write_stream(ua_metadata_number(plan),
                        pdf::Dict{}.set("Type", pdf::name("Metadata")).set("Subtype", pdf::name("XML")), "");
}

}  // namespace vellox::emit
