// Hostile and broken inputs: each must end in a clean result or a Malformed error, never a
// crash, a hang or unbounded recursion.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <qpdf/QPDF.hh>
#include <zlib.h>

#include "append/append.h"
#include "pdf_builder.h"

namespace vellox::append {
namespace {

using testing::bytes_of;
using testing::raw_pdf;

// Shared page attributes with no Contents, so a page built from these alone is a blank 100 by 100
// page unless a case appends a Contents entry.
const std::string page_body = "/Type /Page /MediaBox [0 0 100 100]";

// Builds a fresh one-page base showing "A1" and appends `other` as the only further input, so
// errors about `other` are labelled others[0] and an accepted merge always has one page more than
// `other` contributes.
AppendResult append_to_valid(const std::string& other) {
    testing::PdfRecipe recipe;
    recipe.pages = {"A1"};
    std::vector<uint8_t> base = bytes_of(testing::build_pdf(recipe).bytes);
    std::vector<uint8_t> bytes = bytes_of(other);
    std::span<const uint8_t> views[] = {bytes};
    return append_pdfs(base, views);
}

// Reads the merged file again; a damaged input may lose pages but the output must be sound.
size_t page_count(const AppendResult& merged) {
    QPDF document;
    // Recovery is off so the merged file is read strictly: a broken cross-reference table or
    // object makes processMemoryFile throw and fails the test instead of being quietly repaired.
    document.setAttemptRecovery(false);
    document.processMemoryFile("merged", reinterpret_cast<const char*>(merged.value().data()),
                               merged.value().size());
    return document.getAllPages().size();
}

// Object 2 through object 3001 each hold the next as their sole kid, and the page is object 3002,
// so 3000 levels of Pages nodes stand above one page; the error must name the input as others[0]
// and the limit it crossed.
TEST(AppendHostile, PageTreeNestedTooDeeplyIsMalformed) {
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
    const int depth = 3000;
    for (int i = 0; i < depth; ++i) {
        objects.push_back("<< /Type /Pages /Count 1 /Kids [" + std::to_string(i + 3) + " 0 R] >>");
    }
    objects.push_back("<< " + page_body + " >>");
    AppendResult merged = append_to_valid(raw_pdf(objects));
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error().display(),
              "malformed PDF input: others[0]: page tree nested deeper than 1000 levels");
}

// Page 3 points at object 4, and objects 4 through 50003 are each a one-element array holding the
// next, ending at the null object 50004; the copy must follow all 50000 links, and the merged file
// then holds the base page plus this one.
TEST(AppendHostile, LongChainOfReferencesFromAPageIsCopied) {
    // Each object refers to the next: a recursive copy would need one stack frame per link.
    const int links = 50000;
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>",
                                     "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                                     "<< " + page_body + " /Parent 2 0 R /Resources << /Chain 4 0 R >> >>"};
    for (int i = 0; i < links; ++i) objects.push_back("[" + std::to_string(i + 5) + " 0 R]");
    objects.push_back("null");
    AppendResult merged = append_to_valid(raw_pdf(objects));
    ASSERT_TRUE(merged) << merged.error().display();
    EXPECT_EQ(page_count(merged), 2u);
}

// Each case may be accepted or rejected, but never crash; an accepted merge must reread cleanly
// and, when `pages` is set, hold that many pages counting the base page.
TEST(AppendHostile, BrokenPageTrees) {
    struct Case {
        std::string name;
        std::vector<std::string> objects;
        std::optional<size_t> pages;  // pages of the merged file when the input is accepted
    };
    // Expected counts include the base page: the page listed twice comes out as two copies (3);
    // the page whose parent is its own parent still appends (2); a tree with no reachable page or
    // no Pages entry adds nothing (1); the 5000-deep array may go either way, so only its
    // outcome's soundness is checked.
    const Case cases[] = {
        {"page listed twice",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 2 /Kids [3 0 R 3 0 R] >>",
          "<< " + page_body + " /Parent 2 0 R >>"},
         3},
        {"parent chain that loops",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [4 0 R] >>",
          "<< /Type /Pages /Parent 3 0 R /MediaBox [0 0 10 10] >>", "<< /Type /Page /Parent 3 0 R >>"},
         2},
        {"kids that loop and hold no page",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
          "<< /Type /Pages /Count 1 /Kids [2 0 R] >>"},
         1},
        {"catalog without pages", {"<< /Type /Catalog >>"}, 1},
        {"direct nesting far past the parser's bound",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
          "<< " + page_body + " /Parent 2 0 R /Resources << /Deep " + std::string(5000, '[') +
              std::string(5000, ']') + " >> >>"},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppendResult merged = append_to_valid(raw_pdf(c.objects));
        // An accepted merge must still parse strictly, even when the expected count is unknown; a
        // rejection must be of the Malformed kind, not some other failure.
        if (merged) {
            size_t pages = page_count(merged);
            if (c.pages) {
                EXPECT_EQ(pages, *c.pages);
            }
        } else {
            EXPECT_EQ(merged.error().kind, AppendError::Malformed);
        }
    }
}

TEST(AppendHostile, APageThatCannotBeReadFailsTheMergeNamingInputAndPage) {
    const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
    const std::string page = "<< " + page_body + " /Parent 2 0 R >>";
    struct Case {
        std::string name;
        std::vector<std::string> objects;
        std::string message;
    };
    // Pages are numbered in tree order, duplicates included: in the second case the page listed
    // twice is pages 1 and 2, so the number 42 is page 3; in the third the string object 5 is the
    // first kid of the nested node and so page 1.
    const Case cases[] = {
        {"kid that does not exist",
         {catalog, "<< /Type /Pages /Count 2 /Kids [3 0 R 40 0 R] >>", page},
         "malformed PDF input: others[0]: page 2 is damaged: its page object cannot be read"},
        {"kid that is a number",
         {catalog, "<< /Type /Pages /Count 3 /Kids [3 0 R 3 0 R 4 0 R] >>", page, "42"},
         "malformed PDF input: others[0]: page 3 is damaged: its page object cannot be read"},
        {"first kid unreadable inside a nested node",
         {catalog, "<< /Type /Pages /Count 2 /Kids [3 0 R] >>",
          "<< /Type /Pages /Parent 2 0 R /Count 2 /Kids [5 0 R 4 0 R] >>",
          "<< " + page_body + " /Parent 3 0 R >>", "(not a page)"},
         "malformed PDF input: others[0]: page 1 is damaged: its page object cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppendResult merged = append_to_valid(raw_pdf(c.objects));
        // gtest builds the streamed message only when the assertion fails, that is when `merged`
        // holds a value, so page_count never reads an error result.
        ASSERT_FALSE(merged) << "merged into " << page_count(merged) << " pages";
        EXPECT_EQ(merged.error().display(), c.message);
    }

    // The base is checked as well; the appended files are then never read.
    std::vector<uint8_t> base = bytes_of(raw_pdf(cases[0].objects));
    // With no other inputs the same damaged file as base must fail on its own, labelled "base"
    // instead of others[0].
    AppendResult merged = append_pdfs(base, {});
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error().display(),
              "malformed PDF input: base: page 2 is damaged: its page object cannot be read");
}

// A page whose content the reader refuses would be appended blank; it fails the merge instead.
TEST(AppendHostile, APageWhoseContentCannotBeReadFailsTheMerge) {
    const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
    const std::string two_pages = "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >>";
    const std::string sound = "<< " + page_body + " /Parent 2 0 R /Contents 5 0 R >>";
    const std::string stream = "<< /Length 0 >>\nstream\n\nendstream";
    const std::string nested = std::string(600, '[') + std::string(600, ']');
    struct Case {
        std::string name;
        std::string contents;  // the second page's "Contents" entry
        std::vector<std::string> more;  // objects 6 and up
    };
    // Object 5 is an empty stream that the first page uses, so only the second page's Contents
    // differs between cases; objects in `more` are numbered 6 and up, and 40 never exists.
    const Case cases[] = {
        {"stream whose dictionary nests arrays 600 deep", "6 0 R",
         {"<< /Length 0 /Deep " + nested + " >>\nstream\n\nendstream"}},
        {"reference to an object that does not exist", "40 0 R", {}},
        {"a number", "42", {}},
        {"a dictionary", "<< /Length 0 >>", {}},
        {"an array with one part missing", "[5 0 R 40 0 R]", {}},
        {"an array holding a number", "[5 0 R 7]", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> objects = {catalog, two_pages, sound,
                                            "<< " + page_body + " /Parent 2 0 R /Contents " + c.contents + " >>",
                                            stream};
        objects.insert(objects.end(), c.more.begin(), c.more.end());
        AppendResult merged = append_to_valid(raw_pdf(objects));
        ASSERT_FALSE(merged) << "merged into " << page_count(merged) << " pages";
        EXPECT_EQ(merged.error().display(),
                  "malformed PDF input: others[0]: page 2 is damaged: its content cannot be read");

        // The same file as base must fail with the same page number, labelled "base".
        std::vector<uint8_t> base = bytes_of(raw_pdf(objects));
        AppendResult as_base = append_pdfs(base, {});
        ASSERT_FALSE(as_base);
        EXPECT_EQ(as_base.error().display(),
                  "malformed PDF input: base: page 2 is damaged: its content cannot be read");
    }
}

// Length counts exactly the bytes of `data`; the newline before endstream is outside it, and
// `entries` lands in the dictionary after Length, for example a Filter entry.
std::string stream_object(const std::string& data, const std::string& entries) {
    return "<< /Length " + std::to_string(data.size()) + " " + entries + " >>\nstream\n" + data +
           "\nendstream";
}

// compress2 at level 9 writes the zlib format: a header, the deflate data and a 4-byte Adler-32
// checksum at the end; the buffer starts at compressBound and is shrunk to the size compress2
// reports.
std::string deflated(const std::string& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
              static_cast<uLong>(data.size()), 9);
    out.resize(size);
    return out;
}

// A file of two pages showing "Page one" and "Page two", with fonts; the second page's
// "Contents" is `contents`, which may refer to objects 6 and up, given by `more`.
std::string two_pages(const std::string& contents, const std::vector<std::string>& more) {
    // Both pages carry their own 300 by 300 box and an inline Helvetica font named F1, so the
    // appended pages render text without inherited resources.
    const std::string page =
        "/Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Font << /F1 << "
        "/Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
    // Objects 1 to 5: catalog, page tree, page 3 showing "Page one" from stream 5, page 4 with the
    // caller's Contents, and stream 5 itself.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >>",
        "<< " + page + " /Contents 5 0 R >>", "<< " + page + " /Contents " + contents + " >>",
        stream_object("BT /F1 12 Tf 20 200 Td (Page one) Tj ET", "")};
    objects.insert(objects.end(), more.begin(), more.end());
    return raw_pdf(objects);
}

// Content that does not decode would come out blank in the merged file, with the writer
// copying the undecodable bytes as they are; the merge fails instead, naming input and page.
// What decodes, or loses only the checksum after its data, is appended and reads back.
TEST(AppendHostile, ContentStreamsThatDoNotDecodeFailTheMerge) {
    const std::string content = "BT /F1 12 Tf 20 200 Td (Page two) Tj ET";
    // Eighteen lines each showing "Page two", placed at heights 270 down to 15 in steps of 15,
    // give the compressed data enough length that cutting it in half ends inside the deflate data.
    std::string long_content;
    for (int i = 18; i > 0; --i)
        long_content += "BT /F1 12 Tf 20 " + std::to_string(i * 15) + " Td (Page two) Tj ET\n";
    const std::string zlib = deflated(long_content);
    struct Case {
        std::string name;
        std::string contents;  // the second page's "Contents" entry
        std::vector<std::string> more;
        bool decodes;
    };
    // Dropping the last 4 bytes removes only the Adler-32 checksum, which the merge accepts; the
    // wrong-checksum case replaces those bytes and uses the short filter name /Fl, which the test
    // also expects to decode.
    const Case cases[] = {
        {"FlateDecode over bytes that are not zlib",
         "6 0 R",
         {stream_object("this is plain text, no zlib", "/Filter /FlateDecode")},
         false},
        {"FlateDecode cut inside its data",
         "6 0 R",
         {stream_object(zlib.substr(0, zlib.size() / 2), "/Filter /FlateDecode")},
         false},
        {"a filter no reader knows", "6 0 R", {stream_object(content, "/Filter /NoSuchDecode")}, false},
        {"an image codec", "6 0 R", {stream_object(content, "/Filter /DCTDecode")}, false},
        {"the second stream of an array",
         "[6 0 R 7 0 R]",
         {stream_object(content, ""), stream_object("garbage", "/Filter [/FlateDecode]")},
         false},
        {"a stream both pages share", "5 0 R", {}, true},
        {"FlateDecode whole", "6 0 R", {stream_object(zlib, "/Filter /FlateDecode")}, true},
        {"FlateDecode without the checksum after its data",
         "6 0 R",
         {stream_object(zlib.substr(0, zlib.size() - 4), "/Filter /FlateDecode")},
         true},
        {"FlateDecode with a wrong checksum",
         "6 0 R",
         {stream_object(zlib.substr(0, zlib.size() - 4) + "abcd", "/Filter /Fl")},
         true},
        {"two filters",
         "6 0 R",
         {stream_object(
             [&] {
                 // Each byte becomes two lowercase hex digits, high nibble first, and the closing
                 // ">" marks the end of the ASCIIHexDecode data, whose output then goes through
                 // FlateDecode.
                 std::string hex;
                 for (unsigned char c : zlib)
                     hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
                 return hex + ">";
             }(),
             "/Filter [/ASCIIHexDecode /FlateDecode]")},
         true},
        {"RunLengthDecode",
         "6 0 R",
         {stream_object(std::string(1, static_cast<char>(content.size() - 1)) + content + "\x80",
                        "/Filter /RunLengthDecode")},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = two_pages(c.contents, c.more);
        AppendResult merged = append_to_valid(input);
        std::vector<uint8_t> base = bytes_of(input);
        // Every input is also tried as the base with no others, and must succeed or fail with the
        // same page and reason as when appended.
        AppendResult as_base = append_pdfs(base, {});
        if (!c.decodes) {
            ASSERT_FALSE(merged) << "merged into " << page_count(merged) << " pages";
            EXPECT_EQ(merged.error().display(),
                      "malformed PDF input: others[0]: page 2 is damaged: its content cannot be decoded");
            ASSERT_FALSE(as_base);
            EXPECT_EQ(as_base.error().display(),
                      "malformed PDF input: base: page 2 is damaged: its content cannot be decoded");
            continue;
        }
        ASSERT_TRUE(merged) << merged.error().display();
        ASSERT_TRUE(as_base) << as_base.error().display();
        // pages[0] is the base's "A1"; only the first 8 characters of the second appended page are
        // compared, since the 18-line content reads as "Page two" repeated.
        std::vector<testing::PageInfo> pages = testing::read_back(merged.value()).pages;
        ASSERT_EQ(pages.size(), 3u);
        EXPECT_EQ(pages[1].text, "Page one");
        // When both pages share stream 5, the second appended page shows "Page one" as well.
        EXPECT_EQ(pages[2].text.substr(0, 8), c.contents == "5 0 R" ? "Page one" : "Page two");
        if (testing::tools_available()) {
            // A stream that lost its checksum is copied as it is, and the checker warns about it
            // as it does about the input; it finds no error.
            std::string report;
            // qpdf --check exits with 2 on errors; warnings give another status, so a copied
            // stream that lost its checksum still passes.
            EXPECT_NE(testing::qpdf_check_status(merged.value(), &report), 2) << report;
            // Index 2 is the third page of pdftotext's form-feed-separated output, the second
            // appended page.
            EXPECT_EQ(testing::pdftotext_pages(merged.value()).at(2).substr(0, 8),
                      c.contents == "5 0 R" ? "Page one" : "Page two");
        }
    }
}

// A page tree that leads back into itself holds the pages that can be reached once, in the
// order they are first reached, as readers show them.
TEST(AppendHostile, PageTreesThatLoopKeepThePagesReachedOnce) {
    struct Case {
        std::string name;
        std::vector<std::string> objects;  // objects 1 to 9; pages show texts in streams 10 and up
        std::vector<std::string> texts;    // of the appended pages
    };
    const std::string p1 = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 10 0 R >>";
    const std::string p2 = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 11 0 R >>";
    const std::string p3 = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 12 0 R >>";
    const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
    // Texts follow the streams the pages refer to, not object numbers: in the second case the node
    // holds itself between p1 and p2 (object 6), and p3 is object 5, reached last, so the order is
    // one, two, three.
    const Case cases[] = {
        {"a kid that is the root again, after the page",
         {catalog, "<< /Type /Pages /Count 1 /Kids [3 0 R 2 0 R] >>", p1},
         {"one"}},
        {"a node that holds itself between two pages",
         {catalog, "<< /Type /Pages /Count 3 /Kids [4 0 R 5 0 R] >>", p1,
          "<< /Type /Pages /Parent 2 0 R /Count 2 /Kids [3 0 R 4 0 R 6 0 R] >>", p3, p2},
         {"one", "two", "three"}},
        {"a loop through a shared Kids array",
         {catalog, "<< /Type /Pages /Count 2 /Kids 5 0 R >>", p1, p2, "[3 0 R 6 0 R 4 0 R]",
          "<< /Type /Pages /Parent 2 0 R /Count 1 /Kids 5 0 R >>"},
         {"one", "two"}},
        // Readers show its pages twice; entered once, sharing cannot multiply the pages.
        {"a node two parents share",
         {catalog, "<< /Type /Pages /Count 3 /Kids [4 0 R 5 0 R 4 0 R] >>", p1,
          "<< /Type /Pages /Parent 2 0 R /Count 1 /Kids [3 0 R] >>", p2},
         {"one", "two"}},
        {"a direct node",
         {catalog, "<< /Type /Pages /Count 2 /Kids [<< /Type /Pages /Kids [3 0 R 4 0 R] >>] >>", p1, p2},
         {"one", "two"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> objects = c.objects;
        // Pads the listed objects with nulls up to 9 so the three text streams always become
        // objects 10, 11 and 12, the ones p1, p2 and p3 refer to.
        objects.resize(9, "null");
        for (const char* text : {"one", "two", "three"}) {
            objects.push_back(stream_object(std::string("BT /F1 12 Tf 10 50 Td (") + text + ") Tj ET", ""));
        }
        AppendResult merged = append_to_valid(raw_pdf(objects));
        ASSERT_TRUE(merged) << merged.error().display();
        std::vector<std::string> texts;
        for (const testing::PageInfo& info : testing::read_back(merged.value()).pages)
            texts.push_back(info.text);
        // The base page comes first in every merge, followed by the appended pages in the order
        // they are first reached.
        std::vector<std::string> expected = {"A1"};
        expected.insert(expected.end(), c.texts.begin(), c.texts.end());
        EXPECT_EQ(texts, expected);
        if (testing::tools_available()) {
            std::string report;
            EXPECT_TRUE(testing::qpdf_check(merged.value(), &report)) << report;
        }
    }
}

// The name tree a link's destination is looked up in: deep, or looping. The merge ends, and
// the link keeps no destination it did not have.
TEST(AppendHostile, HostileNameTreesOfLinkDestinations) {
    const int depth = 3000;
    // Object 6 is the root of the Dests name tree; objects 6 to 3005 each have the next node and
    // object 3007 as kids, object 3006 is the leaf holding "deep", and object 3007 lists only
    // itself, so every level also leads into a loop.
    std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 6 0 R >> >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< " + page_body + " /Parent 2 0 R /Annots [4 0 R 5 0 R] >>",
        "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /Dest (deep) >>",
        "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /A << /S /GoTo /D (loop) >> >>"};
    for (int i = 0; i < depth; ++i) {
        objects.push_back("<< /Limits [(a) (z)] /Kids [" + std::to_string(i + 7) + " 0 R " +
                          std::to_string(depth + 7) + " 0 R] >>");
    }
    objects.push_back("<< /Limits [(deep) (deep)] /Names [(deep) [3 0 R /Fit]] >>");
    objects.push_back("<< /Limits [(a) (z)] /Kids [" + std::to_string(depth + 7) + " 0 R] >>");
    AppendResult merged = append_to_valid(raw_pdf(objects));
    ASSERT_TRUE(merged) << merged.error().display();
    std::unique_ptr<QPDF> opened = testing::open_merged(merged.value());
    QPDF& document = *opened;
    auto pages = document.getAllPages();
    ASSERT_EQ(pages.size(), 2u);
    // pages[1] is the appended page; its two links must both come out with neither a /Dest nor an
    // /A entry.
    QPDFObjectHandle annotations = pages[1].getKey("/Annots");
    ASSERT_EQ(annotations.getArrayNItems(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(annotations.getArrayItem(i).hasKey("/Dest") || annotations.getArrayItem(i).hasKey("/A"))
            << i;
    }
}

// A page without content is blank by design, whichever way it says so.
TEST(AppendHostile, PagesWithoutContentAppend) {
    // The three forms are a missing Contents key, a null value and an empty array; each must
    // append one page.
    for (const std::string contents : {"", "/Contents null", "/Contents []"}) {
        SCOPED_TRACE(contents);
        AppendResult merged = append_to_valid(raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                       "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                                                       "<< " + page_body + " /Parent 2 0 R " + contents + " >>"}));
        ASSERT_TRUE(merged) << merged.error().display();
        EXPECT_EQ(page_count(merged), 2u);
    }
}

// Prefixes and random byte damage of a three-page file, in plain form and with object streams,
// must never crash; any merge accepted must reread strictly and hold at least the base page.
TEST(AppendHostile, DamagedBytesNeverCrash) {
    testing::PdfRecipe recipe;
    recipe.pages = {"B1", "B2", "B3"};
    recipe.inherit_attributes = true;
    const std::string classic = testing::build_pdf(recipe).bytes;
    const std::string compressed = testing::with_object_streams(classic);
    uint32_t seed = 12345;
    // A fixed-seed linear congruential generator modulo 2^32 makes every run damage the same
    // bytes; the seed carries over from the plain file to the object-stream one.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (const std::string& original : {classic, compressed}) {
        // Cuts every 53 bytes starting at 0, so the empty input is tried first.
        for (size_t cut = 0; cut < original.size(); cut += 53) {
            AppendResult merged = append_to_valid(original.substr(0, cut));
            if (merged) {
                EXPECT_GE(page_count(merged), 1u);
            }
        }
        for (int round = 0; round < 150; ++round) {
            std::string damaged = original;
            for (int flips = 0; flips < 4; ++flips)
                damaged[next() % damaged.size()] = static_cast<char>(next() >> 24);
            AppendResult merged = append_to_valid(damaged);
            if (merged) {
                EXPECT_GE(page_count(merged), 1u);
            }
        }
    }
}

}  // namespace
}  // namespace vellox::append
