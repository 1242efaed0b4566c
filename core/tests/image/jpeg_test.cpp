/*
 * Builds small JPEG byte streams by hand and checks probe and decode on them. segment frames a
 * marker body with a big-endian length that counts its own two bytes. frame builds a frame-header
 * body, and jpeg puts the start marker in front of concatenated parts. scan, scan_data, big_scan
 * and eoi supply coded data and the end marker. The probe table covers accepted frame kinds and
 * many rejected streams. decode is checked to keep the file bytes and report the colour model. The
 * last test walks endless markers and every truncation.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/image.h"

namespace vellox::image {
namespace {

using Bytes = std::vector<uint8_t>;

// The length field counts itself, so it is body size plus 2; for example, a 14-byte body gives the
// bytes 0x00 0x10.
Bytes segment(uint8_t marker, const Bytes& body) {
    Bytes out = {0xFF, marker, static_cast<uint8_t>((body.size() + 2) >> 8),
                 static_cast<uint8_t>(body.size() + 2)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Height comes before width. Each component adds 3 bytes: id c + 1, the sampling byte 0x11 and
// table 0. A 3-component body is therefore 6 + 9 = 15 bytes.
Bytes frame(uint8_t precision, uint16_t height, uint16_t width, uint8_t components) {
    Bytes body = {precision,
                  static_cast<uint8_t>(height >> 8),
                  static_cast<uint8_t>(height),
                  static_cast<uint8_t>(width >> 8),
                  static_cast<uint8_t>(width),
                  components};
    for (uint8_t c = 0; c < components; ++c) body.insert(body.end(), {static_cast<uint8_t>(c + 1), 0x11, 0});
    return body;
}

// Only the start marker is added; callers end the stream with scan, big_scan or eoi themselves.
Bytes jpeg(std::initializer_list<Bytes> parts) {
    Bytes out = {0xFF, 0xD8};
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes app0 = segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
const Bytes dqt = segment(0xDB, Bytes(65, 1));
// A complete scan with only two coded bytes, ending with the same two bytes as eoi. The case
// claiming 4000 x 4000 pixels relies on this being too little data for large frames.
const Bytes scan = {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x12, 0x34, 0xFF, 0xD9};
const Bytes eoi = {0xFF, 0xD9};

// A scan header followed by `entropy` bytes of coded data, without the end of image.
Bytes scan_data(const Bytes& entropy) {
    Bytes out = segment(0xDA, {0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
    out.insert(out.end(), entropy.begin(), entropy.end());
    return out;
}
// A complete scan with enough coded data for an image of up to 8000 x 8000 pixels.
const Bytes big_scan = [] {
    // The filler byte is not 0xFF, so the coded data holds no markers.
    Bytes out = scan_data(Bytes(125000, 0x2A));
    out.insert(out.end(), eoi.begin(), eoi.end());
    return out;
}();

TEST(JpegProbe, reads_the_frame_header_after_other_segments) {
    struct Case {
        std::string_view name;
        Bytes bytes;
        std::optional<ImageInfo> expected;
    };
    // ImageInfo lists width first: frame(8, 9, 17, 1) has height 9 and width 17, and yields
    // ImageInfo{17, 9, false}. The fourth field is set only in the four-component case. Fill bytes
    // and restart markers before the frame are accepted, as are stuffed bytes and restarts inside
    // coded data; stray non-marker bytes between segments are rejected.
    const Case cases[] = {
        {"baseline gray", jpeg({app0, dqt, segment(0xC0, frame(8, 9, 17, 1)), scan}),
         ImageInfo{17, 9, false}},
        {"progressive rgb", jpeg({app0, segment(0xC2, frame(8, 600, 800, 3)), big_scan}),
         ImageInfo{800, 600, false}},
        {"extended 8-bit gray", jpeg({segment(0xC1, frame(8, 2, 3, 1)), scan}), ImageInfo{3, 2, false}},
        {"cmyk", jpeg({segment(0xEE, Bytes(12, 0)), segment(0xC0, frame(8, 40, 30, 4)), scan}),
         ImageInfo{30, 40, false, true}},
        {"fill bytes and restart markers before the frame",
         jpeg({Bytes{0xFF, 0xFF, 0xFF, 0xD0, 0xFF, 0x01}, segment(0xC0, frame(8, 1, 1, 3)), scan}),
         ImageInfo{1, 1, false}},
        {"stuffed bytes and restart markers in the coded data",
         jpeg({segment(0xC0, frame(8, 16, 16, 1)),
               scan_data({1, 0xFF, 0x00, 2, 0xFF, 0xD3, 3, 0xFF, 0xFF, 0xD4}), eoi}),
         ImageInfo{16, 16, false}},
        {"progressive scans with tables between them",
         jpeg({segment(0xC2, frame(8, 8, 8, 1)), scan_data({1, 2}), segment(0xC4, Bytes(20, 0)),
               scan_data({3}), eoi}),
         ImageInfo{8, 8, false}},
        // A reader handed these fails on the whole image stream.
        {"cut inside the coded data", jpeg({segment(0xC0, frame(8, 8, 8, 1)), scan_data({1, 2, 3})}),
         std::nullopt},
        {"frame without any scan", jpeg({segment(0xC0, frame(8, 8, 8, 1)), eoi}), std::nullopt},
        {"frame claiming far more pixels than the data holds",
         jpeg({segment(0xC0, frame(8, 4000, 4000, 3)), scan}), std::nullopt},
        {"frame claiming 65535 x 65535", jpeg({segment(0xC0, frame(8, 65535, 65535, 3)), big_scan}),
         std::nullopt},
        {"two frames", jpeg({segment(0xC0, frame(8, 1, 1, 1)), segment(0xC0, frame(8, 1, 1, 1)), scan}),
         std::nullopt},
        {"two bytes", {0xFF, 0xD8}, std::nullopt},
        {"three bytes", {0xFF, 0xD8, 0xFF}, std::nullopt},
        {"no frame before the scan", jpeg({app0, dqt, scan}), std::nullopt},
        {"end of image first", jpeg({Bytes{0xFF, 0xD9}, segment(0xC0, frame(8, 1, 1, 1))}), std::nullopt},
        {"segment longer than the file", jpeg({Bytes{0xFF, 0xE1, 0x40, 0x00, 1, 2, 3}}), std::nullopt},
        {"segment length below 2", jpeg({Bytes{0xFF, 0xE1, 0x00, 0x01}}), std::nullopt},
        {"garbage between segments", jpeg({app0, Bytes{0x00}, segment(0xC0, frame(8, 1, 1, 1))}),
         std::nullopt},
        {"two components", jpeg({segment(0xC0, frame(8, 1, 1, 2))}), std::nullopt},
        {"five components", jpeg({segment(0xC0, frame(8, 1, 1, 5))}), std::nullopt},
        // Readers decode 8-bit samples only; they draw other precisions black or not at all.
        {"gray precision 1", jpeg({segment(0xC0, frame(1, 1, 1, 1))}), std::nullopt},
        {"gray precision 17", jpeg({segment(0xC0, frame(17, 1, 1, 1))}), std::nullopt},
        {"extended 12-bit gray", jpeg({segment(0xC1, frame(12, 2, 3, 1)), scan}), std::nullopt},
        {"extended 12-bit rgb", jpeg({segment(0xC1, frame(12, 2, 3, 3)), scan}), std::nullopt},
        {"progressive 12-bit rgb", jpeg({segment(0xC2, frame(12, 2, 3, 3)), scan}), std::nullopt},
        {"baseline 16-bit cmyk", jpeg({segment(0xC0, frame(16, 2, 3, 4)), scan}), std::nullopt},
        {"sampling factor 0", jpeg({segment(0xC0, Bytes{8, 0, 1, 0, 1, 1, 1, 0x01, 0}), scan}), std::nullopt},
        {"sampling factor 5", jpeg({segment(0xC0, Bytes{8, 0, 1, 0, 1, 1, 1, 0x15, 0}), scan}), std::nullopt},
        {"quantization table 4", jpeg({segment(0xC0, Bytes{8, 0, 1, 0, 1, 1, 1, 0x11, 4}), scan}),
         std::nullopt},
        {"sampling factors 4 x 4", jpeg({segment(0xC0, Bytes{8, 0, 1, 0, 1, 1, 1, 0x44, 3}), scan}),
         ImageInfo{1, 1, false}},
        {"frame cut inside its components", jpeg({segment(0xC0, Bytes{8, 0, 1, 0, 1, 3, 1, 0x11})}),
         std::nullopt},
        {"zero height", jpeg({segment(0xC0, frame(8, 0, 5, 3))}), std::nullopt},
        {"zero width", jpeg({segment(0xC0, frame(8, 5, 0, 3))}), std::nullopt},
        // Lossless and arithmetic-coded frames cannot be embedded for display.
        {"lossless", jpeg({segment(0xC3, frame(8, 1, 1, 3))}), std::nullopt},
        {"arithmetic", jpeg({segment(0xC9, frame(8, 1, 1, 3))}), std::nullopt},
        {"huffman table is not a frame",
         jpeg({segment(0xC4, Bytes(20, 0)), segment(0xC0, frame(8, 2, 2, 1)), scan}), ImageInfo{2, 2, false}},
        {"not jpeg", {0xFF, 0xD9, 0xFF, 0xC0}, std::nullopt},
    };
    // probe returns an optional, so a nullopt expectation passes only when probe refuses the
    // stream.
    for (const Case& c : cases) EXPECT_EQ(probe(c.bytes), c.expected) << c.name;
}

// decode does not decode JPEG pixels. It keeps the whole file in data and takes size and colour
// model from the frame.
TEST(JpegDecode, keeps_the_file_and_reads_its_colour_model) {
    Bytes gray = jpeg({app0, dqt, segment(0xC0, frame(8, 9, 17, 1)), scan});
    auto image = decode(gray);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->jpeg);
    EXPECT_EQ(image->color, ImageColor::Gray);
    EXPECT_EQ(image->data, gray);
    EXPECT_FALSE(image->alpha);
    EXPECT_EQ(image->width, 17u);
    EXPECT_EQ(image->height, 9u);

    auto rgb = decode(jpeg({segment(0xC2, frame(8, 600, 800, 3)), big_scan}));
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->color, ImageColor::Rgb);

    // Four components are drawn as CMYK; Adobe's files store them inverted.
    for (bool adobe : {false, true}) {
        // An Adobe app segment; with it the decoded image must be marked inverted, and without it
        // must not.
        const Bytes app14 = segment(0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 0});
        const Bytes cmyk = adobe ? jpeg({app14, segment(0xC0, frame(8, 40, 30, 4)), scan})
                                 : jpeg({segment(0xC0, frame(8, 40, 30, 4)), scan});
        auto decoded = decode(cmyk);
        ASSERT_TRUE(decoded) << adobe;
        EXPECT_EQ(decoded->color, ImageColor::Cmyk);
        EXPECT_EQ(decoded->inverted, adobe);
        // The stored data is the exact input file, marker segments included.
        EXPECT_EQ(decoded->data, cmyk);
    }
}

TEST(JpegProbe, endless_markers_and_every_truncation_end_cleanly) {
    // Thousands of empty segments and fill bytes: the walk ends with the bytes.
    Bytes endless = {0xFF, 0xD8};
    // Each repeat is one extra fill byte and an empty segment whose length field is just 2. That
    // makes 100000 bytes with no frame, so both calls must fail without the walk getting stuck.
    for (int i = 0; i < 20000; ++i) endless.insert(endless.end(), {0xFF, 0xFF, 0xE2, 0x00, 0x02});
    EXPECT_FALSE(probe(endless));
    EXPECT_FALSE(decode(endless));
    // A file cut anywhere before its end-of-image marker is refused.
    Bytes full = jpeg({app0, dqt, segment(0xC0, frame(8, 9, 17, 3)), scan});
    ASSERT_TRUE(probe(full));
    // cut runs from 0 to size - 1, so every prefix must be refused by both probe and decode, from
    // the empty one to the one missing only the last end-marker byte.
    for (size_t cut = 0; cut < full.size(); ++cut) {
        Bytes part(full.begin(), full.begin() + cut);
        EXPECT_FALSE(probe(part)) << cut;
        EXPECT_FALSE(decode(part)) << cut;
    }
}

}  // namespace
}  // namespace vellox::image
