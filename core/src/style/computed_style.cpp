/*
 * Builds and reads immutable computed styles: a name-sorted list of property entries plus a
 * bitmask of which inherited properties came from the parent, held behind a shared pointer so
 * copies share one block. An empty entry list gives the default style with no data, and every
 * accessor treats that as empty. Lookups binary-search the sorted entries, and equality compares
 * the shared block first, then the contents.
 */
#include <algorithm>

#include "error/check.h"
#include "style/style.h"

namespace vellox::style {
namespace {

// A plain substring test, so "2em", "1rem" and "50%" all count as relative.
bool value_is_relative(std::string_view value) {
    return value.find('%') != std::string_view::npos || value.find("em") != std::string_view::npos;
}

bool name_less(const ComputedStyle::Entry& e, std::string_view name) {
    return e.first < name;
}

// Lets entries() return a reference even for a style with no data.
const std::vector<ComputedStyle::Entry>& no_entries() {
    static const std::vector<ComputedStyle::Entry> empty;
    return empty;
}

}  // namespace

struct ComputedStyleAccess {
    // The relative-unit flag is computed once here, so has_no_relative_units never rescans the
    // entries.
    static ComputedStyle make(std::vector<ComputedStyle::Entry> entries, uint32_t inherited) {
        if (entries.empty()) return ComputedStyle{};
        auto data = std::make_shared<ComputedStyle::Data>();
        data->no_relative_units = std::none_of(entries.begin(), entries.end(),
                                               [](const auto& e) { return value_is_relative(e.second); });
        data->entries = std::move(entries);
        data->inherited = inherited;
        return ComputedStyle{std::shared_ptr<const ComputedStyle::Data>(std::move(data))};
    }
};

ComputedStyle make_computed_style(std::vector<ComputedStyle::Entry> sorted_entries, uint32_t inherited) {
    return ComputedStyleAccess::make(std::move(sorted_entries), inherited);
}

// Bit i stands for inherited_properties[i], so the list must fit in a uint32_t.
static_assert(std::size(inherited_properties) <= 32, "one bit per inherited property");

// Names not in the list give 0. For example, the property at index 3 gets bit 8.
uint32_t inherited_property_bit(std::string_view name) {
    for (size_t i = 0; i < std::size(inherited_properties); ++i)
        if (inherited_properties[i] == name) return uint32_t{1} << i;
    return 0;
}

// A later duplicate name overwrites an earlier one, and the map's order makes the entries sorted
// and unique. The inherited mask is 0.
ComputedStyle::ComputedStyle(std::initializer_list<Entry> entries) {
    std::map<std::string, std::string, std::less<>> props;
    for (const Entry& e : entries) props[e.first] = e.second;
    *this = ComputedStyle(props);
}

ComputedStyle::ComputedStyle(const std::map<std::string, std::string, std::less<>>& props) {
    *this = ComputedStyleAccess::make(std::vector<Entry>(props.begin(), props.end()), 0);
}

// A strict less-than check rejects duplicates as well as misordering. Any inherited bit without a
// matching entry fails the second check.
ComputedStyle ComputedStyle::from_sorted(std::vector<Entry> entries, uint32_t inherited) {
    for (size_t i = 1; i < entries.size(); ++i) {
        VELLOX_CHECK(entries[i - 1].first < entries[i].first, "computed style entries are sorted and unique");
    }
    uint32_t present = 0;
    for (const Entry& e : entries) present |= inherited_property_bit(e.first);
    VELLOX_CHECK((inherited & ~present) == 0, "inherited bits name present inherited properties");
    return ComputedStyleAccess::make(std::move(entries), inherited);
}

const std::string* ComputedStyle::get(std::string_view name) const {
    if (!data_) return nullptr;
    const auto& entries = data_->entries;
    // Correct only because every constructor keeps the entries sorted by name.
    auto it = std::lower_bound(entries.begin(), entries.end(), name, name_less);
    if (it == entries.end() || it->first != name) return nullptr;
    return &it->second;
}

bool ComputedStyle::is_inherited(std::string_view name) const {
    const uint32_t bit = inherited_property_bit(name);
    return bit != 0 && (inherited_mask() & bit) != 0;
}

uint32_t ComputedStyle::inherited_mask() const {
    return data_ ? data_->inherited : 0;
}

size_t ComputedStyle::size() const {
    return data_ ? data_->entries.size() : 0;
}
const std::vector<ComputedStyle::Entry>& ComputedStyle::entries() const {
    return data_ ? data_->entries : no_entries();
}
ComputedStyle::const_iterator ComputedStyle::begin() const {
    return entries().begin();
}
ComputedStyle::const_iterator ComputedStyle::end() const {
    return entries().end();
}

bool ComputedStyle::has_no_relative_units() const {
    return !data_ || data_->no_relative_units;
}

// Two default styles both hold null data and so compare equal.
bool ComputedStyle::operator==(const ComputedStyle& other) const {
    return data_ == other.data_ ||
           (entries() == other.entries() && inherited_mask() == other.inherited_mask());
}

const std::string* StyledElement::attr(std::string_view name) const {
    for (const Attr& a : attrs) {
        if (a.name == name) return &a.value;
    }
    return nullptr;
}

}  // namespace vellox::style
