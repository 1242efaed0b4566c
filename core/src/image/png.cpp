// The adapter to libpng. libpng reports errors by longjmp, so each call that may fail runs in
// a small function that holds no C++ object across the jump; buffers are made beforehand by
// the caller. All of libpng's own allocations go through a counting allocator with a fixed
// budget, and the pixel buffer we hand it has the same cap, so a few kilobytes that claim a
// gigapixel image cost nothing.

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/formats.h"

namespace vellox::image {
namespace {

// Memory allowed to libpng for one image (64 MiB), and separately to the decoded pixels:
// 4096 x 4096 RGBA, more than a full-page scan at print resolution.
constexpr size_t png_memory_limit = size_t{64} << 20;
constexpr size_t max_pixel_bytes = size_t{64} << 20;
// Room kept in front of each block to remember its size; keeps malloc's alignment.
constexpr size_t block_header = alignof(std::max_align_t);

struct Budget {
    size_t used = 0;
};

png_voidp budget_malloc(png_structp png, png_alloc_size_t size) {
    auto* budget = static_cast<Budget*>(png_get_mem_ptr(png));
    if (size > png_memory_limit - budget->used || png_memory_limit - budget->used - size < block_header) {
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(size + block_header));
    if (!block) return nullptr;
    std::memcpy(block, &size, sizeof size);
    budget->used += size + block_header;
    return block + block_header;
}

void budget_free(png_structp png, png_voidp ptr) {
    if (!ptr) return;
    auto* budget = static_cast<Budget*>(png_get_mem_ptr(png));
    auto* block = static_cast<unsigned char*>(ptr) - block_header;
    size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    budget->used -= size + block_header;
    std::free(block);
}

struct Source {
    std::span<const uint8_t> bytes;
    size_t at = 0;
};

void read_from_source(png_structp png, png_bytep out, size_t length) {
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    if (length > source->bytes.size() - source->at) png_error(png, "truncated");
    std::memcpy(out, source->bytes.data() + source->at, length);
    source->at += length;
}

[[noreturn]] void on_error(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

// One libpng read over borrowed bytes, destroyed with its info struct.
class PngRead {
public:
    explicit PngRead(std::span<const uint8_t> bytes) : source_{bytes, 0} {
        png_ = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning, &budget_,
                                        budget_malloc, budget_free);
        if (!png_) return;
        info_ = png_create_info_struct(png_);
        if (!info_) return;
        png_set_read_fn(png_, &source_, read_from_source);
    }
    ~PngRead() {
        if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
    }
    PngRead(const PngRead&) = delete;
    PngRead& operator=(const PngRead&) = delete;

    bool ok() const { return png_ && info_; }
    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    Budget budget_;
    Source source_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// Reads the chunks up to the image data; with `transform`, sets up 8-bit gray/RGB(A) output
// (palette expanded, low bit depths widened, tRNS as alpha, 16 bits cut to 8, de-interlaced).
bool read_header(png_structp png, png_infop info, bool transform) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    if (transform) {
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
    }
    return true;
}

bool read_rows(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    return true;
}

// Splits interleaved samples into colour and alpha planes.
void split_alpha(const std::vector<uint8_t>& pixels, size_t count, size_t color_channels,
                 RasterImage& image) {
    size_t stride = color_channels + 1;
    image.data.resize(count * color_channels);
    image.alpha.emplace(count);
    for (size_t i = 0; i < count; ++i) {
        std::memcpy(&image.data[i * color_channels], &pixels[i * stride], color_channels);
        (*image.alpha)[i] = pixels[i * stride + color_channels];
    }
}

}  // namespace

std::optional<ImageInfo> probe_png(std::span<const uint8_t> bytes) {
    PngRead read(bytes);
    if (!read.ok() || !read_header(read.png(), read.info(), false)) return std::nullopt;
    int color_type = png_get_color_type(read.png(), read.info());
    bool has_alpha = color_type == PNG_COLOR_TYPE_GRAY_ALPHA || color_type == PNG_COLOR_TYPE_RGB_ALPHA ||
                     png_get_valid(read.png(), read.info(), PNG_INFO_tRNS) != 0;
    return ImageInfo{png_get_image_width(read.png(), read.info()),
                     png_get_image_height(read.png(), read.info()), has_alpha};
}

std::optional<RasterImage> decode_png(std::span<const uint8_t> bytes) {
    PngRead read(bytes);
    if (!read.ok() || !read_header(read.png(), read.info(), true)) return std::nullopt;
    png_structp png = read.png();
    png_infop info = read.info();
    uint32_t width = png_get_image_width(png, info);
    uint32_t height = png_get_image_height(png, info);
    size_t row_bytes = png_get_rowbytes(png, info);
    size_t channels = png_get_channels(png, info);
    if (height == 0 || row_bytes == 0 || row_bytes > max_pixel_bytes / height) return std::nullopt;
    if (row_bytes != size_t{width} * channels) return std::nullopt;  // not 8-bit output

    std::vector<uint8_t> pixels(row_bytes * height);
    std::vector<png_bytep> rows(height);
    for (size_t y = 0; y < height; ++y) rows[y] = pixels.data() + y * row_bytes;
    if (!read_rows(png, rows.data())) return std::nullopt;

    RasterImage image;
    image.width = width;
    image.height = height;
    size_t count = size_t{width} * height;
    switch (png_get_color_type(png, info)) {
        case PNG_COLOR_TYPE_GRAY:
            image.color = ImageColor::Gray;
            image.data = std::move(pixels);
            break;
        case PNG_COLOR_TYPE_RGB:
            image.color = ImageColor::Rgb;
            image.data = std::move(pixels);
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            image.color = ImageColor::Gray;
            split_alpha(pixels, count, 1, image);
            break;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            image.color = ImageColor::Rgb;
            split_alpha(pixels, count, 3, image);
            break;
        default:
            return std::nullopt;
    }
    return image;
}

}  // namespace vellox::image
