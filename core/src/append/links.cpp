// Links of an appended file: each must still lead to the page it led to in its own file.
//
// Only the base's named destinations reach the merged catalog: the other files' catalogs are
// left behind, and their names may be the base's names too. A link of an appended file that
// kept its name would then jump into the base, or nowhere. So before its pages move, each such
// link is given the explicit destination that the name stands for in its own file (a page and
// a view, whose page reference the move rewrites like any other). Renaming the destinations
// apart was rejected: it would mean merging name trees, and the names were never visible.
//
// A name that its own file does not define led nowhere there; its link keeps leading nowhere
// (the destination is removed) rather than to whatever the base calls by that name. The same
// holds for a destination whose page is missing, which would leave a reference to nothing in
// the merged file. A destination that gives its page by number counts from the file's own
// first page; it is given a reference to that page, since the number would count from the
// base's first page once merged, and one past the file's last page leads nowhere.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "append/steps.h"

namespace vellox::append {
namespace {

// A name tree deeper than this is hostile: real ones are two or three levels deep.
constexpr size_t max_name_tree_depth = 64;

// The destinations a document names, in both forms a catalog holds them: the /Dests
// dictionary (keyed by names) and the /Dests name tree under /Names (keyed by strings).
class NamedDestinations {
public:
    explicit NamedDestinations(QPDF& document) {
        QPDFObjectHandle root = document.getRoot();
        dictionary_ = root.getKey("/Dests");
        QPDFObjectHandle names = root.getKey("/Names");
        if (names.isDictionary()) read_tree(names.getKey("/Dests"));
    }

    // The explicit destination (an array) that `name`, a name or a string, stands for; null when
    // the document does not define it. Readers look a name up in both places, so this does too.
    QPDFObjectHandle resolve(QPDFObjectHandle name) {
        QPDFObjectHandle value;
        if (name.isName()) {
            value = from_dictionary(name.getName());
            if (!value.isInitialized()) value = from_tree(name.getName().substr(1));
        } else if (name.isString()) {
            value = from_tree(name.getUTF8Value());
            if (!value.isInitialized()) value = from_dictionary("/" + name.getUTF8Value());
        }
        if (value.isInitialized() && value.isDictionary()) value = value.getKey("/D");
        if (value.isInitialized() && value.isArray()) return value;
        return QPDFObjectHandle::newNull();
    }

private:
    QPDFObjectHandle from_dictionary(const std::string& key) {
        if (!dictionary_.isDictionary() || !dictionary_.hasKey(key)) return {};
        return dictionary_.getKey(key);
    }

    QPDFObjectHandle from_tree(const std::string& key) const {
        const auto it = tree_.find(key);
        return it == tree_.end() ? QPDFObjectHandle() : it->second;
    }

    // Every entry of the tree, the first of equal keys winning, without recursion: each node is
    // read once (a loop ends there) and no deeper than max_name_tree_depth, so the cost is
    // linear in the file. Binary search by the /Limits was rejected: readers fall back to a
    // full search when a tree is not sorted, and so must this.
    void read_tree(QPDFObjectHandle top) {
        std::set<QPDFObjGen> visited;
        std::vector<std::pair<QPDFObjectHandle, size_t>> stack{{top, 1}};
        while (!stack.empty()) {
            auto [node, depth] = std::move(stack.back());
            stack.pop_back();
            if (!node.isDictionary() || depth > max_name_tree_depth) continue;
            if (node.isIndirect() && !visited.insert(node.getObjGen()).second) continue;
            QPDFObjectHandle entries = node.getKey("/Names");
            const int count = entries.isArray() ? entries.getArrayNItems() : 0;
            for (int i = 0; i + 1 < count; i += 2) {
                QPDFObjectHandle key = entries.getArrayItem(i);
                if (key.isString()) tree_.emplace(key.getUTF8Value(), entries.getArrayItem(i + 1));
            }
            QPDFObjectHandle kids = node.getKey("/Kids");
            const int kid_count = kids.isArray() ? kids.getArrayNItems() : 0;
            for (int i = kid_count - 1; i >= 0; --i) stack.emplace_back(kids.getArrayItem(i), depth + 1);
        }
    }

    QPDFObjectHandle dictionary_;
    std::map<std::string, QPDFObjectHandle> tree_;
};

bool is_named(QPDFObjectHandle destination) {
    return destination.isName() || destination.isString();
}

// Explicit destinations as they must read once the file's pages follow another file's.
class OwnPages {
public:
    OwnPages(QPDF& document, const std::vector<QPDFObjGen>& pages)
        : document_(document), order_(pages), members_(pages.begin(), pages.end()) {}

    // `destination` with its page made a reference to one of this file's pages, or null when it
    // names none. A page given by number (0 for the first of this file's pages) would count
    // from the merged file's first page, which is the base's, so it becomes a reference. A
    // reference to an object that is none of the pages (a page object that is missing or
    // outside the page tree) would be left dangling in the merged file.
    QPDFObjectHandle resolve(QPDFObjectHandle destination) const {
        if (!destination.isArray() || destination.getArrayNItems() == 0) return QPDFObjectHandle::newNull();
        QPDFObjectHandle page = destination.getArrayItem(0);
        if (page.isIndirect()) {
            return members_.count(page.getObjGen()) ? destination : QPDFObjectHandle::newNull();
        }
        if (!page.isInteger()) return QPDFObjectHandle::newNull();
        const long long index = page.getIntValue();
        if (index < 0 || static_cast<unsigned long long>(index) >= order_.size()) {
            return QPDFObjectHandle::newNull();
        }
        std::vector<QPDFObjectHandle> items = destination.getArrayAsVector();
        items[0] = document_.getObject(order_[static_cast<size_t>(index)]);
        return QPDFObjectHandle::newArray(items);
    }

private:
    QPDF& document_;
    const std::vector<QPDFObjGen>& order_;
    std::set<QPDFObjGen> members_;
};

// The explicit destination, on one of this file's pages, that `destination` (explicit or named)
// leads to, or null when it leads to none; nothing for a value that is neither form, which no
// reader follows and which is left as it is.
std::optional<QPDFObjectHandle> own_destination(QPDFObjectHandle destination, NamedDestinations& names,
                                                const OwnPages& pages) {
    if (is_named(destination)) return pages.resolve(names.resolve(destination));
    if (destination.isArray()) return pages.resolve(destination);
    return std::nullopt;
}

// A link annotation jumps through its /Dest, or through a GoTo action's /D. A destination that
// leads to none of the file's pages is removed, so the link leads nowhere, as it did there.
void point_at_own_pages(QPDFObjectHandle annotation, NamedDestinations& names, const OwnPages& pages) {
    if (std::optional<QPDFObjectHandle> target = own_destination(annotation.getKey("/Dest"), names, pages)) {
        if (target->isArray()) {
            annotation.replaceKey("/Dest", *target);
        } else {
            annotation.removeKey("/Dest");
        }
    }
    QPDFObjectHandle action = annotation.getKey("/A");
    if (!action.isDictionary() || !action.getKey("/S").isNameAndEquals("/GoTo")) return;
    if (std::optional<QPDFObjectHandle> target = own_destination(action.getKey("/D"), names, pages)) {
        if (target->isArray()) {
            action.replaceKey("/D", *target);
        } else {
            annotation.removeKey("/A");
        }
    }
}

}  // namespace

void point_links_at_own_pages(QPDF& document, const std::vector<QPDFObjGen>& pages) {
    NamedDestinations names(document);
    OwnPages own(document, pages);
    for (const QPDFObjGen& id : pages) {
        QPDFObjectHandle annotations = document.getObject(id).getKey("/Annots");
        if (!annotations.isArray()) continue;
        const int count = annotations.getArrayNItems();
        for (int i = 0; i < count; ++i) {
            QPDFObjectHandle annotation = annotations.getArrayItem(i);
            if (annotation.isDictionary()) point_at_own_pages(annotation, names, own);
        }
    }
}

}  // namespace vellox::append
