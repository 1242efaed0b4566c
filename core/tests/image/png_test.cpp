/*
 * Checks PNG probing and decoding against image files in the build directory, and checks the
 * caching resolver. read_image loads a file by name. expected_samples rebuilds the pixel pattern
 * from sample, so decoded planes can be compared byte for byte. Tests cover header-only probing
 * and expansion to 8-bit gray or RGB with a separate alpha plane. They also cover palettes with
 * tRNS, interlacing, truncation and corruption, and a resolver subclass that counts decodings to
 * show CachingResolver decodes each name once.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "image/image.h"
#include "test_paths.h"

namespace vellox::image {
namespace {

// A missing file gives an empty vector, because the iterators read nothing from a failed stream;
// tests then see a failure, not an exception.
std::vector<uint8_t> read_image(const std::string& name) {
    std::ifstream in(vellox::test::test_build_dir() + "/image/images/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The sample formula of make_images.py.
uint8_t sample(uint32_t x, uint32_t y, uint32_t c) {
    // For example, x = 1, y = 2, c = 0 gives 7 + 26 = 33; the mask wraps larger sums into one
    // byte.
    return (x * 7 + y * 13 + c * 50) & 0xFF;
}

// Samples are interleaved row by row with channels innermost. first_channel shifts c, so
// expected_samples(w, h, 1, 3) yields the fourth channel alone, the layout the alpha checks
// compare against.
std::vector<uint8_t> expected_samples(uint32_t w, uint32_t h, uint32_t channels, uint32_t first_channel = 0) {
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (uint32_t c = 0; c < channels; ++c) out.push_back(sample(x, y, first_channel + c));
    return out;
}

TEST(PngProbe, reads_size_and_alpha_from_the_headers) {
    struct Case {
        std::string_view file;
        std::optional<ImageInfo> expected;
    };
    // The third field tells whether decoding will give an alpha plane. It is true for explicit
    // alpha channels and for tRNS chunks, in gray and palette images alike.
    const Case cases[] = {
        {"rgb8.png", ImageInfo{5, 4, false}},
        {"rgba16.png", ImageInfo{3, 2, true}},
        {"gray_alpha8.png", ImageInfo{4, 3, true}},
        {"palette.png", ImageInfo{6, 2, false}},
        {"palette_trns.png", ImageInfo{6, 2, true}},
        {"gray8_trns.png", ImageInfo{4, 2, true}},
        {"gray1.png", ImageInfo{9, 3, false}},
        // Headers only: a cut in the image data does not matter here, but a size beyond the
        // pixel limit (20000 x 20000) does.
        {"truncated_idat.png", ImageInfo{5, 4, false}},
        {"bomb.png", std::nullopt},
        {"damaged_ihdr.png", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(probe(read_image(std::string(c.file))), c.expected) << c.file;
    }
}

TEST(PngDecode, expands_to_8_bit_gray_or_rgb_with_an_alpha_plane) {
    auto rgb = decode(read_image("rgb8.png"));
    ASSERT_TRUE(rgb);
    EXPECT_FALSE(rgb->jpeg);
    EXPECT_EQ(rgb->color, ImageColor::Rgb);
    EXPECT_EQ(rgb->data, expected_samples(5, 4, 3));
    EXPECT_FALSE(rgb->alpha);

    auto rgba = decode(read_image("rgba16.png"));
    ASSERT_TRUE(rgba);
    EXPECT_EQ(rgba->color, ImageColor::Rgb);
    EXPECT_EQ(rgba->data, expected_samples(3, 2, 3));  // high bytes kept
    EXPECT_EQ(rgba->alpha, expected_samples(3, 2, 1, 3));

    auto ga = decode(read_image("gray_alpha8.png"));
    ASSERT_TRUE(ga);
    EXPECT_EQ(ga->color, ImageColor::Gray);
    EXPECT_EQ(ga->data, expected_samples(4, 3, 1));
    EXPECT_EQ(ga->alpha, expected_samples(4, 3, 1, 3));

    auto gray1 = decode(read_image("gray1.png"));
    ASSERT_TRUE(gray1);
    EXPECT_EQ(gray1->color, ImageColor::Gray);
    ASSERT_EQ(gray1->data.size(), 27u);  // one byte per pixel
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 9; ++x)
            EXPECT_EQ(gray1->data[y * 9 + x], ((x + y) & 1) ? 255 : 0) << x << "," << y;
    EXPECT_FALSE(gray1->alpha);
}

TEST(PngDecode, palette_becomes_rgb_and_trns_an_alpha_plane) {
    auto plain = decode(read_image("palette.png"));
    auto with_trns = decode(read_image("palette_trns.png"));
    ASSERT_TRUE(plain && with_trns);
    std::vector<uint8_t> rgb, alpha;
    const uint8_t entry_alpha[4] = {0, 85, 170, 255};  // missing tRNS entries are opaque
    for (uint32_t y = 0; y < 2; ++y) {
        for (uint32_t x = 0; x < 6; ++x) {
            // The palette index cycles over four entries along diagonals. Entry k is (60k, 255 -
            // 60k, 20k), so k = 2 gives (120, 135, 40).
            uint32_t k = (x + y) % 4;
            for (uint32_t v : {k * 60, 255 - k * 60, k * 20}) rgb.push_back(static_cast<uint8_t>(v));
            alpha.push_back(entry_alpha[k]);
        }
    }
    EXPECT_EQ(plain->color, ImageColor::Rgb);
    EXPECT_EQ(plain->data, rgb);
    EXPECT_FALSE(plain->alpha);
    EXPECT_EQ(with_trns->color, ImageColor::Rgb);
    EXPECT_EQ(with_trns->data, rgb);
    EXPECT_EQ(with_trns->alpha, alpha);

    auto gray = decode(read_image("gray8_trns.png"));
    ASSERT_TRUE(gray);
    EXPECT_EQ(gray->color, ImageColor::Gray);
    EXPECT_EQ(gray->data, expected_samples(4, 2, 1));
    ASSERT_TRUE(gray->alpha);
    for (size_t i = 0; i < gray->data.size(); ++i) {
        // Only pixels equal to 13 become transparent. In this 4x2 pattern that is just x = 0, y =
        // 1, where 0 * 7 + 1 * 13 = 13.
        EXPECT_EQ((*gray->alpha)[i], gray->data[i] == 13 ? 0 : 255) << i;
    }
}

TEST(PngDecode, interlaced_image_equals_its_plain_twin) {
    auto plain = decode(read_image("rgb8_11x9.png"));
    auto interlaced = decode(read_image("rgb8_11x9_interlaced.png"));
    ASSERT_TRUE(plain && interlaced);
    EXPECT_EQ(plain->data, expected_samples(11, 9, 3));
    // Equality of whole decoded images requires the interlace passes to reassemble into the same
    // image as the plain file.
    EXPECT_EQ(*interlaced, *plain);
}

TEST(PngDecode, broken_or_oversized_images_yield_nothing) {
    // truncated_idat.png probes fine, as the probe table shows, but cannot decode because its
    // pixel data is cut.
    for (const char* file : {"damaged_ihdr.png", "truncated_idat.png", "bomb.png", "bad_zlib.png"}) {
        EXPECT_FALSE(decode(read_image(file))) << file;
    }
}

TEST(PngDecode, every_truncation_of_the_image_data_fails_and_never_reads_as_jpeg) {
    for (const char* file : {"rgb8_11x9_interlaced.png", "palette_trns.png", "rgba16.png"}) {
        auto bytes = read_image(file);
        for (size_t cut = 0; cut < bytes.size(); ++cut) {
            // probe runs on each prefix only to exercise partial input; its result is not checked.
            std::vector<uint8_t> part(bytes.begin(), bytes.begin() + cut);
            (void)probe(part);
            // The pixels are complete once the image data is; the 12-byte IEND is not needed.
            EXPECT_EQ(decode(part).has_value(), cut >= bytes.size() - 12) << file << " cut at " << cut;
        }
    }
    // A PNG signature followed by JPEG bytes is a broken PNG, not a JPEG.
    std::vector<uint8_t> mixed = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0xFF, 0xD8, 0xFF};
    EXPECT_FALSE(probe(mixed));
    EXPECT_FALSE(decode(mixed));
}

TEST(PngDecode, corrupt_bytes_anywhere_fail_or_decode_within_bounds) {
    auto bytes = read_image("rgb8_11x9_interlaced.png");
    // Starting at 8 leaves the signature intact, so each copy still goes down the PNG path. XOR
    // with 0x5A flips four bits of one byte at a time.
    for (size_t i = 8; i < bytes.size(); ++i) {
        auto copy = bytes;
        copy[i] ^= 0x5A;
        if (auto image = decode(copy)) {
            // A decode that succeeds despite the damage must still size its plane to width x
            // height x channels.
            EXPECT_EQ(image->data.size(),
                      size_t{image->width} * image->height * (image->color == ImageColor::Rgb ? 3 : 1));
        }
    }
}

// Named test images that count how often they are decoded.
class CountingImages final : public ImageResolver {
public:
    // std::less<> lets find take a string_view without building a std::string.
    std::map<std::string, std::vector<uint8_t>, std::less<>> images;
    // Mutable because decoded is const in the ImageResolver interface yet must count its calls.
    mutable std::map<std::string, int, std::less<>> decodings;
    std::optional<std::span<const uint8_t>> resolve(std::string_view name) const override {
        const auto it = images.find(name);
        if (it == images.end()) return std::nullopt;
        // The span views the vector stored in the map, so it stays valid only while that entry is
        // neither erased nor reassigned.
        return std::span<const uint8_t>(it->second);
    }
    std::shared_ptr<const RasterImage> decoded(std::string_view name) const override {
        ++decodings[std::string(name)];
        // Counts the call, then defers to the base class for the decoding itself.
        return ImageResolver::decoded(name);
    }
};

TEST(CachingResolver, decodes_each_image_once_and_remembers_failures) {
    CountingImages source;
    source.images["good"] = read_image("rgb8.png");
    source.images["damaged pixels"] = read_image("truncated_idat.png");
    // The counts in source afterwards show which names got past the cache to source.decoded.
    const CachingResolver cached(source);
    const auto first = cached.decoded("good");
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, *decode(read_image("rgb8.png")));
    for (int i = 0; i < 3; ++i) {
        // The same shared_ptr each time, not just an equal image.
        EXPECT_EQ(cached.decoded("good"), first);
        EXPECT_FALSE(cached.decoded("damaged pixels"));
        EXPECT_FALSE(cached.decoded("unknown"));
    }
    // Every name reached the source exactly once, the failures included, so a failed or unknown
    // lookup is remembered as well.
    EXPECT_EQ(source.decodings,
              (std::map<std::string, int, std::less<>>{{"damaged pixels", 1}, {"good", 1}, {"unknown", 1}}));
    // The bytes still come from the source, unchanged.
    ASSERT_TRUE(cached.resolve("good"));
    // Equal data() pointers show that resolve returns a view of the source's own bytes rather than
    // a copy.
    EXPECT_EQ(cached.resolve("good")->data(), source.images["good"].data());
}

TEST(NoImages, resolves_nothing) {
    NoImages none;
    const ImageResolver& resolver = none;
    // The empty name is included and resolves to nothing like the rest.
    for (std::string_view name : {"", "logo.png", "a/b"}) EXPECT_FALSE(resolver.resolve(name));
}

}  // namespace
}  // namespace vellox::image
