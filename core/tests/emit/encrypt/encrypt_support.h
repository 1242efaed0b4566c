#pragma once
// Random sources with known bytes for the encryption tests.

#include <cstdint>
#include <optional>
#include <span>

#include "emit/emit.h"

namespace vellox::test {

// Hands out first, first + 1, ... (mod 256) in draw order; fails once `fail_after` bytes are
// drawn.
class CountingRandom : public emit::RandomSource {
public:
    explicit CountingRandom(std::optional<size_t> fail_after = std::nullopt, uint8_t first = 0)
        : fail_after_(fail_after), first_(first) {}
    bool fill(std::span<uint8_t> out) override {
        if (fail_after_ && drawn_ + out.size() > *fail_after_) return false;
        for (uint8_t& b : out) b = static_cast<uint8_t>(first_ + drawn_++);
        return true;
    }
    size_t drawn() const { return drawn_; }

private:
    std::optional<size_t> fail_after_;
    uint8_t first_ = 0;
    size_t drawn_ = 0;
};

}  // namespace vellox::test
