// JPEG marker walker: from the start-of-image marker through the frame header (SOFn), every
// scan and its entropy-coded data, to the end-of-image marker, each segment's length checked
// against the bytes. A reader handed a damaged file fails on the whole image stream, so a
// file is embedded only when its structure is complete. Every step advances at least one
// byte, so the walk ends after at most as many steps as the input is long.

#include <algorithm>

#include "image/formats.h"

namespace vellox::image {
namespace {

constexpr uint8_t marker_soi = 0xD8;
constexpr uint8_t marker_eoi = 0xD9;
constexpr uint8_t marker_sos = 0xDA;
constexpr uint8_t marker_tem = 0x01;

// SOF0 baseline, SOF1 extended sequential, SOF2 progressive: the Huffman-coded DCT frames that
// PDF's DCT filter can show (with 8-bit samples). Lossless, hierarchical and arithmetic-coded
// frames are not embeddable and count as unsupported.
bool is_embeddable_frame(uint8_t m) {
    return m == 0xC0 || m == 0xC1 || m == 0xC2;
}

// All SOFn markers (C0-CF except DHT C4, JPG C8, DAC CC).
bool is_frame(uint8_t m) {
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// Markers without a length field.
bool is_standalone(uint8_t m) {
    return m == marker_tem || (m >= 0xD0 && m <= 0xD7);
}

uint16_t read_u16(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}

std::optional<JpegFrame> read_frame_header(std::span<const uint8_t> segment) {
    // precision, height, width, component count, then three bytes per component
    if (segment.size() < 6) return std::nullopt;
    uint8_t precision = segment[0];
    JpegFrame frame;
    frame.height = read_u16(segment, 1);
    frame.width = read_u16(segment, 3);
    frame.components = segment[5];
    if (segment.size() < 6 + size_t{frame.components} * 3) return std::nullopt;
    // A zero height would need a DNL marker later in the scan, and a zero width is invalid;
    // neither gives a size to lay out.
    if (frame.width == 0 || frame.height == 0) return std::nullopt;
    // The DCT decoders of PDF readers work on 8-bit samples: a 12-bit file is drawn as a black
    // box or not at all, so it is refused like any other frame they cannot show.
    if (precision != 8) return std::nullopt;
    if (frame.components != 1 && frame.components != 3 && frame.components != 4) return std::nullopt;
    // Each component: identifier, sampling factors (horizontal, vertical: 1 to 4 each, ITU T.81
    // B.2.2) and quantization table (0 to 3). Decoders stop at anything else.
    for (size_t c = 0; c < frame.components; ++c) {
        const uint8_t sampling = segment[6 + c * 3 + 1];
        const uint8_t table = segment[6 + c * 3 + 2];
        const int h = sampling >> 4, v = sampling & 0x0F;
        if (h < 1 || h > 4 || v < 1 || v > 4 || table > 3) return std::nullopt;
    }
    return frame;
}

bool is_adobe_segment(uint8_t marker, std::span<const uint8_t> segment) {
    static constexpr uint8_t adobe[] = {'A', 'd', 'o', 'b', 'e'};
    return marker == 0xEE && segment.size() >= 5 && std::equal(adobe, adobe + 5, segment.begin());
}

// Skips entropy-coded data from `at`: stuffed zero bytes and restart markers belong to it.
// Returns where the next marker's 0xFF starts, or the end of the bytes.
size_t skip_entropy_data(std::span<const uint8_t> bytes, size_t at) {
    while (at < bytes.size()) {
        if (bytes[at] != 0xFF) {
            ++at;
            continue;
        }
        size_t next = at + 1;
        while (next < bytes.size() && bytes[next] == 0xFF) ++next;
        if (next >= bytes.size()) return bytes.size();
        const uint8_t m = bytes[next];
        if (m == 0x00 || (m >= 0xD0 && m <= 0xD7)) {
            at = next + 1;
            continue;
        }
        return at;
    }
    return at;
}

// The fewest bytes of entropy-coded data that can describe the frame: every 8 x 8 block of
// the image costs at least one bit in some scan.
uint64_t least_entropy_bytes(const JpegFrame& frame) {
    const uint64_t blocks = (uint64_t{frame.width} + 7) / 8 * ((uint64_t{frame.height} + 7) / 8);
    return blocks / 8;
}

}  // namespace

std::optional<JpegFrame> read_jpeg_frame(std::span<const uint8_t> bytes) {
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != marker_soi) return std::nullopt;
    std::optional<JpegFrame> frame;
    bool adobe = false, scanned = false;
    uint64_t entropy_bytes = 0;
    size_t at = 2;
    while (at < bytes.size()) {
        if (bytes[at] != 0xFF) return std::nullopt;
        // Any number of 0xFF fill bytes may precede a marker.
        while (at < bytes.size() && bytes[at] == 0xFF) ++at;
        if (at >= bytes.size()) return std::nullopt;
        uint8_t marker = bytes[at++];
        if (is_standalone(marker)) continue;
        if (marker == marker_eoi) {
            if (!frame || !scanned || entropy_bytes < least_entropy_bytes(*frame)) return std::nullopt;
            frame->adobe = adobe;
            return frame;
        }
        if (marker == 0x00 || marker == marker_soi) return std::nullopt;
        if (at + 2 > bytes.size()) return std::nullopt;
        uint16_t length = read_u16(bytes, at);
        if (length < 2 || at + length > bytes.size()) return std::nullopt;
        auto segment = bytes.subspan(at + 2, length - 2u);
        if (is_frame(marker)) {
            // One frame per file; hierarchical files with several are not embeddable anyway.
            if (frame || !is_embeddable_frame(marker)) return std::nullopt;
            frame = read_frame_header(segment);
            if (!frame) return std::nullopt;
        } else if (marker == marker_sos) {
            if (!frame) return std::nullopt;  // a scan needs its frame first
            scanned = true;
            const size_t data = at + length;
            at = skip_entropy_data(bytes, data);
            entropy_bytes += at - data;
            continue;
        } else if (!frame && is_adobe_segment(marker, segment)) {
            adobe = true;
        }
        at += length;
    }
    return std::nullopt;
}

}  // namespace vellox::image
