#pragma once
// A hash index from names to positions in an array its owner keeps (the scope stack, a map's
// entries). Open addressing with linear probing over slots of a 32-bit hash and a position: a
// lookup reads one or two adjacent slots and compares a name only when its hash matches, and
// growing re-slots by the stored hashes without reading a single name. A node-based map touches
// a node and its key in scattered memory on every lookup, insert, rehash and free, which made a
// template with 100k top-level names cost several times more per name than one with 10k.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace vellox::jinja {

class NameIndex {
public:
    static constexpr uint32_t absent = UINT32_MAX;

    static uint32_t hash(std::string_view name) {
        return static_cast<uint32_t>(std::hash<std::string_view>{}(name));
    }

    // An index without slots: only assigning a sized one makes it usable.
    NameIndex() = default;
    // Room for `count` names without growing.
    explicit NameIndex(size_t count) { grow_to(capacity_for(count)); }

    // The slot that holds `name`, or the free slot where it would go (then `position(slot)` is
    // `absent`). `name_at(position)` gives the name stored at a position of the owner's array.
    template <class NameAt>
    size_t probe(std::string_view name, uint32_t hash, const NameAt& name_at) const {
        size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& s = slots_[i];
            if (s.position == absent || (s.hash == hash && name_at(s.position) == name)) return i;
        }
    }
    uint32_t position(size_t slot) const { return slots_[slot].position; }
    void set_position(size_t slot, uint32_t position) { slots_[slot].position = position; }

    // Fills the free slot `probe` found for a name of `hash`.
    void insert_at(size_t slot, uint32_t hash, uint32_t position) {
        if ((count_ + 1) * 2 > slots_.size()) {
            grow_to(slots_.size() * 2);
            slot = free_slot(hash);
        }
        slots_[slot] = Slot{hash, position};
        ++count_;
    }

    // Empties an occupied slot, moving later entries of its probe run back so every remaining
    // name stays reachable from its home slot.
    void erase_at(size_t slot) {
        size_t mask = slots_.size() - 1;
        for (size_t next = (slot + 1) & mask; slots_[next].position != absent; next = (next + 1) & mask) {
            size_t home = slots_[next].hash & mask;
            // The entry at `next` may fill the hole unless its home lies cyclically in (slot, next].
            bool stays = slot <= next ? (home > slot && home <= next) : (home > slot || home <= next);
            if (stays) continue;
            slots_[slot] = slots_[next];
            slot = next;
        }
        slots_[slot].position = absent;
        --count_;
    }

private:
    struct Slot {
        uint32_t hash = 0;
        uint32_t position = absent;
    };

    // At most half full: probe runs stay short.
    static size_t capacity_for(size_t count) {
        size_t capacity = 16;
        while (capacity < count * 2) capacity *= 2;
        return capacity;
    }

    size_t free_slot(uint32_t hash) const {
        size_t mask = slots_.size() - 1;
        size_t i = hash & mask;
        while (slots_[i].position != absent) i = (i + 1) & mask;
        return i;
    }

    void grow_to(size_t capacity) {
        std::vector<Slot> old(capacity);
        old.swap(slots_);
        for (const Slot& s : old)
            if (s.position != absent) slots_[free_slot(s.hash)] = s;
    }

    std::vector<Slot> slots_;
    size_t count_ = 0;
};

}  // namespace vellox::jinja
