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

    // A text's key, hashed once: a miss followed by its insertion then hashes the text once,
    // not once per table operation. `rtl` names the other keyspace: the same text shaped right
    // to left is another entry.
    struct Key {
        std::string_view text;
        size_t hash = 0;
        bool rtl = false;
        bool operator==(const Key& other) const { return rtl == other.rtl && text == other.text; }
    };
    Key key(std::string_view text, bool rtl = false) const {
        // The direction is folded into the hash so both keyspaces share one table.
        return Key{text, hash_(text) ^ (rtl ? 0x9e3779b97f4a7c15ull : 0), rtl};
    }

    std::optional<std::vector<ShapedGlyph>> find(const Key& key);
    std::optional<std::vector<ShapedGlyph>> find(std::string_view text, bool rtl = false) {
        return find(key(text, rtl));
    }
    // Stores a copy; an existing entry for the same text and direction is replaced.
    void insert(const Key& key, const std::vector<ShapedGlyph>& glyphs);
    void insert(std::string_view text, const std::vector<ShapedGlyph>& glyphs, bool rtl = false) {
        insert(key(text, rtl), glyphs);
    }

    size_t size() const;
    size_t bytes() const;

private:
    struct Entry {
        std::string text;
        std::vector<ShapedGlyph> glyphs;
        size_t cost = 0;
        size_t hash = 0;  // of `text` and direction, kept so eviction need not hash it again
        bool rtl = false;
    };
    struct SeededHash {
        uint64_t k0 = 0, k1 = 0;
        size_t operator()(std::string_view s) const;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const { return key.hash; }
    };
    using Order = std::list<Entry>;

    void evict_to(size_t budget);

    mutable std::mutex mutex_;
    Order order_;  // most recently used first
    SeededHash hash_;
    std::unordered_map<Key, Order::iterator, KeyHash> index_;
    size_t bytes_ = 0;
    size_t max_bytes_;
};

}  // namespace vellox::text
