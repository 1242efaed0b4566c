// Links of an appended file that jump to a named destination.
//
// Only the base's named destinations reach the merged catalog: the other files' catalogs are
// left behind, and their names may be the base's names too. A link of an appended file that
// kept its name would then jump into the base, or nowhere. So before its pages move, each such
// link is given the explicit destination that the name stands for in its own file (a page and
// a view, whose page reference the move rewrites like any other). Renaming the destinations
// apart was rejected: it would mean merging name trees, and the names were never visible.
//
// A name that its own file does not define led nowhere there; its link keeps leading nowhere
// (the destination is removed) rather than to whatever the base calls by that name.

#include <map>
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

// A link annotation jumps through its /Dest, or through a GoTo action's /D.
void make_explicit(QPDFObjectHandle annotation, NamedDestinations& names) {
    QPDFObjectHandle dest = annotation.getKey("/Dest");
    if (is_named(dest)) {
        QPDFObjectHandle target = names.resolve(dest);
        if (target.isArray()) {
            annotation.replaceKey("/Dest", target);
        } else {
            annotation.removeKey("/Dest");
        }
    }
    QPDFObjectHandle action = annotation.getKey("/A");
    if (!action.isDictionary() || !action.getKey("/S").isNameAndEquals("/GoTo")) return;
    dest = action.getKey("/D");
    if (!is_named(dest)) return;
    QPDFObjectHandle target = names.resolve(dest);
    if (target.isArray()) {
        action.replaceKey("/D", target);
    } else {
        annotation.removeKey("/A");
    }
}

}  // namespace

void make_named_links_explicit(QPDF& document, const std::vector<QPDFObjGen>& pages) {
    NamedDestinations names(document);
    for (const QPDFObjGen& id : pages) {
        QPDFObjectHandle annotations = document.getObject(id).getKey("/Annots");
        if (!annotations.isArray()) continue;
        const int count = annotations.getArrayNItems();
        for (int i = 0; i < count; ++i) {
            QPDFObjectHandle annotation = annotations.getArrayItem(i);
            if (annotation.isDictionary()) make_explicit(annotation, names);
        }
    }
}

}  // namespace vellox::append
