// Least-recently-used cache under one mutex. The index keys are views of the strings held
// in the list nodes, which never move, so each text is stored once. The hash is SipHash-1-3
// with a per-cache random key: the texts come from callers' documents and must not be able
// to force every entry into one bucket.

#include "text/shape_cache.h"

#include <chrono>
#include <cstring>

#if defined(__APPLE__)
#include <stdlib.h>
#else
#include <sys/random.h>
#endif

namespace vellox::text {
namespace {

// Bookkeeping a cache entry costs beyond its text and glyphs: list node, index node, bucket.
constexpr size_t entry_overhead_bytes = 128;

uint64_t rotl(uint64_t x, int b) {
    return (x << b) | (x >> (64 - b));
}

struct SipState {
    uint64_t v0, v1, v2, v3;
    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
};

uint64_t siphash13(uint64_t k0, uint64_t k1, std::string_view s) {
    SipState st{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
                k1 ^ 0x7465646279746573ull};
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t n = s.size();
    size_t whole = n & ~size_t{7};
    for (size_t i = 0; i < whole; i += 8) {
        uint64_t m = 0;
        for (int j = 7; j >= 0; --j) m = (m << 8) | p[i + j];
        st.v3 ^= m;
        st.round();
        st.v0 ^= m;
    }
    uint64_t last = static_cast<uint64_t>(n) << 56;
    for (size_t j = 0; j < n - whole; ++j) last |= static_cast<uint64_t>(p[whole + j]) << (8 * j);
    st.v3 ^= last;
    st.round();
    st.v0 ^= last;
    st.v2 ^= 0xff;
    st.round();
    st.round();
    st.round();
    return st.v0 ^ st.v1 ^ st.v2 ^ st.v3;
}

// Straight from the system: std::random_device would tie the glibc addon to the newest C
// library (its arc4random). Should the system refuse, a clock-derived key still spreads
// ordinary texts; only the guarantee against crafted collisions is weaker.
uint64_t random_key() {
    uint64_t key = 0;
#if defined(__APPLE__)
    arc4random_buf(&key, sizeof key);
#else
    if (getrandom(&key, sizeof key, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof key)) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        std::memcpy(&key, &now, sizeof key);
        key ^= reinterpret_cast<uintptr_t>(&key);
    }
#endif
    return key;
}

size_t cost_of(std::string_view text, size_t glyph_count) {
    return entry_overhead_bytes + text.size() + glyph_count * sizeof(ShapedGlyph);
}

}  // namespace

size_t ShapeCache::SeededHash::operator()(std::string_view s) const {
    return static_cast<size_t>(siphash13(k0, k1, s));
}

ShapeCache::ShapeCache(size_t max_bytes) : hash_{random_key(), random_key()}, max_bytes_(max_bytes) {}

std::optional<std::vector<ShapedGlyph>> ShapeCache::find(const Key& key) {
    std::lock_guard lock(mutex_);
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->glyphs;
}

void ShapeCache::insert(const Key& key, const std::vector<ShapedGlyph>& glyphs) {
    size_t cost = cost_of(key.text, glyphs.size());
    // One text bigger than a slice of the budget would flush everything else for a result
    // that is unlikely to repeat; it is simply not kept.
    if (cost > max_bytes_ / 8) return;
    std::lock_guard lock(mutex_);
    if (auto it = index_.find(key); it != index_.end()) {
        auto stale = it->second;
        index_.erase(it);
        bytes_ -= stale->cost;
        order_.erase(stale);
    }
    evict_to(max_bytes_ - cost);
    order_.push_front(Entry{std::string(key.text), glyphs, cost, key.hash, key.rtl});
    index_.emplace(Key{order_.front().text, key.hash, key.rtl}, order_.begin());
    bytes_ += cost;
}

void ShapeCache::evict_to(size_t budget) {
    while (bytes_ > budget && !order_.empty()) {
        Entry& oldest = order_.back();
        index_.erase(Key{oldest.text, oldest.hash, oldest.rtl});
        bytes_ -= oldest.cost;
        order_.pop_back();
    }
}

size_t ShapeCache::size() const {
    std::lock_guard lock(mutex_);
    return order_.size();
}

size_t ShapeCache::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

}  // namespace vellox::text
