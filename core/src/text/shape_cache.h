#pragma once
// The per-face shaping cache: exact text to shaped glyphs, least recently used entries
// evicted once the entries' estimated size passes a byte budget.

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text/text.h"

namespace vellox::text {

// Each face keeps this many bytes of shaping results at most. A running server shapes many
// distinct texts per face over days; a few megabytes hold the working vocabulary of many
// documents (a typical word costs about 200 bytes here) while 22 built-in faces stay well
// under a hundred megabytes even when every one of them is full.
constexpr size_t default_shape_cache_bytes = size_t{4} << 20;

class ShapeCache {
public:
    explicit ShapeCache(size_t max_bytes = default_shape_cache_bytes);
    ShapeCache(const ShapeCache&) = delete;
    ShapeCache& operator=(const ShapeCache&) = delete;

    // `rtl` names the other keyspace: the same text shaped right to left is another entry.
    std::optional<std::vector<ShapedGlyph>> find(std::string_view text, bool rtl = false);
    // Stores a copy; an existing entry for the same text and direction is replaced.
    void insert(std::string_view text, const std::vector<ShapedGlyph>& glyphs, bool rtl = false);

    size_t size() const;
    size_t bytes() const;

private:
    struct Entry {
        std::string text;
        std::vector<ShapedGlyph> glyphs;
        size_t cost = 0;
        bool rtl = false;
    };
    struct SeededHash {
        uint64_t k0 = 0, k1 = 0;
        size_t operator()(std::string_view s) const;
    };
    using Order = std::list<Entry>;
    using Index = std::unordered_map<std::string_view, Order::iterator, SeededHash>;

    void evict_to(size_t budget);

    mutable std::mutex mutex_;
    Order order_;  // most recently used first
    Index index_;      // texts shaped with the guessed direction
    Index rtl_index_;  // texts shaped right to left
    size_t bytes_ = 0;
    size_t max_bytes_;
};

}  // namespace vellox::text
