// PDF/A-2B: the output intent with its colour profile, the XMP metadata packet and the file
// identifier derived from the metadata.

#include "emit/hooks.h"
#include "emit/profile/srgb_profile.h"
#include "emit/stores.h"
#include "node/utf8.h"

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

namespace {

// XML 1.0 production [2] Char: tab, line feed, carriage return and everything from U+0020 on,
// except the surrogates (which UTF-8 decoding never yields) and U+FFFE and U+FFFF.
bool is_xml_char(char32_t c) {
    if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
    return c != 0xFFFE && c != 0xFFFF;
}

std::string xmp_date(int64_t timestamp) {
    const UtcTime t = utc_time(timestamp);
    auto two = [](unsigned v) {
        return std::string{static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)};
    };
    std::string year = std::to_string(t.year < 0 ? 0 : (t.year > 9999 ? 9999 : t.year));
    year.insert(0, 4 - year.size(), '0');
    return year + "-" + two(t.month) + "-" + two(t.day) + "T" + two(t.hour) + ":" + two(t.minute) + ":" +
           two(t.second) + "Z";
}

// PDF/A-2 (ISO 19005-2 6.6.2.3) allows XMP properties outside its predefined schemas only
// when the packet describes their schema; pdfuaid is not predefined. The description is the
// one ISO 14289-1 gives for its identification schema.
void push_pdfua_extension_schema(std::string& x) {
    static constexpr std::string_view lines[] = {
        "<rdf:Description rdf:about=\"\"",
        "xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\"",
        "xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\"",
        "xmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/property#\">",
        "<pdfaExtension:schemas>",
        "<rdf:Bag>",
        "<rdf:li rdf:parseType=\"Resource\">",
        "<pdfaSchema:schema>PDF/UA Universal Accessibility Schema</pdfaSchema:schema>",
        "<pdfaSchema:namespaceURI>http://www.aiim.org/pdfua/ns/id/</pdfaSchema:namespaceURI>",
        "<pdfaSchema:prefix>pdfuaid</pdfaSchema:prefix>",
        "<pdfaSchema:property>",
        "<rdf:Seq>",
        "<rdf:li rdf:parseType=\"Resource\">",
        "<pdfaProperty:name>part</pdfaProperty:name>",
        "<pdfaProperty:valueType>Integer</pdfaProperty:valueType>",
        "<pdfaProperty:category>internal</pdfaProperty:category>",
        "<pdfaProperty:description>Indicates, which part of ISO 14289 standard is "
        "followed</pdfaProperty:description>",
        "</rdf:li>",
        "</rdf:Seq>",
        "</pdfaSchema:property>",
        "</rdf:li>",
        "</rdf:Bag>",
        "</pdfaExtension:schemas>",
        "</rdf:Description>",
    };
    for (std::string_view l : lines) {
        x += l;
        x += '\n';
    }
}

// The XMP packet of the catalog: document information and the PDF/A identification, and
// with tagging the PDF/UA identification too, so the one packet a reader finds states both.
std::string pdfa_metadata_packet(const EmitOptions& options) {
    std::string x;
    auto line = [&x](std::string_view text) {
        x += text;
        x += '\n';
    };
    auto element = [&x](std::string_view open, std::string_view text, std::string_view close) {
        x += open;
        push_escaped(x, text);
        x += close;
        x += '\n';
    };
    line("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>");
    line("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">");
    line("<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">");
    line("<rdf:Description rdf:about=\"\"");
    line("xmlns:dc=\"http://purl.org/dc/elements/1.1/\"");
    line("xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"");
    line("xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"");
    if (options.pdf_ua) {
        line("xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"");
        line("xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\">");
    } else {
        line("xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">");
    }
    // A tagged file's catalog metadata must carry a title; without one it gets the same
    // "Untitled" as the PDF/UA packet.
    const std::optional<std::string> title =
        options.title ? options.title
                      : (options.pdf_ua ? std::optional<std::string>("Untitled") : std::nullopt);
    if (title)
        element("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">", *title,
                "</rdf:li></rdf:Alt></dc:title>");
    if (options.author)
        element("<dc:creator><rdf:Seq><rdf:li>", *options.author, "</rdf:li></rdf:Seq></dc:creator>");
    if (options.subject)
        element("<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">", *options.subject,
                "</rdf:li></rdf:Alt></dc:description>");
    const std::string date = xmp_date(options.creation_date.value_or(default_creation_date));
    line("<xmp:CreateDate>" + date + "</xmp:CreateDate>");
    line("<xmp:ModifyDate>" + date + "</xmp:ModifyDate>");
    element("<pdf:Producer>", "vellox-pdf", "</pdf:Producer>");
    if (options.keywords) element("<pdf:Keywords>", *options.keywords, "</pdf:Keywords>");
    line("<pdfaid:part>2</pdfaid:part>");
    line("<pdfaid:conformance>B</pdfaid:conformance>");
    if (options.pdf_ua) line("<pdfuaid:part>1</pdfuaid:part>");
    line("</rdf:Description>");
    if (options.pdf_ua) push_pdfua_extension_schema(x);
    line("</rdf:RDF>");
    line("</x:xmpmeta>");
    x += "<?xpacket end=\"w\"?>";
    return x;
}

}  // namespace

std::string xml_readable_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const node::utf8::Decoded d = node::utf8::decode(text, at);
        if (d.code_point == 0xFFFD && text.compare(at, 3, "\xEF\xBF\xBD") != 0) {
            out += "\xEF\xBF\xBD";  // bytes that are not UTF-8
        } else if (is_xml_char(d.code_point)) {
            out.append(text.substr(at, d.length));
        }
        // Otherwise dropped: no escape can carry it, and one such character makes the whole
        // packet unreadable.
        at += d.length;
    }
    return out;
}

void push_xml_text(std::string& out, std::string_view text, XmlQuotes quotes) {
    for (char c : xml_readable_text(text)) {
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '"' && quotes == XmlQuotes::Escape) {
            out += "&quot;";
        } else if (c == '\'' && quotes == XmlQuotes::Escape) {
            out += "&apos;";
        } else if (c == '\r') {
            // A parser reads a bare carriage return, or one before a line feed, as a line feed
            // (XML 1.0 2.11); the reference keeps it.
            out += "&#xD;";
        } else {
            out.push_back(c);
        }
    }
}

void push_escaped(std::string& out, std::string_view text) {
    push_xml_text(out, text, XmlQuotes::Escape);
}

void write_pdfa_objects(pdf::Writer& writer, int32_t icc_profile, int32_t metadata,
                        const EmitOptions& options) {
    // A calibrated approximation of sRGB for readers that cannot use the profile.
    const pdf::Dict cal_rgb =
        pdf::Dict{}
            .set("WhitePoint", pdf::array(0.9505, 1, 1.0888))
            .set("Gamma", pdf::array(2.2, 2.2, 2.2))
            .set("Matrix", pdf::array(0.4124, 0.2126, 0.0193, 0.3576, 0.715, 0.1192, 0.1805, 0.0722, 0.9505));
    writer.write_stream(icc_profile,
                        pdf::Dict{}
                            .set("N", 3)
                            .set("Alternate", pdf::array(pdf::name("CalRGB"), cal_rgb))
                            .set("Range", pdf::array(0, 1, 0, 1, 0, 1)),
                        srgb_profile());
    writer.write_stream(metadata,
                        pdf::Dict{}.set("Type", pdf::name("Metadata")).set("Subtype", pdf::name("XML")),
                        pdfa_metadata_packet(options));
}

// PDF/A-2B forbids encryption, and DeviceCMYK colour under the sRGB output intent: a file
// that claims PDF/A must be one, so these combinations are refused rather than written.
error::Result<error::Unit> check_emit_options(const EmitOptions& options) {
    if (options.pdf_a && options.encryption)
        return error::render_error(
            "the options pdfA and encryption cannot be combined: PDF/A forbids encryption");
    if (options.pdf_a && options.cmyk)
        return error::render_error(
            "the options pdfA and cmyk cannot be combined: PDF/A output is sRGB, not device CMYK");
    return error::Unit{};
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
