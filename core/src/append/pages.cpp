// Page listing, inherited attributes and the new page tree of a merged document.

#include <array>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "append/steps.h"

namespace vellox::append {
namespace {

// Real page trees are a few levels deep; a chain of nodes nested far deeper is damaged or
// hostile, and the file is refused rather than its chain walked.
constexpr size_t max_page_tree_depth = 1000;

// How far up the "Parent" chain an inherited attribute is looked for; ends loops in broken trees.
constexpr int max_inherit_steps = 64;

constexpr std::array<const char*, 4> inheritable_keys = {"/Resources", "/MediaBox", "/CropBox", "/Rotate"};

// The node the reader starts listing from: the catalog's "Pages", or the top of its "Parent"
// chain when the catalog points into the tree (the reader corrects that case the same way).
QPDFObjectHandle page_tree_top(QPDF& document) {
    QPDFObjectHandle node = document.getRoot().getKey("/Pages");
    std::set<QPDFObjGen> seen;
    while (node.isDictionary() && node.hasKey("/Parent")) {
        if (!seen.insert(node.getObjGen()).second) break;
        node = node.getKey("/Parent");
    }
    return node;
}

// A page tree node, as the reader tells nodes from pages: a dictionary with "Kids".
bool is_tree_node(QPDFObjectHandle object) {
    return object.isDictionary() && object.hasKey("/Kids");
}

// The leaves of the page tree in page order, found without recursion. Every node and every
// indirect "Kids" array is entered once: a kid that leads back to a node already entered (a
// loop, or a subtree that two parents share) adds no pages, so the walk ends and each page
// reachable from the top is listed where it is first reached. The reader's own listing gives
// up on the whole file at such a kid, where readers show the pages they can reach. Readers
// repeat a shared subtree; entering each node once instead keeps the walk linear in the file,
// where sharing at every level would multiply it. Throws when the nodes nest too deeply.
std::vector<QPDFObjectHandle> reachable_leaves(QPDF& document, QPDFObjectHandle top) {
    std::vector<QPDFObjectHandle> leaves;
    std::set<QPDFObjGen> entered;
    auto enter = [&entered](QPDFObjectHandle object) {
        return !object.isIndirect() || entered.insert(object.getObjGen()).second;
    };
    std::vector<std::pair<QPDFObjectHandle, size_t>> stack{{top, 1}};
    while (!stack.empty()) {
        auto [item, depth] = std::move(stack.back());
        stack.pop_back();
        if (!is_tree_node(item)) {
            leaves.push_back(std::move(item));
            continue;
        }
        if (depth > max_page_tree_depth) {
            throw std::runtime_error(document.getFilename() + ": page tree nested deeper than " +
                                     std::to_string(max_page_tree_depth) + " levels");
        }
        if (!enter(item)) continue;
        QPDFObjectHandle kids = item.getKey("/Kids");
        if (!kids.isArray() || !enter(kids)) continue;
        for (int i = kids.getArrayNItems() - 1; i >= 0; --i)
            stack.emplace_back(kids.getArrayItem(i), depth + 1);
    }
    return leaves;
}

// Hangs the reachable pages under one flat node in place of the file's page tree, so the
// reader lists exactly them (repairing what it repairs in a listing: direct page objects,
// pages listed twice) and never meets a loop or a deep nesting. The pages keep their
// "Parent", through which their inherited attributes are still found.
void flatten_page_tree(QPDF& document) {
    QPDFObjectHandle top = page_tree_top(document);
    if (!is_tree_node(top)) return;
    std::vector<QPDFObjectHandle> leaves = reachable_leaves(document, top);
    QPDFObjectHandle flat = QPDFObjectHandle::newDictionary();
    flat.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
    flat.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(leaves.size())));
    flat.replaceKey("/Kids", QPDFObjectHandle::newArray(leaves));
    document.getRoot().replaceKey("/Pages", document.makeIndirectObject(flat));
    document.updateAllPagesCache();
}

// The base's named destinations, in both forms a catalog may hold them: the /Dests dictionary
// and the /Dests name tree under /Names. Its own links jump through them; they name pages of
// the base, which all stay. Nothing else of /Names (scripts, embedded files) comes along.
void carry_destinations(QPDFObjectHandle old_catalog, QPDFObjectHandle catalog) {
    if (!old_catalog.isDictionary()) return;
    QPDFObjectHandle dests = old_catalog.getKey("/Dests");
    if (dests.isDictionary()) catalog.replaceKey("/Dests", dests);
    QPDFObjectHandle old_names = old_catalog.getKey("/Names");
    QPDFObjectHandle tree =
        old_names.isDictionary() ? old_names.getKey("/Dests") : QPDFObjectHandle::newNull();
    if (tree.isDictionary()) {
        QPDFObjectHandle names = QPDFObjectHandle::newDictionary();
        names.replaceKey("/Dests", tree);
        catalog.replaceKey("/Names", names);
    }
}

// The page's content streams in drawing order, or nothing when its content is not there to be
// drawn: one stream, or an array of streams. A page without "Contents" (or with a plain null
// there) is blank by design and has none. One whose content the reader could not read (an
// object it refused to parse, a reference to nothing) would come out blank with no word of why,
// so it counts as damaged. The reader's dictionary lookup hides entries whose value is null, so
// the entry is looked up in the raw map.
std::optional<std::vector<QPDFObjectHandle>> readable_content(QPDFObjectHandle page) {
    const std::map<std::string, QPDFObjectHandle>& entries = page.getDictAsMap();
    const auto entry = entries.find("/Contents");
    if (entry == entries.end()) return std::vector<QPDFObjectHandle>{};
    QPDFObjectHandle contents = entry->second;
    if (contents.isStream()) return std::vector<QPDFObjectHandle>{contents};
    if (contents.isNull() && !contents.isIndirect()) return std::vector<QPDFObjectHandle>{};
    if (!contents.isArray()) return std::nullopt;
    std::vector<QPDFObjectHandle> streams = contents.getArrayAsVector();
    for (QPDFObjectHandle& stream : streams) {
        if (!stream.isStream()) return std::nullopt;
    }
    return streams;
}

[[noreturn]] void throw_damaged_page(QPDF& document, size_t number, const std::string& what) {
    throw std::runtime_error(document.getFilename() + ": page " + std::to_string(number) +
                             " is damaged: its " + what);
}

}  // namespace

std::vector<QPDFObjGen> ordered_page_ids(QPDF& document) {
    flatten_page_tree(document);
    std::vector<QPDFObjGen> ids;
    // Pages may share content streams; each is decoded once.
    std::set<QPDFObjGen> decoded;
    for (QPDFObjectHandle page : document.getAllPages()) {
        // A page the reader could not recover would vanish from the merged file; the caller
        // must hear of it rather than receive a file that is quietly a page short.
        const size_t number = ids.size() + 1;
        if (!page.isDictionary()) throw_damaged_page(document, number, "page object cannot be read");
        const std::optional<std::vector<QPDFObjectHandle>> streams = readable_content(page);
        if (!streams) throw_damaged_page(document, number, "content cannot be read");
        for (QPDFObjectHandle stream : *streams) {
            if (!decoded.insert(stream.getObjGen()).second) continue;
            if (!content_decodes(document, stream))
                throw_damaged_page(document, number, "content cannot be decoded");
        }
        ids.push_back(page.getObjGen());
    }
    return ids;
}

void push_inherited_attributes(QPDF& document, const std::vector<QPDFObjGen>& pages) {
    for (const QPDFObjGen& id : pages) {
        QPDFObjectHandle page = document.getObject(id);
        if (!page.isDictionary()) continue;
        std::array<QPDFObjectHandle, inheritable_keys.size()> found;
        QPDFObjectHandle node = page;
        for (int step = 0; step <= max_inherit_steps && node.isDictionary(); ++step) {
            for (size_t k = 0; k < inheritable_keys.size(); ++k) {
                if (!found[k].isInitialized() && node.hasKey(inheritable_keys[k])) {
                    found[k] = node.getKey(inheritable_keys[k]);
                }
            }
            node = node.getKey("/Parent");
        }
        for (size_t k = 0; k < inheritable_keys.size(); ++k) {
            if (found[k].isInitialized() && !page.hasKey(inheritable_keys[k])) {
                page.replaceKey(inheritable_keys[k], found[k]);
            }
        }
    }
}

void rebuild_page_tree(QPDF& base, const std::vector<QPDFObjGen>& pages) {
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    for (const QPDFObjGen& id : pages) kids.appendItem(base.getObject(id));

    QPDFObjectHandle tree = QPDFObjectHandle::newDictionary();
    tree.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
    tree.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size())));
    tree.replaceKey("/Kids", kids);
    tree = base.makeIndirectObject(tree);
    for (const QPDFObjGen& id : pages) {
        QPDFObjectHandle page = base.getObject(id);
        if (page.isDictionary()) page.replaceKey("/Parent", tree);
    }

    QPDFObjectHandle catalog = QPDFObjectHandle::newDictionary();
    catalog.replaceKey("/Type", QPDFObjectHandle::newName("/Catalog"));
    catalog.replaceKey("/Pages", tree);
    carry_destinations(base.getRoot(), catalog);
    base.getTrailer().replaceKey("/Root", base.makeIndirectObject(catalog));
    // The reader caches the page list; the writer reads it, so it must see the new tree.
    base.updateAllPagesCache();
}

}  // namespace vellox::append
