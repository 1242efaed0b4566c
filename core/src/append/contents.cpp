// Whether a page's content streams decode, checked before a page is taken into a merged file.
//
// The merged file is written with the reader's writer, which quietly writes a stream it cannot
// decode as it found it: a page whose content is not zlib data, is cut short, or names a filter
// nobody knows would be appended and come out blank. Each content stream is decoded once here
// into nothing; the writer decodes it again when it writes, so nothing decoded is kept between
// the two.

#include <zlib.h>

#include <array>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Discard.hh>
#include <string_view>

#include "append/steps.h"

namespace vellox::append {
namespace {

// Feeds compressed bytes to zlib and notes whether the compressed data was there to its end:
// its last block decoded, whether or not the checksum after it came. What comes out is dropped.
class DeflateEnd : public Pipeline {
public:
    DeflateEnd() : Pipeline("deflate end", nullptr) {
        failed_ = inflateInit_(&zstream_, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK;
    }
    ~DeflateEnd() override { inflateEnd(&zstream_); }
    DeflateEnd(const DeflateEnd&) = delete;
    DeflateEnd& operator=(const DeflateEnd&) = delete;

    void write(unsigned char const* data, size_t length) override {
        while (length > 0 && !failed_ && !ended_) {
            const uInt chunk = length > (1u << 30) ? (1u << 30) : static_cast<uInt>(length);
            zstream_.next_in = const_cast<unsigned char*>(data);
            zstream_.avail_in = chunk;
            inflate_all();
            data += chunk;
            length -= chunk;
        }
    }
    void finish() override {}

    // The last block was decoded (a missing or wrong checksum does not count against it).
    bool complete() const { return !failed_ && (ended_ || last_block_done_); }

private:
    // Decodes until zlib can make no progress without more input. The bits of a short last
    // block may still sit in zlib's buffer when the input is used up, so it runs on after that.
    void inflate_all() {
        while (!failed_ && !ended_) {
            zstream_.next_out = scratch_.data();
            zstream_.avail_out = static_cast<uInt>(scratch_.size());
            // Z_BLOCK returns at every block boundary, so the end of the last block is seen
            // even when no checksum follows it.
            const int status = inflate(&zstream_, Z_BLOCK);
            // Bit 64: the last block has begun; bit 128: a block has just ended.
            if ((zstream_.data_type & 192) == 192) last_block_done_ = true;
            if (status == Z_STREAM_END) {
                ended_ = true;
            } else if (status == Z_DATA_ERROR && zstream_.msg &&
                       std::string_view(zstream_.msg) == "incorrect data check") {
                ended_ = true;  // readers ignore a wrong checksum, and so does the reader here
            } else if (status == Z_BUF_ERROR) {
                return;
            } else if (status != Z_OK) {
                failed_ = true;
            }
        }
    }

    z_stream zstream_{};
    std::array<unsigned char, 16384> scratch_{};
    bool failed_ = false;
    bool ended_ = false;
    bool last_block_done_ = false;
};

// Whether the stream's only filter is FlateDecode, the one filter whose cut-off end the reader
// reports as a mere warning.
bool only_flate(QPDFObjectHandle stream) {
    QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
    if (filter.isArray() && filter.getArrayNItems() == 1) filter = filter.getArrayItem(0);
    return filter.isNameAndEquals("/FlateDecode") || filter.isNameAndEquals("/Fl");
}

}  // namespace

bool content_decodes(QPDF& document, QPDFObjectHandle stream) {
    // Every lossless filter the reader knows; image codecs (DCT, JPX, JBIG2, CCITT) and names it
    // does not know leave the data undecoded, and such data is no content any reader can draw.
    Pl_Discard discard;
    bool decoded = false;
    const size_t warnings_before = document.numWarnings();
    if (!stream.pipeStreamData(&discard, &decoded, 0, qpdf_dl_specialized, true, false) || !decoded)
        return false;
    if (document.numWarnings() == warnings_before) return true;
    // The reader decoded it but warned that the compressed data ended early. When only the
    // checksum after the last block is missing, all of the content is there and readers draw it;
    // when the data is cut inside a block, part of the content is lost, often all of it.
    if (!only_flate(stream)) return false;
    DeflateEnd end;
    return stream.pipeStreamData(&end, nullptr, 0, qpdf_dl_none, true, false) && end.complete();
}

}  // namespace vellox::append
