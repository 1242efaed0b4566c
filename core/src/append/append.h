#pragma once
// Joins PDF files into one: the pages of a base file followed by the pages of every other file,
// in the order given. The merged file keeps every page with its content, resources, annotations
// and inherited attributes, the base's named destinations (so the base's own links still
// resolve) and the base trailer's other entries (such as /Info); it loses what else hung off the
// old catalogs and page trees (outlines, the other files' named destinations, structure trees,
// metadata streams, output intents, viewer preferences). Links of the other files that jump to
// their own named destinations, or give their page by number, are turned into explicit
// destinations on their own pages, so none of them lands in another file; one that leads to
// none of its file's pages leads nowhere.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vellox::append {

struct AppendError {
    enum Kind : uint8_t { NoPages = 0, Malformed = 1 };
    Kind kind = NoPages;
    // Malformed only: the PDF reader's description of what it could not read, led by the name
    // of the input ("base" or "others[i]", counted from 0).
    std::string reader_message;

    // "no pages to append: inputs contain no pages" or "malformed PDF input: <reader_message>".
    std::string display() const;
    bool operator==(const AppendError&) const = default;
};

// The merged PDF bytes or the reason there are none.
class [[nodiscard]] AppendResult {
public:
    AppendResult(std::vector<uint8_t> pdf) : state_(std::in_place_index<0>, std::move(pdf)) {}
    AppendResult(AppendError error) : state_(std::in_place_index<1>, std::move(error)) {}

    explicit operator bool() const { return state_.index() == 0; }
    const std::vector<uint8_t>& value() const& { return std::get<0>(state_); }
    std::vector<uint8_t>&& value() && { return std::get<0>(std::move(state_)); }
    const AppendError& error() const& { return std::get<1>(state_); }

private:
    std::variant<std::vector<uint8_t>, AppendError> state_;
};

// Returns `base` followed by the pages of each of `others`, in order, as a new PDF file whose
// header carries the greatest version of the inputs. The inputs are only read and must stay
// alive for the call. An input that cannot be read (garbage, cut short beyond repair, a page
// whose page object or content cannot be read or whose content does not decode, or protected by
// a non-empty user password) fails the call with Malformed and no later input is read; when no
// input has a page the call fails with NoPages. A file encrypted with an empty user password
// opens as readers open it; when that file is the base, the merged file keeps its encryption
// (the appended pages are encrypted with it). Never throws.
AppendResult append_pdfs(std::span<const uint8_t> base, std::span<const std::span<const uint8_t>> others);

}  // namespace vellox::append
