/*
 * Checks how the emitter turns image keys into PDF image objects: a resolver serves fixture bytes
 * by key, pages refer to those keys through image fragments, and the emitted PDF is split into
 * numbered objects for inspection. The checks cover one XObject per key across all pages, soft
 * masks for alpha, unchanged JPEG streams and skipped undecodable or unresolved keys. Where
 * pdfimages is installed, its listing confirms the same objects. A counting wrapper around the
 * resolver shows which lookups the image store repeats.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>

#include "emit/stores.h"
#include "emit_support.h"
#include "pdf_tools.h"

namespace vellox::emit {
namespace {

using test::contains;
using test::PdfObjects;

// Whether some line of `listing` holds `tokens` in a row, white space ignored.
bool has_row(const std::string& listing, std::vector<std::string> tokens) {
    // Each line is split on white space, and std::search then needs the tokens adjacent and in
    // order. For example, tokens {"no", "23"} match "image no 23 0" but not "no 24 23".
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> got{std::istream_iterator<std::string>(words), {}};
        if (std::search(got.begin(), got.end(), tokens.begin(), tokens.end()) != got.end()) return true;
    }
    return false;
}

test::FixtureImages fixture_images() {
    test::FixtureImages images;
    for (const char* name : {"rgb.png", "alpha.png", "trns.png", "gray.jpg", "rgb.jpg"})
        images.images[name] = test::read_fixture(name);
    // Same bytes as rgb.png under another key; it still gets its own object (26), so objects are
    // shared by key, not by content.
    images.images["copy of rgb.png"] = test::read_fixture("rgb.png");
    // Bytes that cannot be decoded as an image; every test that uses this key expects no object
    // for it.
    images.images["broken"] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0};
    return images;
}

TEST(EmitImages, one_xobject_per_key_with_soft_masks_for_alpha) {
    const auto images = fixture_images();
    std::vector<paginate::Page> pages;
    // rgb.png appears on all ten pages yet yields the single object 23.
    for (int i = 0; i < 10; ++i)
        pages.push_back(test::page_with({test::image_fragment("rgb.png", 0, 0, 10, 10)}));
    pages[3].footer.push_back(test::image_fragment("alpha.png", 0, 0, 10, 10));
    pages[5].body.push_back(test::image_fragment("copy of rgb.png", 0, 0, 10, 10));
    pages[6].body.push_back(test::image_fragment("gray.jpg", 0, 0, 10, 10));
    pages[7].body.push_back(test::image_fragment("broken", 0, 0, 10, 10));
    pages[8].header.push_back(test::image_fragment("trns.png", 0, 0, 10, 10));
    const std::string pdf = emit_pdf_with_images(pages, {}, images);
    const PdfObjects o(pdf);
    // 10 pages take 3..22; images from 23: rgb, alpha (+mask), copy, gray jpeg, trns (+mask).
    EXPECT_TRUE(contains(o[3], "/XObject << /Im0 23 0 R /Im1 24 0 R /Im2 26 0 R /Im3 27 0 R /Im4 28 0 R >>"))
        << o[3];
    EXPECT_TRUE(
        o[23].starts_with("<< /Type /XObject /Subtype /Image /Width 3 /Height 2 /ColorSpace /DeviceRGB "
                          "/BitsPerComponent 8 /Length 18 >>"))
        << o[23];
    // Raw samples with no filter: 3 × 2 pixels × 3 channels = 18 bytes.
    EXPECT_EQ(o.stream(23), std::string("\xFF\0\0\0\xFF\0\0\0\xFF\x0A\x14\x1E\x28\x32\x3C\x46\x50\x5A", 18));
    EXPECT_TRUE(contains(o[24], "/ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 25 0 R")) << o[24];
    EXPECT_TRUE(
        o[25].starts_with("<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                          "/BitsPerComponent 8 /Length 4 >>"))
        << o[25];
    // The alpha channel alone, one byte per pixel: 2 × 2 = 4 bytes.
    EXPECT_EQ(o.stream(25), std::string("\x00\x80\xFF\x07", 4));
    EXPECT_TRUE(contains(o[27], "/Filter /DCTDecode /ColorSpace /DeviceGray")) << o[27];
    EXPECT_FALSE(contains(o[27], "SMask"));
    const auto jpeg = test::read_fixture("gray.jpg");
    // JPEG bytes are copied into the stream unchanged, under DCTDecode.
    EXPECT_EQ(o.stream(27), std::string(jpeg.begin(), jpeg.end()));
    EXPECT_TRUE(contains(o[28], "/SMask 29 0 R")) << o[28];
    // The transparency colour of trns.png becomes a 2 × 1 mask: 0 for the transparent pixel, 255
    // for the other.
    EXPECT_EQ(o.stream(29), std::string("\x00\xFF", 2));
    EXPECT_TRUE(contains(o[30], "/Producer")) << o[30];
    VELLOX_EXPECT_QPDF_CLEAN(pdf);

    // pdfimages lists a soft mask under the number of the image that uses it.
    VELLOX_REQUIRE_TOOL("pdfimages");
    const auto list = test::run_tool("pdfimages", "-list", pdf);
    EXPECT_TRUE(has_row(list.output, {"image", "3", "2", "rgb", "3", "8", "image", "no", "23", "0"}))
        << list.output;
    EXPECT_TRUE(has_row(list.output, {"image", "2", "2", "rgb", "3", "8", "image", "no", "24", "0"}))
        << list.output;
    EXPECT_TRUE(has_row(list.output, {"smask", "2", "2", "gray", "1", "8", "image", "no", "24", "0"}))
        << list.output;
    EXPECT_TRUE(has_row(list.output, {"image", "8", "8", "gray", "1", "8", "jpeg", "no", "27", "0"}))
        << list.output;
    EXPECT_TRUE(has_row(list.output, {"smask", "2", "1", "gray", "1", "8", "image", "no", "28", "0"}))
        << list.output;
}

// Neither key yields an image, so objects run 3..6 for two pages and their content streams, with
// the info dictionary at 7, seven in all.
TEST(EmitImages, a_document_whose_only_image_fails_has_no_image_objects) {
    const auto images = fixture_images();
    const std::string pdf =
        emit_pdf_with_images({test::page_with({test::image_fragment("broken", 0, 0, 9, 9)}),
                              test::page_with({test::image_fragment("nowhere", 0, 0, 9, 9)})},
                             {}, images);
    const PdfObjects o(pdf);
    EXPECT_TRUE(contains(o[3], "/XObject << >>")) << o[3];
    EXPECT_EQ(o.stream(4), "");
    EXPECT_TRUE(contains(o[7], "/Producer")) << o[7];
    EXPECT_EQ(o.size(), 7u);
}

// A resolver that counts its calls: failed keys are asked again, good ones once.
class CountingResolver : public image::ImageResolver {
public:
    // Holds only a reference, so the wrapped resolver must outlive this one.
    explicit CountingResolver(const image::ImageResolver& inner) : inner_(inner) {}
    // Mutable because resolve is const but must still count each call.
    mutable std::map<std::string, int, std::less<>> calls;
    std::optional<std::span<const uint8_t>> resolve(std::string_view name) const override {
        ++calls[std::string(name)];
        return inner_.resolve(name);
    }

private:
    const image::ImageResolver& inner_;
};

TEST(EmitImages, failed_keys_are_asked_again_and_good_ones_once) {
    const auto images = fixture_images();
    const CountingResolver counting(images);
    ImageStore store;
    // Recording each key three times shows the store caching a success after the first lookup
    // while retrying a failure every time, and keeping only the decoded image.
    for (int i = 0; i < 3; ++i) {
        store.record("rgb.png", counting);
        store.record("broken", counting);
    }
    EXPECT_EQ(counting.calls["rgb.png"], 1);
    EXPECT_EQ(counting.calls["broken"], 3);
    EXPECT_EQ(store.size(), 1u);
}

}  // namespace
}  // namespace vellox::emit
