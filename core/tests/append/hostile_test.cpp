// Hostile and broken inputs: each must end in a clean result or a Malformed error, never a
// crash, a hang or unbounded recursion.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <qpdf/QPDF.hh>

#include "append/append.h"
#include "pdf_builder.h"

namespace vellox::append {
namespace {

using testing::bytes_of;
using testing::raw_pdf;

const std::string page_body = "/Type /Page /MediaBox [0 0 100 100]";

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
    document.setAttemptRecovery(false);
    document.processMemoryFile("merged", reinterpret_cast<const char*>(merged.value().data()),
                               merged.value().size());
    return document.getAllPages().size();
}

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

TEST(AppendHostile, BrokenPageTrees) {
    struct Case {
        std::string name;
        std::vector<std::string> objects;
        std::optional<size_t> pages;  // pages of the merged file when the input is accepted
    };
    const Case cases[] = {
        {"page listed twice",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 2 /Kids [3 0 R 3 0 R] >>",
          "<< " + page_body + " /Parent 2 0 R >>"},
         3},
        {"parent chain that loops",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [4 0 R] >>",
          "<< /Type /Pages /Parent 3 0 R /MediaBox [0 0 10 10] >>", "<< /Type /Page /Parent 3 0 R >>"},
         2},
        {"kids that loop",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
          "<< /Type /Pages /Count 1 /Kids [2 0 R] >>"},
         0},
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
        ASSERT_FALSE(merged) << "merged into " << page_count(merged) << " pages";
        EXPECT_EQ(merged.error().display(), c.message);
    }

    // The base is checked as well; the appended files are then never read.
    std::vector<uint8_t> base = bytes_of(raw_pdf(cases[0].objects));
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

        std::vector<uint8_t> base = bytes_of(raw_pdf(objects));
        AppendResult as_base = append_pdfs(base, {});
        ASSERT_FALSE(as_base);
        EXPECT_EQ(as_base.error().display(),
                  "malformed PDF input: base: page 2 is damaged: its content cannot be read");
    }
}

// The name tree a link's destination is looked up in: deep, or looping. The merge ends, and
// the link keeps no destination it did not have.
TEST(AppendHostile, HostileNameTreesOfLinkDestinations) {
    const int depth = 3000;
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
    QPDFObjectHandle annotations = pages[1].getKey("/Annots");
    ASSERT_EQ(annotations.getArrayNItems(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(annotations.getArrayItem(i).hasKey("/Dest") || annotations.getArrayItem(i).hasKey("/A"))
            << i;
    }
}

// A page without content is blank by design, whichever way it says so.
TEST(AppendHostile, PagesWithoutContentAppend) {
    for (const std::string contents : {"", "/Contents null", "/Contents []"}) {
        SCOPED_TRACE(contents);
        AppendResult merged = append_to_valid(raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                       "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                                                       "<< " + page_body + " /Parent 2 0 R " + contents + " >>"}));
        ASSERT_TRUE(merged) << merged.error().display();
        EXPECT_EQ(page_count(merged), 2u);
    }
}

TEST(AppendHostile, DamagedBytesNeverCrash) {
    testing::PdfRecipe recipe;
    recipe.pages = {"B1", "B2", "B3"};
    recipe.inherit_attributes = true;
    const std::string classic = testing::build_pdf(recipe).bytes;
    const std::string compressed = testing::with_object_streams(classic);
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (const std::string& original : {classic, compressed}) {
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
