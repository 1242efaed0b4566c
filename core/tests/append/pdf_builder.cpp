/*
 * Builds small PDF files as text for the append tests, either from a recipe of pages or from a
 * plain list of object bodies, and derives variants from them: an incremental update, object
 * streams or encryption, the last two by rewriting through QPDFWriter. Writer is the core of the
 * text builders: object calls record each object's byte offset, and one final finish call emits
 * the cross-reference table and trailer from those offsets and returns the whole file. The other
 * half reads results back, either through QPDF into per-page summaries of text, media box,
 * rotation and resources, or by running the qpdf and pdftotext command-line tools on temporary
 * files through a shell.
 */
#include "pdf_builder.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

namespace vellox::append::testing {
namespace {

// Zero-pads to the ten digits a cross-reference offset takes, so 17 becomes "0000000017".
std::string pad10(size_t value) {
    std::string digits = std::to_string(value);
    return std::string(10 - digits.size(), '0') + digits;
}

// One line of text at 72,700 in F1 at 24 points; Length is the exact byte count of the operators.
std::string content_stream(const std::string& text) {
    std::string ops = "BT /F1 24 Tf 72 700 Td (" + text + ") Tj ET";
    return "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream";
}

// Accumulates a classic PDF in memory; the second header line is a comment of bytes above 127, so
// the file reads as binary.
class Writer {
public:
    explicit Writer(const std::string& version) { out_ = "%PDF-" + version + "\n%\xe2\xe3\xcf\xd3\n"; }
    void object(int id, const std::string& body) {
        // The offset is taken before the "id 0 obj" header, where the xref entry must point;
        // writing the same id again overwrites its recorded offset.
        offsets_[id] = out_.size();
        out_ += std::to_string(id) + " 0 obj\n" + body + "\nendobj\n";
    }
    std::string finish(int size, const std::string& trailer_extra) {
        size_t xref = out_.size();
        // One subsection from id 0 with `size` entries; entry 0 is the head of the free list with
        // generation 65535, and each entry is exactly 20 bytes.
        out_ += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
        for (int id = 1; id < size; ++id) {
            auto it = offsets_.find(id);
            // Ids never written, such as object 4 of an unnested recipe, get free entries so the
            // table has no gaps.
            out_ += it == offsets_.end() ? "0000000000 65535 f \n" : pad10(it->second) + " 00000 n \n";
        }
        // The trailer always names object 1 as the catalog, and startxref holds the byte offset of
        // the "xref" keyword.
        out_ += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R" + trailer_extra +
                " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return out_;
    }

private:
    std::string out_;
    std::map<int, size_t> offsets_;
};

// The process id and a process-wide atomic counter keep names distinct across concurrent calls and
// parallel test processes.
std::string temp_path(const char* suffix) {
    static std::atomic<int> counter{0};
    return (std::filesystem::temp_directory_path() /
            ("vellox-append-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + suffix))
        .string();
}

std::string save_temp(std::span<const uint8_t> bytes) {
    std::string path = temp_path(".pdf");
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the path is used.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
}

struct Run {
    int status = -1;
    std::string output;
};

// Runs through the shell with stderr merged into the output; status stays -1 when popen fails or
// the child did not exit normally.
Run run(const std::string& command) {
    Run result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, n);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Joins the text between each "(" and the next ")", without escapes or nesting: "(Page) Tj (one)
// Tj" gives "Pageone"; an unclosed "(" ends the scan.
std::string shown_strings(const std::string& content) {
    std::string text;
    size_t pos = 0;
    while ((pos = content.find('(', pos)) != std::string::npos) {
        size_t end = content.find(')', pos);
        if (end == std::string::npos) break;
        text += content.substr(pos + 1, end - pos - 1);
        pos = end + 1;
    }
    return text;
}

// Non-streams give empty text; streams are decoded at qpdf's specialized level, which covers the
// lossless filters but not image codecs.
std::string stream_text(QPDFObjectHandle stream) {
    if (!stream.isStream()) return {};
    std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_specialized);
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

// `configure` runs after memory output is chosen and before writing, so it can set any writer
// option.
std::string rewrite(const std::string& pdf, void (*configure)(QPDFWriter&)) {
    QPDF document;
    document.processMemoryFile("fixture", pdf.data(), pdf.size());
    QPDFWriter writer(document);
    writer.setOutputMemory();
    configure(writer);
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

}  // namespace

// Numbering: 1 catalog, 2 root Pages, 3 font, 4 inner node only when nested, page i at 5+2i with
// its content at 6+2i, then the info id. For 3 pages: pages 5, 7, 9, contents 6, 8, 10, info 11,
// next_id 12.
BuiltPdf build_pdf(const PdfRecipe& recipe) {
    const std::string attributes =
        "/MediaBox [0 0 300 400] /Resources << /Font << /F1 3 0 R >> >> /Rotate 90";
    Writer w(recipe.version);
    BuiltPdf built;
    const int n = static_cast<int>(recipe.pages.size());
    const int inner = 4;  // intermediate node when nested
    const int first_page = 5;
    std::string kids;
    for (int i = 0; i < n; ++i) kids += std::to_string(first_page + 2 * i) + " 0 R ";
    const int info = first_page + 2 * n;

    w.object(1, "<< /Type /Catalog /Pages 2 0 R /Outlines << /Type /Outlines /Count 0 >> >>");
    // Inherited attributes sit on the root node only, and only they carry Rotate 90; otherwise
    // each page gets its own 612 by 792 box and resources.
    std::string root_extra = recipe.inherit_attributes ? " " + attributes : "";
    if (recipe.nested_tree) {
        w.object(2, "<< /Type /Pages /Kids [4 0 R] /Count " + std::to_string(n) + root_extra + " >>");
        w.object(inner,
                 "<< /Type /Pages /Parent 2 0 R /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
    } else {
        w.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + root_extra + " >>");
    }
    w.object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const std::string parent = recipe.nested_tree ? "4 0 R" : "2 0 R";
    for (int i = 0; i < n; ++i) {
        const int page = first_page + 2 * i;
        std::string own = recipe.inherit_attributes
                              ? ""
                              : " /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>";
        std::string annots;
        // The first page links to the last page's object with /Fit; a one-page recipe links the
        // page to itself.
        if (recipe.link_first_to_last && i == 0) {
            annots = " /Annots [<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /Dest [" +
                     std::to_string(first_page + 2 * (n - 1)) + " 0 R /Fit] >>]";
        }
        w.object(page, "<< /Type /Page /Parent " + parent + own + annots + " /Contents " +
                           std::to_string(page + 1) + " 0 R >>");
        w.object(page + 1, content_stream(recipe.pages[i]));
        built.content_ids.push_back(page + 1);
    }
    std::string trailer_extra;
    // The info id is reserved even without a title, so next_id does not depend on whether one is
    // set.
    if (!recipe.title.empty()) {
        w.object(info, "<< /Title (" + recipe.title + ") >>");
        trailer_extra = " /Info " + std::to_string(info) + " 0 R";
    }
    built.next_id = info + 1;
    built.bytes = w.finish(built.next_id, trailer_extra);
    return built;
}

// objects[i] becomes id i+1, so objects[0] must be the catalog, as the trailer names 1 0 R as
// root.
std::string raw_pdf(const std::vector<std::string>& objects, const std::string& version) {
    Writer w(version);
    for (size_t i = 0; i < objects.size(); ++i) w.object(static_cast<int>(i + 1), objects[i]);
    return w.finish(static_cast<int>(objects.size() + 1), "");
}

// Appends a new copy of one page's content stream, then an xref with the free head and a one-entry
// subsection starting at that id, and a trailer whose Prev is the last startxref value; rfind
// makes repeated updates chain correctly.
std::string add_incremental_update(const BuiltPdf& pdf, size_t page, const std::string& text) {
    std::string out = pdf.bytes;
    size_t mark = out.rfind("startxref\n");
    std::string previous = out.substr(mark + 10, out.find('\n', mark + 10) - (mark + 10));
    const int id = pdf.content_ids.at(page);
    size_t offset = out.size();
    out += std::to_string(id) + " 0 obj\n" + content_stream(text) + "\nendobj\n";
    size_t xref = out.size();
    out += "xref\n0 1\n0000000000 65535 f \n" + std::to_string(id) + " 1\n" + pad10(offset) + " 00000 n \n";
    out += "trailer\n<< /Size " + std::to_string(pdf.next_id) + " /Root 1 0 R /Prev " + previous +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

std::string with_object_streams(const std::string& pdf) {
    // A static ID keeps the rewritten bytes the same on every run.
    return rewrite(pdf, [](QPDFWriter& w) {
        w.setObjectStreamMode(qpdf_o_generate);
        w.setStaticID(true);
    });
}

// Rewrites with revision 6 encryption, every permission granted, under the two given passwords.
std::string encrypted(const std::string& pdf, const std::string& user_password,
                      const std::string& owner_password) {
    QPDF document;
    document.processMemoryFile("fixture", pdf.data(), pdf.size());
    QPDFWriter writer(document);
    writer.setOutputMemory();
    writer.setR6EncryptionParameters(user_password.c_str(), owner_password.c_str(), true, true, true, true,
                                     true, true, qpdf_r3p_full, true);
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// The document is returned on the heap so object handles taken from it stay valid after this call
// returns.
std::unique_ptr<QPDF> open_merged(std::span<const uint8_t> pdf) {
    auto document = std::make_unique<QPDF>();
    document->processMemoryFile("merged", reinterpret_cast<const char*>(pdf.data()), pdf.size());
    return document;
}

// Values are read from each page's own dictionary, not inherited, so pages built with
// inherit_attributes report an empty media box and no rotation.
ReadBack read_back(std::span<const uint8_t> pdf) {
    QPDF document;
    document.setSuppressWarnings(true);
    document.processMemoryFile("merged", reinterpret_cast<const char*>(pdf.data()), pdf.size());
    ReadBack result;
    result.version = document.getPDFVersion();
    result.encrypted = document.isEncrypted();
    result.catalog_has_outlines = document.getRoot().hasKey("/Outlines");
    QPDFObjectHandle info = document.getTrailer().getKey("/Info");
    if (info.isDictionary() && info.getKey("/Title").isString())
        result.title = info.getKey("/Title").getUTF8Value();
    for (QPDFObjectHandle page : document.getAllPages()) {
        PageInfo p;
        QPDFObjectHandle contents = page.getKey("/Contents");
        // Contents given as an array contribute the shown strings of every part, in order.
        if (contents.isArray()) {
            for (QPDFObjectHandle& part : contents.getArrayAsVector())
                p.text += shown_strings(stream_text(part));
        } else {
            p.text = shown_strings(stream_text(contents));
        }
        QPDFObjectHandle box = page.getKey("/MediaBox");
        if (box.isArray()) {
            for (QPDFObjectHandle& v : box.getArrayAsVector()) p.media_box.push_back(v.getNumericValue());
        }
        if (page.getKey("/Rotate").isInteger()) p.rotate = page.getKey("/Rotate").getIntValue();
        p.has_resources = page.getKey("/Resources").isDictionary();
        result.pages.push_back(p);
    }
    return result;
}

bool tools_available() {
    // Computed once per process; both tools must exit with status 0.
    static const bool available = run("qpdf --version").status == 0 && run("pdftotext -v").status == 0;
    return available;
}

int qpdf_check_status(std::span<const uint8_t> pdf, std::string* report) {
    std::string path = save_temp(pdf);
    Run r = run("qpdf --check '" + path + "'");
    std::filesystem::remove(path);
    // The temporary file is removed before the report is handed back; the status is qpdf's exit
    // code, or -1 from run.
    if (report) *report = r.output;
    return r.status;
}

bool has_acroform(std::span<const uint8_t> pdf) {
    // Any parse failure counts as having no AcroForm.
    try {
        QPDF document;
        document.setSuppressWarnings(true);
        document.processMemoryFile("input", reinterpret_cast<const char*>(pdf.data()), pdf.size());
        return document.getRoot().hasKey("/AcroForm");
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<std::string> pdftotext_pages(std::span<const uint8_t> pdf) {
    std::string path = save_temp(pdf);
    std::string text_path = temp_path(".txt");
    // The tool's status is not checked; if no text file appears, reading it gives empty text and
    // so no pages.
    run("pdftotext -q -enc UTF-8 '" + path + "' '" + text_path + "'");
    const std::string text = read_text(text_path);
    std::filesystem::remove(path);
    std::filesystem::remove(text_path);
    return split_pages(text);
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// pdftotext ends each page with a form feed, so "a\fb\f" gives {"a", "b"}; text after the last
// form feed is dropped.
std::vector<std::string> split_pages(const std::string& text) {
    std::vector<std::string> pages;
    size_t start = 0, end;
    while ((end = text.find('\f', start)) != std::string::npos) {
        pages.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pages;
}

const std::string& tool_versions() {
    // Keeps only the first line of each tool's version output, computed once per process.
    static const std::string versions = [] {
        std::string out;
        for (const char* command : {"qpdf --version", "pdftotext -v"}) {
            const std::string output = run(command).output;
            out += output.substr(0, output.find('\n')) + "\n";
        }
        return out;
    }();
    return versions;
}

}  // namespace vellox::append::testing
