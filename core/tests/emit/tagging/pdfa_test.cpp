// PDF/A output read back: the XMP packet through a real XML parser, the output intent and its
// embedded profile, the file identifier, annotations, and the refused option combinations.

#include <gtest/gtest.h>

#include "../emit_support.h"
#include "emit/profile/srgb_profile.h"
#include "tagged_reader.h"

namespace vellox::emit {
namespace {

using test::contains;
using test::PdfObjects;

// Takes the options by value, so forcing `pdf_a` on never touches the caller's copy, and supplies
// no image data at all.
std::string emit_archival(const std::vector<paginate::Page>& pages, EmitOptions options) {
    options.pdf_a = true;
    const image::NoImages none;
    return emit_pdf_with_images(pages, options, none);
}

// The packet of the catalog's /Metadata, read with qpdf.
std::string catalog_packet(const std::string& pdf) {
    // An unreadable file gives an empty packet here instead of failing, so the failure surfaces in
    // the callers' checks on the parsed result.
    const auto doc = test::QpdfDoc::read(pdf);
    if (!doc) return {};
    // Follows the catalog's `/Metadata` reference to its object number and returns that stream's
    // data.
    return doc->stream_data(test::ref_number(doc->catalog()["/Metadata"]));
}

// Parses the packet with Python's XML parser and prints "prefix:element=text" for every
// element holding text, named by its nearest element outside the RDF vocabulary.
test::ToolRun parse_xmp(std::string_view packet) {
    // `walk` carries the nearest non-RDF element's prefixed name down the tree, so the text of
    // `dc:title/rdf:Alt/rdf:li` prints as "dc:title=..."; an element in a namespace missing from
    // `ns` is named by its URI, and the root must be `x:xmpmeta` or the assert fails with a
    // nonzero status.
    static constexpr std::string_view script =
        "import sys, xml.etree.ElementTree as E\n"
        "ns = {\"http://purl.org/dc/elements/1.1/\": \"dc\", \"http://ns.adobe.com/xap/1.0/\": \"xmp\",\n"
        "      \"http://ns.adobe.com/pdf/1.3/\": \"pdf\", \"http://www.aiim.org/pdfa/ns/id/\": \"pdfaid\",\n"
        "      \"http://www.aiim.org/pdfua/ns/id/\": \"pdfuaid\",\n"
        "      \"http://www.aiim.org/pdfa/ns/schema#\": \"pdfaSchema\",\n"
        "      \"http://www.aiim.org/pdfa/ns/property#\": \"pdfaProperty\"}\n"
        "rdf = \"{http://www.w3.org/1999/02/22-rdf-syntax-ns#}\"\n"
        "def walk(e, owner):\n"
        "    if not e.tag.startswith(rdf):\n"
        "        uri, local = e.tag[1:].split(\"}\")\n"
        "        owner = ns.get(uri, uri) + \":\" + local\n"
        "    if (e.text or \"\").strip():\n"
        "        print(owner + \"=\" + e.text)\n"
        "    for c in e:\n"
        "        walk(c, owner)\n"
        "root = E.parse(sys.argv[1]).getroot()\n"
        "assert root.tag == \"{adobe:ns:meta/}xmpmeta\", root.tag\n"
        "walk(root, \"\")\n";
    // The script is wrapped in single quotes and contains none of its own.
    return test::run_tool("python3", "-c '" + std::string(script) + "'", packet);
}

// Each case emits one empty archival page and compares the parser's lines exactly, so both the
// values and the order of the elements in the packet are checked.
TEST(EmitPdfA, the_xmp_packet_parses_and_carries_identification_and_document_information) {
    VELLOX_REQUIRE_TOOL("qpdf");
    VELLOX_REQUIRE_TOOL("python3");
    struct Case {
        std::string_view name;
        EmitOptions options;
        std::string expected;
    };
    EmitOptions full;
    full.title = "Q&A \"quoted\" 'single' <tag>";
    full.author = "A & B";
    full.subject = "Caf\xC3\xA9 \xE2\x9C\x93";
    full.keywords = "x, y";
    // Zero is a real timestamp, the epoch, and prints as 1970; only options without a date get the
    // 2000-01-01 default seen in "no metadata".
    full.creation_date = 0;
    EmitOptions before_epoch;
    // A negative timestamp counts back from the epoch: -1 is the last second of 1969.
    before_epoch.creation_date = -1;
    EmitOptions far_future;
    far_future.creation_date = 327416950800;  // 12345-06-07T01:00:00Z
    EmitOptions milliseconds;
    milliseconds.creation_date = 1765706413000;  // year 57923: past the calendar
    EmitOptions tagged;
    tagged.pdf_ua = true;
    tagged.title = "T";
    EmitOptions tagged_untitled;
    tagged_untitled.pdf_ua = true;
    EmitOptions forbidden;
    // The explicit length of 24 keeps the embedded NUL; building from the literal alone would stop
    // at it.
    forbidden.title = std::string("nul \0 vt \x0B ff \x0C us \x1F end", 24);
    // Tab and line feed are legal XML 1.0 characters, so the expected creator keeps them
    // unchanged.
    forbidden.author = "a\tb\nc";
    forbidden.subject = "nonchars \xEF\xBF\xBE\xEF\xBF\xBF; broken \xC3; ]]>";
    forbidden.keywords = "\xF0\x9F\x98\x80 \xEF\xBF\xBD";
    // The lines the parser prints for the pdfuaid extension schema; tagged cases expect them right
    // after `pdfuaid:part=1`.
    static constexpr std::string_view pdfua_schema =
        "pdfaSchema:schema=PDF/UA Universal Accessibility Schema\n"
        "pdfaSchema:namespaceURI=http://www.aiim.org/pdfua/ns/id/\npdfaSchema:prefix=pdfuaid\n"
        "pdfaProperty:name=part\npdfaProperty:valueType=Integer\npdfaProperty:category=internal\n"
        "pdfaProperty:description=Indicates, which part of ISO 14289 standard is followed\n";
    // Expected outputs list elements in packet order: dc fields, the two dates, Producer,
    // Keywords, then the identification.
    const Case cases[] = {
        {"no metadata",
         {},
         "xmp:CreateDate=2000-01-01T00:00:00Z\nxmp:ModifyDate=2000-01-01T00:00:00Z\npdf:Producer=vellox-pdf\n"
         "pdfaid:part=2\npdfaid:conformance=B\n"},
        {"every field, escaped", full,
         "dc:title=Q&A \"quoted\" 'single' <tag>\ndc:creator=A & B\ndc:description=Caf\xC3\xA9 \xE2\x9C\x93\n"
         "xmp:CreateDate=1970-01-01T00:00:00Z\nxmp:ModifyDate=1970-01-01T00:00:00Z\npdf:Producer=vellox-pdf\n"
         "pdf:Keywords=x, y\npdfaid:part=2\npdfaid:conformance=B\n"},
        {"a second before the epoch", before_epoch,
         "xmp:CreateDate=1969-12-31T23:59:59Z\nxmp:ModifyDate=1969-12-31T23:59:59Z\npdf:Producer=vellox-pdf\n"
         "pdfaid:part=2\npdfaid:conformance=B\n"},
        {"a year past 9999 is written as 9999", far_future,
         "xmp:CreateDate=9999-06-07T01:00:00Z\nxmp:ModifyDate=9999-06-07T01:00:00Z\npdf:Producer=vellox-pdf\n"
         "pdfaid:part=2\npdfaid:conformance=B\n"},
        {"a date past the calendar falls back to 2000", milliseconds,
         "xmp:CreateDate=2000-01-01T00:00:00Z\nxmp:ModifyDate=2000-01-01T00:00:00Z\npdf:Producer=vellox-pdf\n"
         "pdfaid:part=2\npdfaid:conformance=B\n"},
        {"tagged output also names PDF/UA, with the schema of its identification", tagged,
         "dc:title=T\nxmp:CreateDate=2000-01-01T00:00:00Z\nxmp:ModifyDate=2000-01-01T00:00:00Z\n"
         "pdf:Producer=vellox-pdf\npdfaid:part=2\npdfaid:conformance=B\npdfuaid:part=1\n" +
             std::string(pdfua_schema)},
        {"tagged output without a title says Untitled", tagged_untitled,
         "dc:title=Untitled\nxmp:CreateDate=2000-01-01T00:00:00Z\nxmp:ModifyDate=2000-01-01T00:00:00Z\n"
         "pdf:Producer=vellox-pdf\npdfaid:part=2\npdfaid:conformance=B\npdfuaid:part=1\n" +
             std::string(pdfua_schema)},
        // Characters XML 1.0 forbids are left out of the packet; bytes that are not UTF-8 read
        // as U+FFFD; "]]>" is harmless once ">" is escaped.
        {"characters XML cannot carry", forbidden,
         "dc:title=nul  vt  ff  us  end\ndc:creator=a\tb\nc\ndc:description=nonchars ; broken \xEF\xBF\xBD; "
         "]]>\n"
         "xmp:CreateDate=2000-01-01T00:00:00Z\nxmp:ModifyDate=2000-01-01T00:00:00Z\npdf:Producer=vellox-pdf\n"
         "pdf:Keywords=\xF0\x9F\x98\x80 \xEF\xBF\xBD\npdfaid:part=2\npdfaid:conformance=B\n"},
    };
    for (const Case& c : cases) {
        // A page with no fragments isolates the packet from any content.
        const std::string packet = catalog_packet(emit_archival({test::page_with({})}, c.options));
        const test::ToolRun parsed = parse_xmp(packet);
        // The packet is appended to the message so a parse failure shows what was written.
        EXPECT_EQ(parsed.status, 0) << c.name << "\n" << parsed.output << "\n" << packet;
        EXPECT_EQ(parsed.output, c.expected) << c.name << "\n" << packet;
        // A second parser, libxml2's, must accept the packet as well.
        if (test::has_tool("xmllint")) {
            // `--noout` suppresses the document echo, so only the exit status and any diagnostics
            // matter.
            const test::ToolRun lint = test::run_tool("xmllint", "--noout", packet);
            EXPECT_EQ(lint.status, 0) << c.name << "\n" << lint.output;
        }
    }
}

// Each text field of the Info dictionary as pypdf decodes it, one "key=text" line each.
test::ToolRun read_info(std::string_view pdf) {
    // Writing encoded bytes to `sys.stdout.buffer` makes the output UTF-8 whatever the locale;
    // absent keys are skipped, and lines come in the tuple's fixed order.
    static constexpr std::string_view script =
        "import sys, pypdf\n"
        "info = pypdf.PdfReader(sys.argv[1]).trailer[\"/Info\"].get_object()\n"
        "for key in (\"/Title\", \"/Author\", \"/Subject\", \"/Keywords\", \"/Producer\"):\n"
        "    if key in info:\n"
        "        sys.stdout.buffer.write((key[1:] + \"=\" + str(info[key]) + \"\\n\").encode(\"utf-8\"))\n";
    // The same interpreter path as the pypdf probe below, so the probe and this run see the same
    // installed modules.
    return test::run_tool("/usr/bin/python3", "-c '" + std::string(script) + "'", pdf);
}

// An archival file's Info dictionary holds exactly the text its XMP packet gives a parser, so a
// validator comparing the two finds them equal whatever the caller wrote; outside PDF/A the
// Info dictionary keeps the caller's text whole.
TEST(EmitPdfA, the_info_dictionary_says_what_the_packet_says) {
    VELLOX_REQUIRE_TOOL("qpdf");
    VELLOX_REQUIRE_TOOL("python3");
    // Skips the test rather than failing it when pypdf cannot be imported.
    if (test::run_tool("/usr/bin/python3", "-c 'import pypdf'", "").status != 0)
        GTEST_SKIP() << "pypdf is missing (python3-pypdf); run scripts/bootstrap.sh";
    struct Case {
        std::string_view name;
        std::string text;
        std::string read;   // what both the packet and the Info dictionary give back
        std::string plain;  // what the Info dictionary of a file that is not PDF/A gives back
    };
    // 24 bytes again, so the NUL stays part of the text.
    const std::string controls("nul \0 vt \x0B ff \x0C us \x1F end", 24);
    // `read` and `plain` differ only where archival output drops characters: controls and the
    // noncharacters U+FFFE and U+FFFF vanish from `read` but stay in `plain`, while the lone byte
    // 0xC3 becomes U+FFFD in both.
    const Case cases[] = {
        {"plain text with XML specials", "R&D <x> \"q\" 'a'", "R&D <x> \"q\" 'a'", "R&D <x> \"q\" 'a'"},
        {"control characters", controls, "nul  vt  ff  us  end", controls},
        {"noncharacters and broken UTF-8", "nonchars \xEF\xBF\xBE\xEF\xBF\xBF; broken \xC3.",
         "nonchars ; broken \xEF\xBF\xBD.", "nonchars \xEF\xBF\xBE\xEF\xBF\xBF; broken \xEF\xBF\xBD."},
        {"tab and line feed", "a\tb\nc", "a\tb\nc", "a\tb\nc"},
        {"carriage returns", "a\rb\r\nc", "a\rb\r\nc", "a\rb\r\nc"},
    };
    // Mirrors `read_info`'s key order, with the fixed producer last.
    auto info_of = [](const std::string& text) {
        return "Title=" + text + "\nAuthor=" + text + "\nSubject=" + text + "\nKeywords=" + text +
               "\nProducer=vellox-pdf\n";
    };
    for (const Case& c : cases) {
        EmitOptions options;
        // The same text goes into all four fields, so every element and Info line can be checked
        // against one expectation.
        options.title = options.author = options.subject = options.keywords = c.text;
        const std::string pdf = emit_archival({test::page_with({})}, options);
        const test::ToolRun parsed = parse_xmp(catalog_packet(pdf));
        ASSERT_EQ(parsed.status, 0) << c.name << "\n" << parsed.output;
        // A containment check, since the output also holds dates and identification lines.
        for (std::string_view element : {"dc:title=", "dc:creator=", "dc:description=", "pdf:Keywords="})
            EXPECT_TRUE(contains(parsed.output, std::string(element) + c.read + "\n"))
                << c.name << " " << element;
        EXPECT_EQ(read_info(pdf).output, info_of(c.read)) << c.name;
        // The same options without `pdf_a`, to show the Info dictionary keeps the caller's text
        // there.
        const std::string plain = emit_pdf_with_images({test::page_with({})}, options, image::NoImages{});
        EXPECT_EQ(read_info(plain).output, info_of(c.plain)) << c.name;
    }
}

// The PDF/UA packet carries the title too, under the same rule.
TEST(EmitPdfA, the_ua_packet_parses_whatever_the_title) {
    VELLOX_REQUIRE_TOOL("python3");
    EmitOptions options;
    options.pdf_ua = true;
    // 16 bytes: NUL, VT and U+FFFE are dropped and the lone 0xC3, followed by a byte that cannot
    // continue it, becomes U+FFFD, leaving "ab\xEF\xBF\xBD" before the specials.
    options.title = std::string("a\0b\x0B\xC3\xEF\xBF\xBE \"q\" <&>", 16);
    // Tagged but not archival, so the packet sits at the fixed object number of an
    // untagged-content PDF/UA file.
    const PdfObjects o(emit_pdf_with_images({test::page_with({})}, options, image::NoImages{}));
    // Page 3, content 4, info 5, root 6, Document 7, array 8, metadata 9.
    const test::ToolRun parsed = parse_xmp(o.stream(9));
    EXPECT_EQ(parsed.status, 0) << parsed.output;
    // Without `pdf_a` the UA packet carries only the title and `pdfuaid:part`: no dates, producer
    // or pdfaid lines.
    EXPECT_EQ(parsed.output, "dc:title=ab\xEF\xBF\xBD \"q\" <&>\npdfuaid:part=1\n");
}

// ISO 19005-2 6.6.2.3: a property outside the schemas PDF/A predefines needs an extension
// schema in the same packet naming its namespace, its prefix and the property with a value
// type and category; the extension schema's own vocabulary uses its fixed prefixes.
test::ToolRun check_extension_schemas(std::string_view packet) {
    // Maps each described namespace URI to its prefix, schema name and properties, reports any
    // element of a fixed namespace written under another prefix, then checks each direct child of
    // every `rdf:Description` outside the fixed namespaces, printing "described prefix:name type"
    // only when its value type, category and description are all valid.
    static constexpr std::string_view script =
        "import sys\n"
        "from xml.dom import minidom\n"
        "RDF = \"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"\n"
        "S = \"http://www.aiim.org/pdfa/ns/schema#\"\n"
        "P = \"http://www.aiim.org/pdfa/ns/property#\"\n"
        "fixed = {\"http://purl.org/dc/elements/1.1/\": \"dc\", \"http://ns.adobe.com/xap/1.0/\": \"xmp\",\n"
        "         \"http://ns.adobe.com/pdf/1.3/\": \"pdf\", \"http://www.aiim.org/pdfa/ns/id/\": "
        "\"pdfaid\",\n"
        "         \"http://www.aiim.org/pdfa/ns/extension/\": \"pdfaExtension\", S: \"pdfaSchema\",\n"
        "         P: \"pdfaProperty\"}\n"
        "types = {\"Integer\", \"Text\", \"Boolean\", \"Date\", \"URI\", \"Real\"}\n"
        "doc = minidom.parse(sys.argv[1])\n"
        "def text(e):\n"
        "    return \"\".join(n.data for n in e.childNodes if n.nodeType == n.TEXT_NODE).strip()\n"
        "def field(e, uri, name):\n"
        "    found = [c for c in e.childNodes if c.nodeType == 1 and c.namespaceURI == uri and c.localName "
        "== name]\n"
        "    return text(found[0]) if found else None\n"
        "schemas = {}\n"
        "for u in doc.getElementsByTagNameNS(S, \"namespaceURI\"):\n"
        "    li = u.parentNode\n"
        "    props = {}\n"
        "    for n in li.getElementsByTagNameNS(P, \"name\"):\n"
        "        props[text(n)] = (field(n.parentNode, P, \"valueType\"), field(n.parentNode, P, "
        "\"category\"),\n"
        "                          field(n.parentNode, P, \"description\"))\n"
        "    schemas[text(u)] = (field(li, S, \"prefix\"), field(li, S, \"schema\"), props)\n"
        "for e in doc.getElementsByTagName(\"*\"):\n"
        "    if e.namespaceURI in fixed and e.prefix != fixed[e.namespaceURI]:\n"
        "        print(\"prefix \" + str(e.prefix) + \" for \" + e.namespaceURI)\n"
        "for d in doc.getElementsByTagNameNS(RDF, \"Description\"):\n"
        "    for e in [c for c in d.childNodes if c.nodeType == 1]:\n"
        "        if e.namespaceURI in fixed:\n"
        "            continue\n"
        "        if e.namespaceURI not in schemas:\n"
        "            print(\"no extension schema for \" + e.namespaceURI)\n"
        "            continue\n"
        "        prefix, name, props = schemas[e.namespaceURI]\n"
        "        if prefix != e.prefix or not name:\n"
        "            print(\"schema of \" + e.namespaceURI + \" names prefix \" + str(prefix))\n"
        "        vt, category, description = props.get(e.localName, (None, None, None))\n"
        "        if vt not in types or category not in (\"internal\", \"external\") or not description:\n"
        "            print(\"property \" + e.prefix + \":\" + e.localName + \" is not described\")\n"
        "        else:\n"
        "            print(\"described \" + e.prefix + \":\" + e.localName + \" \" + vt)\n";
    // Single-quoted like the other scripts, and likewise free of single quotes.
    return test::run_tool("python3", "-c '" + std::string(script) + "'", packet);
}

TEST(EmitPdfA, every_property_outside_the_predefined_schemas_is_described) {
    VELLOX_REQUIRE_TOOL("qpdf");
    VELLOX_REQUIRE_TOOL("python3");
    // Untagged packets use only fixed namespaces and must print nothing; tagged ones add
    // `pdfuaid:part`, which must be described as an Integer.
    for (bool tagged : {false, true}) {
        EmitOptions options;
        options.pdf_ua = tagged;
        options.title = "T";
        options.keywords = "k";
        const std::string packet = catalog_packet(emit_archival({test::page_with({})}, options));
        const test::ToolRun checked = check_extension_schemas(packet);
        EXPECT_EQ(checked.status, 0) << checked.output;
        EXPECT_EQ(checked.output, tagged ? "described pdfuaid:part Integer\n" : "") << packet;
    }
    // The checker itself notices a packet that uses pdfuaid without describing it.
    EmitOptions options;
    options.pdf_ua = true;
    std::string packet = catalog_packet(emit_archival({test::page_with({})}, options));
    // Locates the `rdf:Description` holding the extension schema by the writer's own line layout:
    // a line break follows `rdf:about=""`.
    const size_t schema = packet.find("<rdf:Description rdf:about=\"\"\nxmlns:pdfaExtension");
    ASSERT_NE(schema, std::string::npos) << packet;
    // Cuts from that description up to `</rdf:RDF>`, keeping the description that uses
    // `pdfuaid:part`.
    packet.erase(schema, packet.find("</rdf:RDF>") - schema);
    // Exactly one complaint: the property is still used but its namespace is no longer described.
    EXPECT_EQ(check_extension_schemas(packet).output,
              "no extension schema for http://www.aiim.org/pdfua/ns/id/\n");
}

TEST(EmitPdfA, the_packet_is_written_line_by_line_and_the_info_dictionary_stays_unescaped) {
    EmitOptions options;
    options.title = "a&\"b\"";
    // An empty archival page has no tagging objects, so the packet lands at 7.
    const PdfObjects o(emit_archival({test::page_with({})}, options));
    // Page 3, content 4, info 5, profile 6, packet 7.
    EXPECT_TRUE(contains(o[1], "/Metadata 7 0 R")) << o[1];
    // In a PDF string `&` and `"` need no escaping; only the packet uses XML entities.
    EXPECT_TRUE(contains(o[5], "/Title (a&\"b\")")) << o[5];
    EXPECT_TRUE(contains(o[7], "<< /Type /Metadata /Subtype /XML /Length")) << o[7];
    // Each element sits on its own line, the title is entity-escaped, and the trailer marks the
    // packet as writable.
    EXPECT_EQ(o.stream(7),
              "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
              "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
              "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
              "<rdf:Description rdf:about=\"\"\n"
              "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
              "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
              "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"\n"
              "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n"
              "<dc:title><rdf:Alt><rdf:li "
              "xml:lang=\"x-default\">a&amp;&quot;b&quot;</rdf:li></rdf:Alt></dc:title>\n"
              "<xmp:CreateDate>2000-01-01T00:00:00Z</xmp:CreateDate>\n"
              "<xmp:ModifyDate>2000-01-01T00:00:00Z</xmp:ModifyDate>\n"
              "<pdf:Producer>vellox-pdf</pdf:Producer>\n"
              "<pdfaid:part>2</pdfaid:part>\n"
              "<pdfaid:conformance>B</pdfaid:conformance>\n"
              "</rdf:Description>\n"
              "</rdf:RDF>\n"
              "</x:xmpmeta>\n"
              "<?xpacket end=\"w\"?>");
}

TEST(EmitPdfA, the_output_intent_embeds_the_srgb_profile_unchanged) {
    VELLOX_REQUIRE_TOOL("qpdf");
    const std::string pdf = emit_archival({test::page_with({})}, {});
    const auto doc = test::QpdfDoc::read(pdf);
    ASSERT_TRUE(doc);
    const auto intents = doc->catalog()["/OutputIntents"];
    // Exactly one output intent, whose keys are checked below.
    ASSERT_EQ(intents.size(), 1u);
    const auto intent = intents[0];
    EXPECT_EQ(intent["/Type"], "/OutputIntent");
    EXPECT_EQ(intent["/S"], "/GTS_PDFA1");
    for (const char* key : {"/OutputConditionIdentifier", "/OutputCondition", "/Info"})
        EXPECT_EQ(intent[key], "u:sRGB IEC61966-2.1") << key;
    // The profile is reached through the intent's reference, not by a fixed object number.
    const int profile = test::ref_number(intent["/DestOutputProfile"]);
    const auto dict = doc->get(profile);
    EXPECT_EQ(dict["/N"], 3);
    EXPECT_EQ(dict["/Alternate"][0], "/CalRGB");
    EXPECT_EQ(dict["/Range"], nlohmann::json::parse("[0, 1, 0, 1, 0, 1]"));
    // No filter is declared, so the profile stream is stored as raw bytes.
    EXPECT_FALSE(dict.contains("/Filter"));
    const std::string data = doc->stream_data(profile);
    EXPECT_EQ(data, srgb_profile());
    // An ICC header a reader accepts: its declared size, the signature, an RGB display profile.
    ASSERT_GE(data.size(), 128u);
    // Reads a big-endian 32-bit value; each byte is cast to `uint8_t` first so a byte with its
    // high bit set cannot sign-extend, e.g. bytes 00 00 0C 48 give 3144.
    const auto be32 = [&](size_t at) {
        return uint32_t{static_cast<uint8_t>(data[at])} << 24 |
               uint32_t{static_cast<uint8_t>(data[at + 1])} << 16 |
               uint32_t{static_cast<uint8_t>(data[at + 2])} << 8 |
               uint32_t{static_cast<uint8_t>(data[at + 3])};
    };
    // The ICC header's size field must equal the actual length; "acsp" sits at offset 36, and the
    // device class, colour space and connection space run from offset 12.
    EXPECT_EQ(be32(0), data.size());
    EXPECT_EQ(data.substr(36, 4), "acsp");
    EXPECT_EQ(data.substr(12, 12), "mntrRGB XYZ ");
    VELLOX_EXPECT_QPDF_CLEAN(pdf);
}

TEST(EmitPdfA, the_file_identifier_is_derived_from_the_metadata_and_the_file_is_not_encrypted) {
    VELLOX_REQUIRE_TOOL("qpdf");
    // Checks the trailer on every call: no `/Encrypt`, and two equal `/ID` entries; an unreadable
    // file yields an empty string, which the known answers then reject.
    auto id_of = [](const EmitOptions& options) {
        const auto doc = test::QpdfDoc::read(emit_archival({test::page_with({})}, options));
        if (!doc) return std::string();
        EXPECT_FALSE(doc->trailer.contains("/Encrypt"));
        const auto id = doc->trailer["/ID"];
        EXPECT_EQ(id.size(), 2u);
        EXPECT_EQ(id[0], id[1]);
        return id[0].get<std::string>();
    };
    EmitOptions titled;
    titled.title = "T";
    titled.author = "A";
    titled.creation_date = 0;
    // Known answers: FNV-1a 64 over the fields, each ended by a zero byte, the producer and
    // the timestamp, then continued over its own result.
    EXPECT_EQ(id_of({}), "b:c5f74355d26f33d40d6257991611a3bc");
    EXPECT_EQ(id_of(titled), "b:24ae5242fcc499b57345b4de0dd83a65");
    // The identifier depends only on the options, so two emissions agree.
    EXPECT_EQ(id_of(titled), id_of(titled));
    EmitOptions empty_title;
    empty_title.title = "";
    // The identifier does not distinguish an empty title from no title.
    EXPECT_EQ(id_of(empty_title), id_of({}));
    EmitOptions later = titled;
    later.creation_date = 1;
    // A one-second change in the creation date changes the identifier.
    EXPECT_NE(id_of(later), id_of(titled));
}

TEST(EmitPdfA, link_annotations_are_printable_in_archival_output_only) {
    const auto face = test::load_face("emit-test.ttf");
    layout::Fragment target = test::text_fragment(face, "a", 0, 100);
    // The link on "b" resolves to this anchor, so an annotation is written.
    target.xref.anchor = "end";
    layout::Fragment link = test::text_fragment(face, "b", 0, 0);
    link.xref.link = "end";
    const std::vector<paginate::Page> pages{test::page_with({link, target})};
    const image::NoImages none;
    const PdfObjects plain(emit_pdf_with_images(pages, {}, none));
    const PdfObjects archival(emit_archival(pages, {}));
    // `find` gives 0 when no object matches, so this guards the lookups below.
    ASSERT_NE(plain.find("/Subtype /Link"), 0);
    // `/F 4` is the annotation Print flag, set only in archival output.
    EXPECT_FALSE(contains(plain[plain.find("/Subtype /Link")], "/F 4"));
    EXPECT_TRUE(contains(archival[archival.find("/Subtype /Link")], "/F 4"))
        << archival[archival.find("/Subtype /Link")];
}

TEST(EmitPdfA, archival_output_refuses_encryption_and_cmyk) {
    struct Case {
        std::string_view name;
        bool pdf_a, encrypt, cmyk;
        std::optional<std::string_view> error;
    };
    // Encryption is refused before CMYK, so "all three" reports encryption.
    const Case cases[] = {
        {"pdfA alone", true, false, false, std::nullopt},
        {"encryption alone", false, true, false, std::nullopt},
        {"cmyk alone", false, false, true, std::nullopt},
        {"pdfA and encryption", true, true, false,
         "the options pdfA and encryption cannot be combined: PDF/A forbids encryption"},
        {"pdfA and cmyk", true, false, true,
         "the options pdfA and cmyk cannot be combined: PDF/A output is sRGB, not device CMYK"},
        {"all three", true, true, true,
         "the options pdfA and encryption cannot be combined: PDF/A forbids encryption"},
    };
    for (const Case& c : cases) {
        EmitOptions options;
        options.pdf_a = c.pdf_a;
        options.cmyk = c.cmyk;
        // Any password will do; only the presence of encryption options matters.
        if (c.encrypt) options.encryption = EncryptionOptions{"user"};
        const auto checked = check_emit_options(options);
        // Acceptance must exactly match the absence of an expected error.
        EXPECT_EQ(checked.ok(), !c.error) << c.name;
        if (c.error) {
            EXPECT_EQ(checked.error().code, error::ErrorCode::Render) << c.name;
            EXPECT_EQ(checked.error().message, *c.error) << c.name;
            // The refusal concerns options rather than source text, so it has an empty span.
            EXPECT_EQ(checked.error().span, error::Span{}) << c.name;
        }
    }
}

// A caller that skipped the check has a bug; the writer stops rather than write a file that
// claims PDF/A and is not.
TEST(EmitPdfADeathTest, emitting_a_refused_combination_aborts) {
    // The "threadsafe" style re-executes the test binary for the child instead of forking the
    // current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EmitOptions options;
    options.pdf_a = true;
    options.cmyk = true;
    const image::NoImages none;
    // The pattern is matched against the child's stderr, which the writer's abort on `pdf_a`
    // together with `cmyk` must produce.
    EXPECT_DEATH((void)emit_pdf_with_images({test::page_with({})}, options, none),
                 "emit options were checked before emission");
}

}  // namespace
}  // namespace vellox::emit
