#include <algorithm>

#include "error/check.h"
#include "style/style.h"

namespace vellox::style {
namespace {

bool value_is_relative(std::string_view value) {
    return value.find('%') != std::string_view::npos || value.find("em") != std::string_view::npos;
}

bool name_less(const ComputedStyle::Entry& e, std::string_view name) {
    return e.first < name;
}

const std::vector<ComputedStyle::Entry>& no_entries() {
    static const std::vector<ComputedStyle::Entry> empty;
    return empty;
}

}  // namespace

struct ComputedStyleAccess {
    static ComputedStyle make(std::vector<ComputedStyle::Entry> entries) {
        if (entries.empty()) return ComputedStyle{};
        auto data = std::make_shared<ComputedStyle::Data>();
        data->no_relative_units = std::none_of(entries.begin(), entries.end(),
                                               [](const auto& e) { return value_is_relative(e.second); });
        data->entries = std::move(entries);
        return ComputedStyle{std::shared_ptr<const ComputedStyle::Data>(std::move(data))};
    }
};

ComputedStyle make_computed_style(std::vector<ComputedStyle::Entry> sorted_entries) {
    return ComputedStyleAccess::make(std::move(sorted_entries));
}

ComputedStyle::ComputedStyle(std::initializer_list<Entry> entries) {
    std::map<std::string, std::string, std::less<>> props;
    for (const Entry& e : entries) props[e.first] = e.second;
    *this = ComputedStyle(props);
}

ComputedStyle::ComputedStyle(const std::map<std::string, std::string, std::less<>>& props) {
    *this = ComputedStyleAccess::make(std::vector<Entry>(props.begin(), props.end()));
}

ComputedStyle ComputedStyle::from_sorted(std::vector<Entry> entries) {
    for (size_t i = 1; i < entries.size(); ++i) {
        VELLOX_CHECK(entries[i - 1].first < entries[i].first, "computed style entries are sorted and unique");
    }
    return ComputedStyleAccess::make(std::move(entries));
}

const std::string* ComputedStyle::get(std::string_view name) const {
    if (!data_) return nullptr;
    const auto& entries = data_->entries;
    auto it = std::lower_bound(entries.begin(), entries.end(), name, name_less);
    if (it == entries.end() || it->first != name) return nullptr;
    return &it->second;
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

bool ComputedStyle::operator==(const ComputedStyle& other) const {
    return data_ == other.data_ || entries() == other.entries();
}

const std::string* StyledElement::attr(std::string_view name) const {
    for (const Attr& a : attrs) {
        if (a.name == name) return &a.value;
    }
    return nullptr;
}

}  // namespace vellox::style
