// PDF/A-2B: the output intent with its colour profile, the XMP metadata packet and the file
// identifier derived from the metadata.

#include "emit/hooks.h"

namespace vellox::emit {

void add_pdfa_catalog_entries(pdf::Dict& catalog, int32_t icc_profile, int32_t metadata) {
    const std::string condition = "sRGB IEC61966-2.1";
    catalog.set("Metadata", pdf::ref(metadata));
    catalog.set("OutputIntents", pdf::array(pdf::Dict{}
                                                .set("Type", pdf::name("OutputIntent"))
                                                .set("S", pdf::name("GTS_PDFA1"))
                                                .set("OutputConditionIdentifier", pdf::text_string(condition))
                                                .set("OutputCondition", pdf::text_string(condition))
                                                .set("Info", pdf::text_string(condition))
                                                .set("DestOutputProfile", pdf::ref(icc_profile))));
}

// TODO: embed the built-in sRGB profile and write the XMP packet; until then both objects
// are empty streams (test: emit_pdfa_test).
void write_pdfa_objects(pdf::Writer& writer, int32_t icc_profile, int32_t metadata, const EmitOptions& options) {
    (void)options;
    writer.write_stream(icc_profile, pdf::Dict{}.set("N", 3), "");
    writer.write_stream(metadata, pdf::Dict{}.set("Type", pdf::name("Metadata")).set("Subtype", pdf::name("XML")),
                        "");
}

namespace {

// FNV-1a, 64 bits, with the published offset basis and prime.
struct Fnv1a {
    uint64_t state = 0xcbf29ce484222325ull;
    void bytes(std::string_view s) {
        for (char c : s) {
            state ^= static_cast<unsigned char>(c);
            state *= 0x100000001b3ull;
        }
    }
    void be64(uint64_t v) {
        for (int shift = 56; shift >= 0; shift -= 8) {
            state ^= (v >> shift) & 0xFF;
            state *= 0x100000001b3ull;
        }
    }
};

void push_be64(std::string& out, uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

}  // namespace

std::string pdfa_file_identifier(const EmitOptions& options) {
    Fnv1a h;
    for (const auto* field : {&options.title, &options.author, &options.subject, &options.keywords}) {
        h.bytes(field->value_or(""));
        h.bytes(std::string_view("\0", 1));
    }
    h.bytes("vellox-pdf");
    h.be64(static_cast<uint64_t>(options.creation_date.value_or(default_creation_date)));
    const uint64_t h1 = h.state;
    h.be64(h1);
    std::string id;
    push_be64(id, h1);
    push_be64(id, h.state);
    return id;
}

}  // namespace vellox::emit
