// Encrypting a file that was put together after writing (appended documents), through the
// PDF reader and editor. Our own key material goes into a minimal encrypted file, from which
// the editor copies the encryption dictionary and file key, so passwords, salts and the exact
// permission bits are the same as for a file we write ourselves; the editor encrypts every
// string and stream with its own fresh IVs. The editor's warnings are suppressed: this library
// writes no log.

// The editor's headers warn unless told which pointer API we use: none of the old one.
#define POINTERHOLDER_TRANSITION 4
#include <exception>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "emit/encrypt/encrypt.h"
#include "emit/hooks.h"

namespace vellox::emit {

namespace {

// Catalog, an empty page tree and the encryption dictionary: all the editor needs to read
// the key material back.
std::string key_carrier(const encrypt::KeyMaterial& keys) {
    pdf::Writer writer("1.7");
    writer.write_plain_object(1, pdf::Dict{}.set("Type", pdf::name("Catalog")).set("Pages", pdf::ref(2)));
    writer.write_plain_object(
        2, pdf::Dict{}.set("Type", pdf::name("Pages")).set("Kids", pdf::Array{}).set("Count", 0));
    writer.write_plain_object(3, encrypt::encryption_dictionary(keys));
    pdf::Dict trailer;
    trailer.set("Root", pdf::ref(1))
        .set("Encrypt", pdf::ref(3))
        .set("ID", pdf::array(pdf::hex(keys.id), pdf::hex(keys.id)));
    return std::move(writer).finish(trailer);
}

}  // namespace

error::Result<std::string> encrypt_pdf(std::string_view pdf, const EncryptionOptions& options,
                                       RandomSource& random) {
    auto keys = encrypt::make_key_material(options, random);
    if (!keys) return keys.error();
    const std::string carrier = key_carrier(*keys);
    // The carrier is opened with the file key itself: passwords may hold NUL bytes, which the
    // editor's C-string password cannot, and the random owner password often does.
    std::string hex_key;
    pdf::append_hex_string(hex_key, keys->file_key);
    hex_key = hex_key.substr(1, hex_key.size() - 2);
    try {
        QPDF source;
        source.setSuppressWarnings(true);
        source.setPasswordIsHexKey(true);
        source.processMemoryFile("key carrier", carrier.data(), carrier.size(), hex_key.c_str());
        QPDF document;
        document.setSuppressWarnings(true);
        document.processMemoryFile("document", pdf.data(), pdf.size());
        if (document.isEncrypted()) return error::render_error("PDF to encrypt is already encrypted");
        QPDFWriter writer(document);
        writer.setOutputMemory();
        writer.setStreamDataMode(qpdf_s_preserve);
        writer.copyEncryptionParameters(source);
        writer.write();
        const auto buffer = writer.getBufferSharedPointer();
        return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    } catch (const std::exception&) {
        return error::render_error("PDF to encrypt cannot be read");
    }
}

}  // namespace vellox::emit
