#pragma once
// Small hand-written PDF files for the append tests, and ways to read merged files back.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QPDF;

namespace vellox::append::testing {

struct PdfRecipe {
    std::string version = "1.4";
    std::vector<std::string> pages;   // the text shown on each page, which also identifies it
    bool inherit_attributes = false;  // MediaBox, Resources and Rotate only on the tree root
    bool nested_tree = false;         // the pages hang under an intermediate page-tree node
    std::string title;                // a document information title when not empty
    bool link_first_to_last = false;  // the first page carries a link to the last page
};

struct BuiltPdf {
    std::string bytes;
    std::vector<int> content_ids;  // the content stream object of each page
    int next_id = 0;               // the first unused object number
};

// A classic file with a cross-reference table. Pages show their text in Helvetica.
BuiltPdf build_pdf(const PdfRecipe& recipe);

// A classic file from object bodies: object i+1 is objects[i]; object 1 is the catalog.
std::string raw_pdf(const std::vector<std::string>& objects, const std::string& version = "1.4");

// Appends an incremental update that replaces the content of page `page` with `text`.
std::string add_incremental_update(const BuiltPdf& pdf, size_t page, const std::string& text);

inline std::vector<uint8_t> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

// Rewrites a file with the reader's writer: object and cross-reference streams, or encryption
// (AES-256) with the given passwords.
std::string with_object_streams(const std::string& pdf);
std::string encrypted(const std::string& pdf, const std::string& user_password,
                      const std::string& owner_password);

struct PageInfo {
    std::string text;                 // the strings shown by the page's content, joined
    std::vector<double> media_box;    // the page's own MediaBox
    std::optional<long long> rotate;  // the page's own Rotate
    bool has_resources = false;       // the page's own Resources
};

struct ReadBack {
    std::string version;
    std::vector<PageInfo> pages;
    std::optional<std::string> title;
    bool encrypted = false;
    bool catalog_has_outlines = false;
};

// Reads a merged file with the reader (no password).
ReadBack read_back(std::span<const uint8_t> pdf);
// Loads a merged file with the reader, to look at its objects; `pdf` must outlive the result.
std::unique_ptr<QPDF> open_merged(std::span<const uint8_t> pdf);

bool tools_available();
// Runs "qpdf --check": 0 when the file has neither errors nor warnings, 3 with warnings only,
// 2 with errors.
int qpdf_check_status(std::span<const uint8_t> pdf, std::string* report = nullptr);
inline bool qpdf_check(std::span<const uint8_t> pdf, std::string* report = nullptr) {
    return qpdf_check_status(pdf, report) == 0;
}
// Whether the catalog has an interactive form, whose field texts readers may draw from it.
bool has_acroform(std::span<const uint8_t> pdf);
// The text of each page as pdftotext extracts it.
std::vector<std::string> pdftotext_pages(std::span<const uint8_t> pdf);
// A file's bytes as text; empty when it cannot be read.
std::string read_text(const std::filesystem::path& path);
// pdftotext's output cut into pages at its form feeds.
std::vector<std::string> split_pages(const std::string& text);
// The first line of "qpdf --version" and of "pdftotext -v", each ended by a newline: what
// readings of files by these tools are good for.
const std::string& tool_versions();

}  // namespace vellox::append::testing
