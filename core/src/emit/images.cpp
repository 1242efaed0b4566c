// Image objects: every distinct image the pages show, decoded once and written once as an
// image XObject, with a DeviceGray soft mask when it has alpha.

#include "emit/stores.h"
#include "error/check.h"

namespace vellox::emit {

namespace {

void collect_list(ImageStore& store, const std::vector<layout::Fragment>& list,
                  const image::ImageResolver& resolver) {
    for (const layout::Fragment& f : list) store.collect_fragment(f, resolver);
}

}  // namespace

ImageStore ImageStore::collect(const std::vector<paginate::Page>& pages,
                               const image::ImageResolver& resolver) {
    ImageStore store;
    for (const paginate::Page& page : pages) {
        collect_list(store, page.body, resolver);
        collect_list(store, page.header, resolver);
        collect_list(store, page.footer, resolver);
        collect_list(store, page.footnotes, resolver);
    }
    return store;
}

// Depth first: the fragment's own image is recorded before any image among its children, so the
// store's order follows the painting order of the tree.
void ImageStore::collect_fragment(const layout::Fragment& fragment, const image::ImageResolver& resolver) {
    if (fragment.content.is_image()) record(fragment.content.as_image().src, resolver);
    for (const layout::Fragment& child : fragment.children) collect_fragment(child, resolver);
}

// Each source key is decoded at most once, and a repeat returns at once. An image that does not
// decode or has no area is not stored, so `find` later reports nothing and the page draws nothing
// for it.
void ImageStore::record(std::string_view key, const image::ImageResolver& resolver) {
    if (index_.find(key) != index_.end()) return;
    std::shared_ptr<const image::RasterImage> decoded = resolver.decoded(key);
    // A decoder that reports a size without the samples for it would make a corrupt stream.
    if (!decoded || decoded->width == 0 || decoded->height == 0) return;
    // JPEG data stays compressed, so only raw samples can be checked against the size. Example: a
    // 4 × 3 RGB image needs 36 bytes, and any other length drops the image.
    if (!decoded->jpeg) {
        const uint64_t pixels = uint64_t{decoded->width} * decoded->height;
        const uint64_t samples = pixels * (decoded->color == image::ImageColor::Rgb ? 3 : 1);
        if (decoded->data.size() != samples) return;
        // An alpha plane of the wrong length is dropped on a copy, leaving the resolver's shared
        // image as it was. The image is then written without a soft mask.
        if (decoded->alpha && decoded->alpha->size() != pixels) {
            auto opaque = std::make_shared<image::RasterImage>(*decoded);
            opaque->alpha.reset();
            decoded = std::move(opaque);
        }
    }
    index_.emplace(std::string(key), images_.size());
    images_.push_back(UsedImage{std::string(key), std::move(decoded)});
}

std::optional<size_t> ImageStore::find(std::string_view key) const {
    const auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    return it->second;
}

// Hands out numbers the same way `write` does from the same first counter: one per image, plus the
// next one for its soft mask when it has alpha. Example: from 10, an opaque image gets 10, and a
// following image with alpha gets 11 with mask 12.
std::vector<XObjectRef> ImageStore::xobject_refs(int32_t first) const {
    std::vector<XObjectRef> refs;
    int64_t n = first;
    for (const UsedImage& used : images_) {
        XObjectRef r{pdf::ref(n++).number, std::nullopt};
        if (used.image->alpha) r.mask = pdf::ref(n++).number;
        refs.push_back(r);
    }
    return refs;
}

void write_xobject(pdf::Writer& writer, int32_t number, const image::RasterImage& image,
                   std::optional<int32_t> mask) {
    pdf::Dict d;
    d.set("Type", pdf::name("XObject")).set("Subtype", pdf::name("Image"));
    d.set("Width", image.width).set("Height", image.height);
    if (image.jpeg) d.set("Filter", pdf::name("DCTDecode"));
    d.set("ColorSpace", pdf::name(image.color == image::ImageColor::Rgb    ? "DeviceRGB"
                                  : image.color == image::ImageColor::Cmyk ? "DeviceCMYK"
                                                                           : "DeviceGray"));
    d.set("BitsPerComponent", 8);
    // The Decode array maps each component from 1 to 0, flipping the stored sample values.
    if (image.inverted) d.set("Decode", pdf::array(1, 0, 1, 0, 1, 0, 1, 0));
    if (mask) d.set("SMask", pdf::ref(*mask));
    const auto* bytes = reinterpret_cast<const char*>(image.data.data());
    writer.write_stream(number, std::move(d), std::string_view(bytes, image.data.size()));
}

// Writes the images in store order, moving `counter` past each image and its mask. These are the
// numbers `xobject_refs` promised to the page resources.
void ImageStore::write(pdf::Writer& writer, int32_t& counter) const {
    for (const UsedImage& used : images_) {
        const int32_t n = pdf::ref(counter).number;
        if (!used.image->alpha) {
            write_xobject(writer, n, *used.image, std::nullopt);
            counter = pdf::ref(int64_t{n} + 1).number;
            continue;
        }
        const int32_t mask = pdf::ref(int64_t{n} + 1).number;
        write_xobject(writer, n, *used.image, mask);
        // The soft mask is an 8-bit DeviceGray image of the same width and height, one alpha byte
        // per pixel, and has no mask of its own.
        pdf::Dict d;
        d.set("Type", pdf::name("XObject")).set("Subtype", pdf::name("Image"));
        d.set("Width", used.image->width).set("Height", used.image->height);
        d.set("ColorSpace", pdf::name("DeviceGray")).set("BitsPerComponent", 8);
        const auto& alpha = *used.image->alpha;
        writer.write_stream(mask, std::move(d),
                            std::string_view(reinterpret_cast<const char*>(alpha.data()), alpha.size()));
        counter = pdf::ref(int64_t{n} + 2).number;
    }
}

}  // namespace vellox::emit
