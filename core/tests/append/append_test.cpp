/*
 * Tests of append_pdfs: each builds small PDFs with the test builder or from raw object lists,
 * appends other files to a base, and checks the result in-process through read_back and qpdf
 * object handles. When qpdf and pdftotext are installed, it also checks the result with "qpdf
 * --check" and text extraction. The cases cover page order, rebuilding a lone base, inherited page
 * attributes, the header version, inputs without pages, byte-for-byte determinism, and where links
 * and named destinations point after merging. They also cover harder structures of real files,
 * keeping the base's encryption, and refusing unreadable inputs as Malformed with the failing
 * input named.
 */
#include "append/append.h"

#include <gtest/gtest.h>

#include <memory>
#include <qpdf/QPDF.hh>
#include <set>

#include "pdf_builder.h"

namespace vellox::append {
namespace {

using testing::build_pdf;
using testing::bytes_of;
using testing::PdfRecipe;
using testing::read_back;

// The text of each page of a PDF, in the page order read_back reports.
std::vector<std::string> page_texts(const std::vector<uint8_t>& pdf) {
    std::vector<std::string> texts;
    for (const auto& page : read_back(pdf).pages) texts.push_back(page.text);
    return texts;
}

// The byte buffers are owned here so that the spans passed to append_pdfs refer to live storage
// for the whole call; views is built only after buffers is filled.
AppendResult append_all(const std::string& base, const std::vector<std::string>& others) {
    std::vector<std::vector<uint8_t>> buffers;
    for (const std::string& other : others) buffers.push_back(bytes_of(other));
    std::vector<std::span<const uint8_t>> views(buffers.begin(), buffers.end());
    std::vector<uint8_t> base_bytes = bytes_of(base);
    return append_pdfs(base_bytes, views);
}

// A builder PDF with one page per string; the header version defaults to 1.4, which lets
// HeaderCarriesTheGreatestVersion vary it.
std::string pdf(std::vector<std::string> pages, std::string version = "1.4") {
    PdfRecipe recipe;
    recipe.pages = std::move(pages);
    recipe.version = std::move(version);
    return build_pdf(recipe).bytes;
}

// The in-process checks run first, so they still count when the external tools are missing and the
// test is skipped. The pages are the base's two, then each other file's in argument order, so B1
// lands at index 2 and C3 at index 5.
TEST(AppendPdfs, PagesFollowInInputOrder) {
    AppendResult merged = append_all(pdf({"A1", "A2"}), {pdf({"B1"}), pdf({"C1", "C2", "C3"})});
    ASSERT_TRUE(merged) << merged.error().display();
    EXPECT_EQ(page_texts(merged.value()), (std::vector<std::string>{"A1", "A2", "B1", "C1", "C2", "C3"}));

    if (!testing::tools_available()) GTEST_SKIP() << "qpdf or pdftotext missing; run scripts/bootstrap.sh";
    std::string report;
    EXPECT_TRUE(testing::qpdf_check(merged.value(), &report)) << report;
    std::vector<std::string> text = testing::pdftotext_pages(merged.value());
    ASSERT_EQ(text.size(), 6u);
    EXPECT_NE(text[2].find("B1"), std::string::npos);
    EXPECT_NE(text[5].find("C3"), std::string::npos);
}

// With no other files the base is still rewritten, not returned as it was: its outlines go with
// the old catalog, while the title survives in the trailer's info.
TEST(AppendPdfs, NoOtherFilesStillRebuildsTheBase) {
    PdfRecipe recipe;
    recipe.pages = {"A1", "A2"};
    recipe.title = "Quarterly";
    AppendResult merged = append_all(build_pdf(recipe).bytes, {});
    ASSERT_TRUE(merged) << merged.error().display();
    testing::ReadBack back = read_back(merged.value());
    EXPECT_EQ(back.pages.size(), 2u);
    // The old catalog (with its outlines) is replaced; the trailer's other entries stay.
    EXPECT_FALSE(back.catalog_has_outlines);
    EXPECT_EQ(back.title, "Quarterly");
}

// The recipe is reused: the base is built with one page, then the pages are replaced and the other
// file is built with the same inheritance and tree shape. Each of the three merged pages must then
// carry the attributes it used to inherit, whether they sat on a flat or a nested page tree.
TEST(AppendPdfs, InheritedPageAttributesMoveOntoThePages) {
    for (bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "nested page tree" : "flat page tree");
        PdfRecipe recipe;
        recipe.inherit_attributes = true;
        recipe.nested_tree = nested;
        recipe.pages = {"A1"};
        std::string base = build_pdf(recipe).bytes;
        recipe.pages = {"B1", "B2"};
        AppendResult merged = append_all(base, {build_pdf(recipe).bytes});
        ASSERT_TRUE(merged) << merged.error().display();
        testing::ReadBack back = read_back(merged.value());
        ASSERT_EQ(back.pages.size(), 3u);
        for (const auto& page : back.pages) {
            EXPECT_EQ(page.media_box, (std::vector<double>{0, 0, 300, 400})) << page.text;
            EXPECT_EQ(page.rotate, 90) << page.text;
            EXPECT_TRUE(page.has_resources) << page.text;
        }
    }
}

// Each case lists versions with the base first; the merged header takes the greatest. For example,
// 1.4, 1.7 and 1.5 give 1.7, and 1.4 with 2.0 gives 2.0, whichever input carries it.
TEST(AppendPdfs, HeaderCarriesTheGreatestVersion) {
    struct Case {
        std::vector<std::string> versions;  // base first
        std::string expected;
    };
    const Case cases[] = {
        {{"1.4", "1.7", "1.5"}, "1.7"},
        {{"1.7", "1.4"}, "1.7"},
        {{"1.4", "2.0"}, "2.0"},
        {{"1.6"}, "1.6"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> others;
        // Index 0 is the base, so the other files are built from index 1 on.
        for (size_t i = 1; i < c.versions.size(); ++i) others.push_back(pdf({"x"}, c.versions[i]));
        AppendResult merged = append_all(pdf({"x"}, c.versions[0]), others);
        ASSERT_TRUE(merged) << merged.error().display();
        EXPECT_EQ(read_back(merged.value()).version, c.expected) << c.versions[0];
    }
}

// Inputs with no pages are skipped as long as some input has a page; when none does, the result is
// the NoPages error with exactly this message.
TEST(AppendPdfs, InputsWithoutPages) {
    AppendResult merged = append_all(pdf({}), {pdf({}), pdf({"B1"})});
    ASSERT_TRUE(merged) << merged.error().display();
    EXPECT_EQ(page_texts(merged.value()), std::vector<std::string>{"B1"});

    AppendResult none = append_all(pdf({}), {pdf({})});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, AppendError::NoPages);
    EXPECT_EQ(none.error().display(), "no pages to append: inputs contain no pages");
}

// Two runs on equal inputs must give identical bytes, so the output may not depend on addresses,
// time or hash order.
TEST(AppendPdfs, SameInputsGiveSameBytes) {
    AppendResult first = append_all(pdf({"A1"}), {pdf({"B1"})});
    AppendResult second = append_all(pdf({"A1"}), {pdf({"B1"})});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first.value(), second.value());
}

// The merged pages are A1, B1, B2 and B3, so B1's link must point at the object that is now page
// index 3, not at a stale copy.
TEST(AppendPdfs, LinksBetweenPagesOfAnAppendedFileSurvive) {
    PdfRecipe recipe;
    recipe.pages = {"B1", "B2", "B3"};
    recipe.link_first_to_last = true;
    AppendResult merged = append_all(pdf({"A1"}), {build_pdf(recipe).bytes});
    ASSERT_TRUE(merged) << merged.error().display();
    std::unique_ptr<QPDF> opened = testing::open_merged(merged.value());
    QPDF& document = *opened;
    auto pages = document.getAllPages();
    ASSERT_EQ(pages.size(), 4u);
    QPDFObjectHandle dest = pages[1].getKey("/Annots").getArrayItem(0).getKey("/Dest").getArrayItem(0);
    EXPECT_EQ(dest.getObjGen(), pages[3].getObjGen());
}

// The base's own links jump through its named destinations, so the new catalog keeps them, in
// both forms a catalog holds them; the other files' destinations and the rest of the base's
// /Names (here a script tree) and catalog (outlines) stay behind.
TEST(AppendPdfs, TheBaseKeepsItsNamedDestinations) {
    // In each case, dests and names are spliced into the base catalog, and keeps_dests and
    // keeps_tree give which of the two forms survive. raw_pdf numbers objects from 1 in list
    // order, as the references show: 6 is the /Dests dictionary, 7 the name tree, 8 an empty tree
    // and 9 the outlines.
    struct Case {
        std::string name;
        std::string dests, names;  // the base catalog's entries
        bool keeps_dests, keeps_tree;
    };
    const Case cases[] = {
        {"dictionary and name tree", "/Dests 6 0 R", "/Names << /Dests 7 0 R /JavaScript 8 0 R >>", true,
         true},
        {"dictionary only", "/Dests 6 0 R", "", true, false},
        {"name tree only", "", "/Names << /Dests 7 0 R >>", false, true},
        {"entries that are not dictionaries are dropped", "/Dests 5", "/Names << /Dests [1 2] >>", false,
         false},
        {"a /Names that is not a dictionary is dropped", "", "/Names 7", false, false},
    };
    // The other file has a destination of its own in /Dests; it must not show up in the merged
    // catalog.
    const std::string other = testing::raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R /Dests << /theirs [3 0 R /Fit] >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = testing::raw_pdf({
            "<< /Type /Catalog /Pages 2 0 R " + c.dests + " " + c.names + " /Outlines 9 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [5 0 R] >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
            "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /GoTo /D /second >> >>",
            "<< /second [4 0 R /XYZ 0 100 null] >>",
            "<< /Names [(tree) [3 0 R /Fit]] >>",
            "<< /Names [] >>",
            "<< /Type /Outlines /Count 0 >>",
        });
        AppendResult merged = append_all(base, {other});
        ASSERT_TRUE(merged) << merged.error().display();
        std::unique_ptr<QPDF> opened = testing::open_merged(merged.value());
        QPDF& document = *opened;
        const auto pages = document.getAllPages();
        ASSERT_EQ(pages.size(), 3u);
        QPDFObjectHandle root = document.getRoot();
        // Outlines are always dropped, whatever happens to the destinations.
        EXPECT_FALSE(root.hasKey("/Outlines"));
        EXPECT_EQ(root.hasKey("/Dests"), c.keeps_dests);
        if (c.keeps_dests) {
            QPDFObjectHandle dests = root.getKey("/Dests");
            // Only the base's own entry remains. /second named object 4, the base's second page,
            // which is merged page index 1.
            EXPECT_EQ(dests.getKeys(), std::set<std::string>{"/second"});
            EXPECT_EQ(dests.getKey("/second").getArrayItem(0).getObjGen(), pages[1].getObjGen());
        }
        EXPECT_EQ(root.hasKey("/Names"), c.keeps_tree);
        if (c.keeps_tree) {
            QPDFObjectHandle names = root.getKey("/Names");
            // Only /Dests stays in /Names, so the script tree of object 8 is gone. The tree's
            // single entry, (tree) with destination [3 0 R /Fit], must now name merged page 0.
            EXPECT_EQ(names.getKeys(), std::set<std::string>{"/Dests"});
            QPDFObjectHandle entry = names.getKey("/Dests").getKey("/Names");
            EXPECT_EQ(entry.getArrayItem(1).getArrayItem(0).getObjGen(), pages[0].getObjGen());
        }
        if (testing::tools_available()) {
            std::string report;
            EXPECT_TRUE(testing::qpdf_check(merged.value(), &report)) << report;
        }
    }
}

// The explicit destination that a link annotation of the merged file jumps to: its /Dest, or
// its GoTo action's /D; null when it has neither or they are not explicit.
QPDFObjectHandle link_target(QPDFObjectHandle annotation) {
    // Named destinations, given as a name or a string, yield null here; only an array counts as
    // explicit.
    QPDFObjectHandle dest = annotation.getKey("/Dest");
    QPDFObjectHandle action = annotation.getKey("/A");
    if (!dest.isArray() && action.isDictionary()) dest = action.getKey("/D");
    return dest.isArray() ? dest : QPDFObjectHandle::newNull();
}

// Both files name a destination "sec2", each on its own second page. The appended file's link
// keeps jumping to its own page, whichever form names the destination or gives the page; a
// destination that leads to none of its own file's pages (an undefined name, a page number out
// of range, a page object that is missing) leads nowhere, as it did there, never into the base
// and never through a reference to nothing.
TEST(AppendPdfs, LinksOfAppendedFilesKeepTheirOwnTargets) {
    // The appended file's objects are: 1 catalog, 2 pages, 3 and 4 pages, 5 the link under test, 6
    // a second link with an explicit destination, 7 a name tree leaf mapping (sec2) to page 4, and
    // 8 a tree node whose only kid is itself. A case with resolves set must end on the appended
    // file's second page, which is merged page 3.
    struct Case {
        std::string name;
        std::string catalog_names;  // the appended catalog's destination entries
        std::string link;           // how its link names the destination
        bool resolves;
    };
    const std::string tree = "/Names << /Dests << /Names [(intro) [3 0 R /Fit] (sec2) [4 0 R /Fit]] >> >>";
    const Case cases[] = {
        {"a name in /Dests", "/Dests << /sec2 [4 0 R /XYZ 0 50 null] >>", "/Dest /sec2", true},
        {"a string in the name tree", tree, "/Dest (sec2)", true},
        {"a GoTo action with a name", "/Dests << /sec2 [4 0 R /Fit] >>", "/A << /S /GoTo /D /sec2 >>", true},
        {"a GoTo action with a string", tree, "/A << /S /GoTo /D (sec2) >>", true},
        {"a /Dests entry that is a dictionary", "/Dests << /sec2 << /D [4 0 R /Fit] >> >>", "/Dest /sec2",
         true},
        {"a name tree split into kids", "/Names << /Dests << /Kids [7 0 R] >> >>", "/Dest (sec2)", true},
        {"a name the file does not define", "/Dests << /other [4 0 R /Fit] >>", "/Dest /sec2", false},
        {"a GoTo action to an undefined name", "", "/A << /S /GoTo /D (sec2) >>", false},
        {"a name tree whose kids loop", "/Names << /Dests 8 0 R >>", "/Dest (sec2)", false},
        // A page given by number counts from the file's own first page; left a number, it would
        // count from the base's.
        {"a page by number", "", "/Dest [1 /XYZ 0 50 null]", true},
        {"a GoTo action with a page by number", "", "/A << /S /GoTo /D [1 /Fit] >>", true},
        {"a name that gives its page by number", "/Dests << /sec2 [1 /Fit] >>", "/Dest /sec2", true},
        {"a page number past the file's last page", "", "/Dest [2 /Fit]", false},
        {"a negative page number", "", "/A << /S /GoTo /D [-1 /Fit] >>", false},
        // A page that is not there would leave a reference to nothing in the merged file.
        {"a name whose page object is missing", "/Dests << /sec2 [40 0 R /Fit] >>", "/Dest /sec2", false},
        {"a name whose page is no page of the file", "/Dests << /sec2 [7 0 R /Fit] >>",
         "/A << /S /GoTo /D /sec2 >>", false},
        {"an explicit page object that is missing", "", "/Dest [40 0 R /Fit]", false},
    };
    // The base defines its own sec2 pointing at its second page, so a merge that resolved the
    // appended file's names through the merged catalog would land on the wrong page.
    const std::string base = testing::raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R /Dests << /sec2 [4 0 R /Fit] >> >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [5 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
        "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest /sec2 >>",
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string other = testing::raw_pdf({
            "<< /Type /Catalog /Pages 2 0 R " + c.catalog_names + " >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [5 0 R 6 0 R] >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
            "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] " + c.link + " >>",
            "<< /Type /Annot /Subtype /Link /Rect [20 0 30 10] /Dest [3 0 R /Fit] >>",
            "<< /Limits [(a) (z)] /Names [(sec2) [4 0 R /Fit]] >>",
            "<< /Kids [8 0 R] >>",
        });
        AppendResult merged = append_all(base, {other});
        ASSERT_TRUE(merged) << merged.error().display();
        std::unique_ptr<QPDF> opened = testing::open_merged(merged.value());
        QPDF& document = *opened;
        auto pages = document.getAllPages();
        ASSERT_EQ(pages.size(), 4u);
        // The base's own link still goes through its named destination to its second page.
        EXPECT_EQ(pages[0].getKey("/Annots").getArrayItem(0).getKey("/Dest").getName(), "/sec2");
        EXPECT_EQ(document.getRoot().getKey("/Dests").getKey("/sec2").getArrayItem(0).getObjGen(),
                  pages[1].getObjGen());

        // Merged page 2 is the appended file's first page: item 0 of its annotations is the link
        // under test, and item 1 is the explicit link to its own object 3.
        QPDFObjectHandle annotations = pages[2].getKey("/Annots");
        QPDFObjectHandle link = annotations.getArrayItem(0);
        QPDFObjectHandle target = link_target(link);
        // A resolving case must yield an explicit array. Named forms are rewritten, and page
        // numbers become references, because a number left as it is would count from the base's
        // first page. For example, [1 /Fit] must reach merged page 3.
        if (c.resolves) {
            ASSERT_TRUE(target.isArray());
            EXPECT_EQ(target.getArrayItem(0).getObjGen(), pages[3].getObjGen());
        } else {
            // An unresolvable link loses both /Dest and /A rather than keeping a name or a
            // reference that leads nowhere.
            EXPECT_TRUE(target.isNull());
            EXPECT_FALSE(link.hasKey("/Dest") || link.hasKey("/A"));
        }
        // An explicit destination was already its own.
        EXPECT_EQ(annotations.getArrayItem(1).getKey("/Dest").getArrayItem(0).getObjGen(),
                  pages[2].getObjGen());
        if (testing::tools_available()) {
            std::string report;
            EXPECT_TRUE(testing::qpdf_check(merged.value(), &report)) << report;
        }
    }
}

TEST(AppendPdfs, ReadsStructuresOfRealFiles) {
    PdfRecipe recipe;
    recipe.pages = {"B1", "B2"};
    testing::BuiltPdf other = build_pdf(recipe);
    // Inserting a comment before the first object shifts every object, so each offset in the xref
    // table misses and the reader has to rebuild the table.
    std::string damaged_xref = other.bytes;
    // Every byte offset of the cross-reference table is now wrong; readers rebuild it.
    damaged_xref.insert(damaged_xref.find("1 0 obj"), "% shifted\n");
    struct Case {
        std::string name;
        std::string other;
        std::vector<std::string> pages;
    };
    const Case cases[] = {
        {"object and cross-reference streams", testing::with_object_streams(other.bytes), {"B1", "B2"}},
        {"incremental update", testing::add_incremental_update(other, 1, "B2 revised"), {"B1", "B2 revised"}},
        {"damaged cross-reference table", damaged_xref, {"B1", "B2"}},
        {"empty user password", testing::encrypted(other.bytes, "", "owner"), {"B1", "B2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each structure is tried both as the base and as an appended file. The expected list gets
        // A1 at the end when the case is the base, and at the front otherwise.
        for (bool as_base : {false, true}) {
            AppendResult merged =
                as_base ? append_all(c.other, {pdf({"A1"})}) : append_all(pdf({"A1"}), {c.other});
            ASSERT_TRUE(merged) << merged.error().display();
            std::vector<std::string> expected = c.pages;
            expected.insert(as_base ? expected.end() : expected.begin(), "A1");
            EXPECT_EQ(page_texts(merged.value()), expected);
            if (testing::tools_available()) {
                std::string report;
                EXPECT_TRUE(testing::qpdf_check(merged.value(), &report)) << report;
            }
        }
    }
}

// The base can be opened with an empty user password; the merged file stays encrypted, yet the
// appended page reads back as B1.
TEST(AppendPdfs, EncryptedBaseKeepsItsEncryption) {
    std::string base = testing::encrypted(pdf({"A1"}), "", "owner");
    AppendResult merged = append_all(base, {pdf({"B1"})});
    ASSERT_TRUE(merged) << merged.error().display();
    testing::ReadBack back = read_back(merged.value());
    EXPECT_TRUE(back.encrypted);
    ASSERT_EQ(back.pages.size(), 2u);
    EXPECT_EQ(back.pages[1].text, "B1");
    if (!testing::tools_available()) GTEST_SKIP() << "qpdf or pdftotext missing; run scripts/bootstrap.sh";
    std::vector<std::string> text = testing::pdftotext_pages(merged.value());
    ASSERT_EQ(text.size(), 2u);
    EXPECT_NE(text[1].find("B1"), std::string::npos);
}

// In each case reader_says holds words from the reader that must appear in the message; an empty
// value asks for no particular words.
TEST(AppendPdfs, UnreadableInputsAreMalformed) {
    std::string valid = pdf({"A1"});
    struct Case {
        std::string name;
        std::string input;
        std::string reader_says;  // part of the reader's message
    };
    const Case cases[] = {
        {"garbage", "this is not a PDF file at all", ""},
        {"empty", "", ""},
        {"header only", "%PDF-1.7\n", ""},
        {"cut before the trailer", valid.substr(0, valid.find("xref")), ""},
        {"cut in half", valid.substr(0, valid.size() / 2), ""},
        {"user password", testing::encrypted(valid, "secret", "owner"), "password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool as_base : {true, false}) {
            // As an appended input, the bad file comes second after a valid one, so the message
            // must name others[1], not others[0].
            AppendResult merged =
                as_base ? append_all(c.input, {valid}) : append_all(valid, {valid, c.input});
            ASSERT_FALSE(merged);
            EXPECT_EQ(merged.error().kind, AppendError::Malformed);
            const std::string display = merged.error().display();
            // rfind with position 0 can only match at the start, so this checks that the message
            // begins with the prefix.
            EXPECT_EQ(display.rfind("malformed PDF input: ", 0), 0u) << display;
            EXPECT_NE(display.find(as_base ? "base" : "others[1]"), std::string::npos) << display;
            EXPECT_NE(display.find(c.reader_says), std::string::npos) << display;
        }
    }
}

}  // namespace
}  // namespace vellox::append
