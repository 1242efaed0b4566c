// The adapter to libpng. libpng reports errors by longjmp, so each call that may fail runs in
// a small function that holds no C++ object across the jump; buffers are made beforehand by
// the caller. All of libpng's own allocations go through a counting allocator with a fixed
// budget. The image's size is checked against the pixel limit before decoding (image.cpp),
// and rows are decoded one at a time straight into the colour and alpha planes, so a large
// photograph costs its planes and one row; only interlaced images, whose passes revisit
// every row, are decoded whole first.

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/formats.h"

namespace vellox::image {
namespace {

// Memory allowed to libpng's own allocations for one image (64 MiB).
constexpr size_t png_memory_limit = size_t{64} << 20;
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

bool read_one_row(png_structp png, png_bytep row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_row(png, row, nullptr);
    return true;
}

// Moves one row of interleaved samples into the image's planes: colour samples to `data`,
// the last channel to `alpha` when there is one.
void store_row(const uint8_t* row, size_t y, uint32_t width, size_t color_channels, bool has_alpha,
               RasterImage& image) {
    const size_t stride = color_channels + (has_alpha ? 1 : 0);
    uint8_t* color = image.data.data() + y * width * color_channels;
    if (!has_alpha) {
        std::memcpy(color, row, size_t{width} * color_channels);
        return;
    }
    uint8_t* alpha = image.alpha->data() + y * width;
    for (size_t x = 0; x < width; ++x) {
        std::memcpy(color + x * color_channels, row + x * stride, color_channels);
        alpha[x] = row[x * stride + color_channels];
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
    if (height == 0 || width == 0 || row_bytes == 0) return std::nullopt;
    if (row_bytes != size_t{width} * channels) return std::nullopt;  // not 8-bit output
    if (uint64_t{width} * height > max_image_pixels) return std::nullopt;

    RasterImage image;
    image.width = width;
    image.height = height;
    size_t color_channels = 0;
    bool has_alpha = false;
    switch (png_get_color_type(png, info)) {
        case PNG_COLOR_TYPE_GRAY: color_channels = 1; break;
        case PNG_COLOR_TYPE_RGB: color_channels = 3; break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: color_channels = 1, has_alpha = true; break;
        case PNG_COLOR_TYPE_RGB_ALPHA: color_channels = 3, has_alpha = true; break;
        default: return std::nullopt;
    }
    if (channels != color_channels + (has_alpha ? 1 : 0)) return std::nullopt;
    image.color = color_channels == 1 ? ImageColor::Gray : ImageColor::Rgb;
    const size_t count = size_t{width} * height;
    image.data.resize(count * color_channels);
    if (has_alpha) image.alpha.emplace(count);

    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        std::vector<uint8_t> pixels(row_bytes * height);
        std::vector<png_bytep> rows(height);
        for (size_t y = 0; y < height; ++y) rows[y] = pixels.data() + y * row_bytes;
        if (!read_rows(png, rows.data())) return std::nullopt;
        for (size_t y = 0; y < height; ++y) store_row(rows[y], y, width, color_channels, has_alpha, image);
        return image;
    }
    if (!has_alpha) {
        // Colour-only rows are already in their final layout: decode into place.
        for (size_t y = 0; y < height; ++y) {
            if (!read_one_row(png, image.data.data() + y * row_bytes)) return std::nullopt;
        }
        return image;
    }
    std::vector<uint8_t> row(row_bytes);
    for (size_t y = 0; y < height; ++y) {
        if (!read_one_row(png, row.data())) return std::nullopt;
        store_row(row.data(), y, width, color_channels, has_alpha, image);
    }
    return image;
}

}  // namespace vellox::image
