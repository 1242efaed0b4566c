// append_pdfs: loads every input with the PDF reader, moves the pages of the others into the
// base, gives the base one new catalog and page tree, and writes it. This is the one place
// where the reader's exceptions are caught; each becomes AppendError::Malformed.

#include "append/append.h"

#include <memory>
#include <new>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDFWriter.hh>
#include <string>

#include "append/steps.h"

namespace vellox::append {
namespace {

std::unique_ptr<QPDF> load(std::span<const uint8_t> bytes, const std::string& name) {
    // The reader needs a readable address even for an empty input.
    static const char empty = 0;
    auto document = std::make_unique<QPDF>();
    // Warnings about repaired damage are the reader's business, not the caller's output.
    document->setSuppressWarnings(true);
    // Recovery rebuilds damaged cross-reference tables by scanning the file; it is linear in
    // the input and is what lets readers open such files.
    document->setAttemptRecovery(true);
    const char* data = bytes.empty() ? &empty : reinterpret_cast<const char*>(bytes.data());
    // No password: a file whose user password is empty opens, any other protected file fails.
    document->processMemoryFile(name.c_str(), data, bytes.size(), nullptr);
    return document;
}

std::vector<uint8_t> write(QPDF& base, const std::string& version) {
    QPDFWriter writer(base);
    writer.setOutputMemory();
    writer.setMinimumPDFVersion(version);
    // A file identifier made from the content gives the same bytes for the same inputs. An
    // encrypted base keeps its identifier, which its encryption key depends on.
    if (!base.isEncrypted()) writer.setDeterministicID(true);
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    const uint8_t* start = buffer->getBuffer();
    return std::vector<uint8_t>(start, start + buffer->getSize());
}

AppendResult merge(std::span<const uint8_t> base_bytes, std::span<const std::span<const uint8_t>> others) {
    std::unique_ptr<QPDF> base = load(base_bytes, "base");
    std::string version = base->getPDFVersion();
    std::vector<QPDFObjGen> pages = ordered_page_ids(*base);
    push_inherited_attributes(*base, pages);

    // Stream data of moved pages is read from these documents while the base is written.
    std::vector<std::unique_ptr<QPDF>> foreign;
    for (size_t i = 0; i < others.size(); ++i) {
        foreign.push_back(load(others[i], "others[" + std::to_string(i) + "]"));
        QPDF& other = *foreign.back();
        // Version texts compare byte by byte, a longer text winning a tie on the common part.
        if (other.getPDFVersion() > version) version = other.getPDFVersion();
        std::vector<QPDFObjGen> other_pages = ordered_page_ids(other);
        push_inherited_attributes(other, other_pages);
        point_links_at_own_pages(other, other_pages);
        for (const QPDFObjGen& id : import_pages(*base, other, other_pages)) pages.push_back(id);
    }
    if (pages.empty()) return AppendError{AppendError::NoPages, {}};

    rebuild_page_tree(*base, pages);
    return write(*base, version);
}

}  // namespace

std::string AppendError::display() const {
    if (kind == NoPages) return "no pages to append: inputs contain no pages";
    return "malformed PDF input: " + reader_message;
}

AppendResult append_pdfs(std::span<const uint8_t> base, std::span<const std::span<const uint8_t>> others) {
    try {
        return merge(base, others);
    } catch (const std::bad_alloc&) {
        return AppendError{AppendError::Malformed, "out of memory while reading the input"};
    } catch (const std::exception& e) {
        return AppendError{AppendError::Malformed, e.what()};
    }
}

}  // namespace vellox::append
