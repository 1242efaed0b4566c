// Real files: the test PDFs of Debian's qpdf source package (valid, damaged, encrypted and odd
// files from many producers), fetched by scripts/fetch-pdf-corpus.sh into .cache/pdf-corpus.
// Each is appended to a small base. Whatever the qpdf tool can open must append, unless a
// page's content could not be read or decoded; the merged file must pass "qpdf --check" and
// keep the text of every page; what cannot be read must end in an error, never a crash or a
// hang.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "append/append.h"
#include "pdf_builder.h"
#include "test_paths.h"

namespace vellox::append {
namespace {

namespace fs = std::filesystem;

constexpr int shard_count = 8;

fs::path corpus_dir() {
    return fs::path(vellox::test::repository_dir()) / ".cache/pdf-corpus";
}

std::vector<fs::path> corpus_files() {
    std::vector<fs::path> files;
    const fs::path dir = corpus_dir();
    if (!fs::exists(dir / ".complete")) return files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".pdf") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The files of one shard. A few large files take most of the time, so files are dealt out by
// size, largest first, each to the shard with the fewest bytes so far: the shards, run side
// by side, then end together.
std::vector<fs::path> shard_files(const std::vector<fs::path>& files, int shard) {
    std::vector<std::pair<uintmax_t, fs::path>> sized;
    for (const fs::path& file : files) sized.emplace_back(fs::file_size(file), file);
    std::stable_sort(sized.begin(), sized.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<uintmax_t> load(shard_count, 0);
    std::vector<fs::path> mine;
    for (const auto& [size, file] : sized) {
        const auto lightest = std::min_element(load.begin(), load.end()) - load.begin();
        load[lightest] += size;
        if (lightest == shard) mine.push_back(file);
    }
    return mine;
}

std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Whitespace differs between extractions of the same page; compare the words.
std::string words(const std::string& text) {
    std::string out;
    bool space = false;
    for (char ch : text) {
        if (ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t') {
            space = !out.empty();
        } else {
            if (space) out.push_back(' ');
            space = false;
            out.push_back(ch);
        }
    }
    return out;
}

// What qpdf and pdftotext make of a corpus file: the same for every build, so
// scripts/fetch-pdf-corpus.sh reads each file once and stores it beside the corpus, for the
// tools it names. Without such a reading the test asks the tools itself.
struct Reading {
    int check_status = 0;
    std::vector<std::string> pages;
};

Reading read_input(const fs::path& file, std::span<const uint8_t> input) {
    const fs::path stored = file.parent_path() / ".readings";
    static const bool current = testing::read_text(stored / "tools") == testing::tool_versions();
    int status = -1;
    if (current && (std::ifstream(stored / (file.filename().string() + ".status")) >> status)) {
        return {status, testing::split_pages(testing::read_text(stored / (file.filename().string() + ".txt")))};
    }
    return {testing::qpdf_check_status(input), testing::pdftotext_pages(input)};
}

class Corpus : public ::testing::TestWithParam<int> {};

TEST_P(Corpus, RealFilesAppendOrFailCleanly) {
    const std::vector<fs::path> files = corpus_files();
    if (files.empty()) {
        GTEST_SKIP() << "PDF corpus absent (" << corpus_dir().string()
                     << "); scripts/fetch-pdf-corpus.sh fetches it from Debian's qpdf source package";
    }
    if (!testing::tools_available()) GTEST_SKIP() << "qpdf or pdftotext missing; run scripts/bootstrap.sh";

    testing::PdfRecipe recipe;
    recipe.pages = {"Base page"};
    const std::vector<uint8_t> base = testing::bytes_of(testing::build_pdf(recipe).bytes);
    for (const fs::path& file : shard_files(files, GetParam())) {
        SCOPED_TRACE(file.filename().string());
        const std::vector<uint8_t> input = read_file(file);
        std::span<const uint8_t> others[] = {input};
        AppendResult merged = append_pdfs(base, others);
        const Reading reading = read_input(file, input);
        const int input_status = reading.check_status;
        if (!merged) {
            const std::string message = merged.error().display();
            EXPECT_EQ(merged.error().kind, AppendError::Malformed) << message;
            // A page whose content the qpdf tool could not read (it warns and draws it blank)
            // is refused rather than appended blank.
            const bool unreadable_content =
                input_status == 3 && message.find("is damaged: its content cannot be read") != std::string::npos;
            // Content that does not decode is an error to the qpdf tool as well.
            if (message.find("is damaged: its content cannot be decoded") != std::string::npos) {
                EXPECT_EQ(input_status, 2) << message;
            }
            if (!unreadable_content) {
                EXPECT_EQ(input_status, 2) << "the qpdf tool reads this file but appending failed: " << message;
            }
            continue;
        }
        // The merged file is as sound as its input: a clean input gives a clean file; damage
        // inside a stream of the input (which is copied as it is) is allowed to show again.
        std::string report;
        const int merged_status = testing::qpdf_check_status(merged.value(), &report);
        // Whatever errors the input had, the merged file has none: content that does not decode
        // fails the merge, and a looping page tree keeps the pages it reaches.
        if (input_status == 0) {
            EXPECT_EQ(merged_status, 0) << report;
        } else {
            EXPECT_NE(merged_status, 2) << report;
        }

        const std::vector<std::string>& before = reading.pages;
        // Field texts that readers draw from a catalog's form are among what appending drops.
        if (before.empty() || testing::has_acroform(input)) continue;
        const std::vector<std::string> after = testing::pdftotext_pages(merged.value());
        ASSERT_EQ(after.size(), before.size() + 1);
        for (size_t p = 0; p < before.size(); ++p) {
            // A page the extractor cannot read in the input may read fine once rewritten.
            if (words(before[p]).empty()) continue;
            EXPECT_EQ(words(after[p + 1]), words(before[p])) << "page " << p + 1;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, Corpus, ::testing::Range(0, shard_count));

// The qpdf tool refuses to list the pages of this file, whose page tree holds its root again
// after its one page; readers show that page, and so does the merged file.
TEST(CorpusFile, APageTreeThatLoopsAppendsThePageItReaches) {
    const fs::path file = corpus_dir() / "qpdf__qtest__qpdf__pages-loop.pdf";
    if (!fs::exists(file)) GTEST_SKIP() << "PDF corpus absent; scripts/fetch-pdf-corpus.sh fetches it";
    if (!testing::tools_available()) GTEST_SKIP() << "qpdf or pdftotext missing; run scripts/bootstrap.sh";
    testing::PdfRecipe recipe;
    recipe.pages = {"Base page"};
    const std::vector<uint8_t> base = testing::bytes_of(testing::build_pdf(recipe).bytes);
    const std::vector<uint8_t> input = read_file(file);
    std::span<const uint8_t> others[] = {input};
    AppendResult merged = append_pdfs(base, others);
    ASSERT_TRUE(merged) << merged.error().display();
    std::string report;
    EXPECT_TRUE(testing::qpdf_check(merged.value(), &report)) << report;
    const std::vector<std::string> pages = testing::pdftotext_pages(merged.value());
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(words(pages[0]), "Base page");
    EXPECT_EQ(words(pages[1]), "Potato");
}

}  // namespace
}  // namespace vellox::append
