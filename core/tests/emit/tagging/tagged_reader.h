#pragma once
// Reads a written file back through qpdf's JSON (an independent parser) and checks what
// tagged output promises: every painting operator of a page is either tagged content or an
// artifact, the page's marked-content numbers run 0, 1, 2, ... in painting order, and the
// parent tree and the structure elements map each of them to exactly one element and back;
// every link annotation is held (OBJR) by exactly the Link element its /StructParent names,
// describes itself with /Contents, and its page orders tabs by the structure (/Tabs /S).

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "../pdf_tools.h"

namespace vellox::test {

using nlohmann::json;

inline std::string base64_decode(std::string_view in) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : in) {
        const int v = value(c);
        if (v < 0) continue;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

// "12 0 R" -> 12; anything else -> 0.
inline int ref_number(const json& v) {
    if (!v.is_string()) return 0;
    const std::string s = v.get<std::string>();
    if (s.size() < 5 || s.compare(s.size() - 4, 4, " 0 R") != 0) return 0;
    return std::stoi(s.substr(0, s.size() - 4));
}

struct QpdfDoc {
    json objects;  // "obj:N 0 R" -> {"value": ...} or {"stream": {"dict", "data"}}
    json trailer;

    // Null when qpdf is missing or fails; the caller skips or fails.
    static std::optional<QpdfDoc> read(std::string_view pdf) {
        const ToolRun run = run_tool("qpdf", "--json=2 --json-key=qpdf --json-stream-data=inline", pdf);
        if (run.status != 0) {
            ADD_FAILURE() << "qpdf --json failed: " << run.output.substr(0, 500);
            return std::nullopt;
        }
        const json all = json::parse(run.output, nullptr, false);
        if (all.is_discarded()) {
            ADD_FAILURE() << "qpdf printed no JSON";
            return std::nullopt;
        }
        QpdfDoc doc;
        doc.objects = all["qpdf"][1];
        doc.trailer = doc.objects["trailer"]["value"];
        return doc;
    }
    // The dictionary or value of object n (a stream's dictionary).
    json get(int n) const {
        const std::string key = "obj:" + std::to_string(n) + " 0 R";
        if (!objects.contains(key)) return json();
        const json& o = objects[key];
        if (o.contains("stream")) return o["stream"]["dict"];
        return o["value"];
    }
    json deref(const json& v) const { return ref_number(v) ? get(ref_number(v)) : v; }
    std::string stream_data(int n) const {
        const std::string key = "obj:" + std::to_string(n) + " 0 R";
        if (!objects.contains(key) || !objects[key].contains("stream")) return {};
        return base64_decode(objects[key]["stream"]["data"].get<std::string>());
    }
    json catalog() const { return trailer.contains("/Root") ? deref(trailer["/Root"]) : json(); }
    std::vector<int> page_objects() const {
        std::vector<int> pages;
        json tree = deref(catalog()["/Pages"]);
        for (const json& kid : tree["/Kids"]) pages.push_back(ref_number(kid));
        return pages;
    }
};

// What one content stream's marked content says.
struct PageMarks {
    std::vector<int> mcids;  // in painting order
    int artifacts = 0;       // /Artifact BMC sections
    std::vector<std::string> problems;
};

// Painting operators (text, images, fills) must stand inside exactly one marked section;
// sections never nest. A /Span that only gives a replacement text (/ActualText, no MCID) may
// stand inside a section: it is no section of its own.
inline PageMarks scan_content(std::string_view content) {
    PageMarks marks;
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < content.size()) {
        const char c = content[i];
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            ++i;
        } else if (content.compare(i, 2, "<<") == 0 || content.compare(i, 2, ">>") == 0) {
            tokens.emplace_back(content.substr(i, 2));
            i += 2;
        } else if (c == '<') {
            const size_t e = content.find('>', i);
            tokens.emplace_back(content.substr(i, e - i + 1));
            i = e + 1;
        } else {
            size_t e = i + 1;
            while (e < content.size() &&
                   std::string_view(" \n\r\t</[]").find(content[e]) == std::string_view::npos)
                ++e;
            tokens.emplace_back(content.substr(i, e - i));
            i = e;
        }
    }
    int depth = 0;
    int pending_mcid = -1;         // none; an optional here sets off a false uninitialised warning
    std::vector<bool> open_spans;  // per open BDC/BMC: whether it is a replacement-text span
    const auto is_replacement_span = [&tokens](size_t t, bool has_mcid) {
        size_t open = t;
        while (open > 0 && tokens[open] != "<<") --open;
        if (open == 0 || tokens[open - 1] != "/Span" || has_mcid) return false;
        for (size_t k = open; k < t; ++k)
            if (tokens[k] == "/ActualText") return true;
        return false;
    };
    for (size_t t = 0; t < tokens.size(); ++t) {
        const std::string& tok = tokens[t];
        if (tok == "/MCID" && t + 1 < tokens.size()) pending_mcid = std::stoi(tokens[t + 1]);
        if (tok == "BDC" && is_replacement_span(t, pending_mcid >= 0)) {
            if (depth < 1) marks.problems.push_back("replacement text outside marked content");
            open_spans.push_back(true);
            continue;
        }
        if (tok == "EMC" && !open_spans.empty() && open_spans.back()) {
            open_spans.pop_back();
            continue;
        }
        if (tok == "BDC" || tok == "BMC") open_spans.push_back(false);
        if (tok == "EMC" && !open_spans.empty()) open_spans.pop_back();
        if (tok == "BDC") {
            if (pending_mcid < 0) marks.problems.push_back("BDC without an MCID");
            marks.mcids.push_back(pending_mcid);
            pending_mcid = -1;
            if (t < 5 || tokens[t - 5] != "/P") marks.problems.push_back("BDC tag is not /P");
            if (++depth > 1) marks.problems.push_back("nested marked content");
        } else if (tok == "BMC") {
            if (tokens[t - 1] != "/Artifact") marks.problems.push_back("BMC that is not an artifact");
            ++marks.artifacts;
            if (++depth > 1) marks.problems.push_back("nested marked content");
        } else if (tok == "EMC") {
            if (--depth < 0) marks.problems.push_back("EMC without an opener");
        } else if (tok == "Tj" || tok == "Do" || tok == "f") {
            if (depth != 1) marks.problems.push_back(tok + " outside marked content");
        }
    }
    if (depth != 0) marks.problems.push_back("marked content left open");
    for (size_t k = 0; k < marks.mcids.size(); ++k) {
        if (marks.mcids[k] != static_cast<int>(k)) marks.problems.push_back("MCIDs out of painting order");
    }
    return marks;
}

struct TaggedReport {
    std::vector<PageMarks> pages;
    std::vector<std::string> kinds;   // /S of every structure element below Document, tree order
    std::vector<int> heading_levels;  // 1..6 in tree order
    int figures_without_alt = 0;      // no /Alt, or an empty one
    int links = 0;                    // link annotations, each found under its Link element
    int links_without_content = 0;    // Link elements holding nothing but their annotation
    int notes = 0;                    // Note elements, each with an /ID of its own in the ID tree
    // Places where reading the structure tree depth first meets a page's MCIDs out of painting
    // order, so that words would be read in another order than they stand.
    int reading_order_breaks = 0;
    std::vector<std::string> problems;
};

// What the element walk finds besides marked content.
struct WalkState {
    std::map<std::pair<size_t, int>, std::vector<int>> owners;  // (page, MCID) -> elements
    std::map<int, std::vector<int>> object_owners;              // annotation -> elements holding it
    std::map<size_t, int> last_mcid;                            // page -> last MCID met in tree order
    std::map<std::string, std::vector<int>> ids;                // /ID (as qpdf prints it) -> elements
};

inline void walk_elements(const QpdfDoc& doc, int number, int parent, const std::map<int, size_t>& page_index,
                          WalkState& state, TaggedReport& r, int depth) {
    auto& owners = state.owners;
    json e = doc.get(number);  // not const: a missing key reads as null
    if (depth > 600) {
        r.problems.push_back("structure too deep");
        return;
    }
    if (ref_number(e["/P"]) != parent)
        r.problems.push_back("element " + std::to_string(number) + " /P is wrong");
    const std::string s = e["/S"].is_string() ? e["/S"].get<std::string>() : "";
    if (s != "/Document") {
        r.kinds.push_back(s.substr(1));
        if (s.size() == 3 && s[1] == 'H' && s[2] >= '1' && s[2] <= '6')
            r.heading_levels.push_back(s[2] - '0');
        if (s == "/Figure" && (!e["/Alt"].is_string() || e["/Alt"] == "u:")) ++r.figures_without_alt;
        if (s == "/TH" && (!e["/A"].is_array() || e["/A"].empty() || e["/A"][0]["/Scope"] != "/Column"))
            r.problems.push_back("TH without column scope");
    }
    if (e["/ID"].is_string()) state.ids[e["/ID"].get<std::string>()].push_back(number);
    if (s == "/Note") {
        // Notes are told apart by their identifiers (ISO 14289-1 7.9).
        if (e["/ID"].is_string() && e["/ID"] != "u:") {
            ++r.notes;
        } else {
            r.problems.push_back("Note " + std::to_string(number) + " has no /ID");
        }
    }
    const json kids = e["/K"].is_array() ? e["/K"] : json::array({e["/K"]});
    if (s == "/Link" && std::none_of(kids.begin(), kids.end(), [](const json& k) {
            return k.is_number_integer() || ref_number(k) != 0;
        }))
        ++r.links_without_content;
    for (const json& kid : kids) {
        if (kid.is_number_integer()) {
            const auto pg = page_index.find(ref_number(e["/Pg"]));
            if (pg == page_index.end()) {
                r.problems.push_back("element " + std::to_string(number) + " owns content but names no page");
                continue;
            }
            owners[{pg->second, kid.get<int>()}].push_back(number);
            const auto last = state.last_mcid.find(pg->second);
            if (last != state.last_mcid.end() && last->second > kid.get<int>()) ++r.reading_order_breaks;
            state.last_mcid[pg->second] = kid.get<int>();
        } else if (ref_number(kid)) {
            // A child element stands among its parent's content where its words are read;
            // `reading_order_breaks` counts where it does not.
            walk_elements(doc, ref_number(kid), number, page_index, state, r, depth + 1);
        } else if (kid.is_object()) {
            json objr = kid;
            if (objr["/Type"] != "/OBJR" || !ref_number(objr["/Obj"])) {
                r.problems.push_back("element " + std::to_string(number) +
                                     " holds a dictionary that is no OBJR");
                continue;
            }
            state.object_owners[ref_number(objr["/Obj"])].push_back(number);
            if (s != "/Link") r.problems.push_back("an object reference outside a Link element");
        }
    }
}

// Checks the whole tagged file; every failed promise lands in `problems`.
inline TaggedReport check_tagged(const QpdfDoc& doc) {
    TaggedReport r;
    json catalog = doc.catalog();  // not const: a missing key reads as null
    if (catalog["/MarkInfo"]["/Marked"] != true) r.problems.push_back("no /MarkInfo << /Marked true >>");
    if (!catalog.contains("/Lang")) r.problems.push_back("no /Lang");
    if (catalog["/ViewerPreferences"]["/DisplayDocTitle"] != true)
        r.problems.push_back("title not displayed");
    const std::vector<int> pages = doc.page_objects();
    std::map<int, size_t> page_index;
    for (size_t i = 0; i < pages.size(); ++i) {
        page_index[pages[i]] = i;
        json page = doc.get(pages[i]);
        if (page["/StructParents"] != static_cast<int>(i))
            r.problems.push_back("page /StructParents is wrong");
        r.pages.push_back(scan_content(doc.stream_data(ref_number(page["/Contents"]))));
        for (const std::string& p : r.pages.back().problems)
            r.problems.push_back("page " + std::to_string(i + 1) + ": " + p);
    }
    const int root_number = ref_number(catalog["/StructTreeRoot"]);
    json root = doc.get(root_number);
    const int document = ref_number(root["/K"]);
    if (doc.get(document)["/S"] != "/Document")
        r.problems.push_back("root's child is not the Document element");
    WalkState state;
    walk_elements(doc, document, root_number, page_index, state, r, 0);
    const auto& owners = state.owners;

    json nums = root["/ParentTree"]["/Nums"];
    std::map<int64_t, json> entries;
    for (size_t k = 0; k + 1 < nums.size(); k += 2) entries[nums[k].get<int64_t>()] = nums[k + 1];
    // Every link annotation: /StructParent names a Link element that holds the annotation.
    size_t annotations = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
        json page = doc.get(pages[i]);
        if (!page["/Annots"].is_array() || page["/Annots"].empty()) continue;
        if (page["/Tabs"] != "/S") r.problems.push_back("page " + std::to_string(i + 1) + " has no /Tabs /S");
        for (const json& a : page["/Annots"]) {
            ++annotations;
            const int number = ref_number(a);
            json annot = doc.get(number);
            const std::string where = "annotation " + std::to_string(number);
            if (!annot["/Contents"].is_string() || annot["/Contents"] == "u:")
                r.problems.push_back(where + " has no /Contents");
            if (!annot["/StructParent"].is_number_integer()) {
                r.problems.push_back(where + " has no /StructParent");
                continue;
            }
            const auto entry = entries.find(annot["/StructParent"].get<int64_t>());
            const auto holders = state.object_owners.find(number);
            if (entry == entries.end()) {
                r.problems.push_back(where + ": its /StructParent is not in the parent tree");
            } else if (holders == state.object_owners.end() || holders->second.size() != 1 ||
                       holders->second[0] != ref_number(entry->second)) {
                r.problems.push_back(where + " is not held by exactly its parent-tree element");
            } else if (doc.get(holders->second[0])["/S"] != "/Link") {
                r.problems.push_back(where + " is held by an element that is no Link");
            } else {
                ++r.links;
            }
        }
    }
    if (nums.size() != 2 * (pages.size() + annotations))
        r.problems.push_back("parent tree does not list every page and annotation");
    for (size_t k = 0; k + 1 < nums.size(); k += 2) {
        const size_t p = nums[k].get<size_t>();
        json arr = doc.deref(nums[k + 1]);
        if (p >= r.pages.size()) continue;
        const std::vector<int>& mcids = r.pages[p].mcids;
        if (arr.size() != mcids.size()) {
            r.problems.push_back("page " + std::to_string(p + 1) + ": parent tree has " +
                                 std::to_string(arr.size()) + " entries for " + std::to_string(mcids.size()) +
                                 " MCIDs");
        }
        for (size_t m = 0; m < arr.size(); ++m) {
            const auto it = owners.find({p, static_cast<int>(m)});
            if (it == owners.end()) {
                r.problems.push_back("page " + std::to_string(p + 1) + " MCID " + std::to_string(m) +
                                     " has no element");
            } else if (it->second.size() != 1 || it->second[0] != ref_number(arr[m])) {
                r.problems.push_back("page " + std::to_string(p + 1) + " MCID " + std::to_string(m) +
                                     " is not owned by exactly its parent-tree element");
            }
        }
    }
    for (const auto& [key, elems] : owners) {
        if (key.first >= r.pages.size() || key.second < 0 ||
            static_cast<size_t>(key.second) >= r.pages[key.first].mcids.size()) {
            r.problems.push_back("an element owns an MCID its page does not paint");
        }
    }
    // Every /ID names one element, which the ID tree finds under it, and the tree names no other.
    json id_names = root["/IDTree"]["/Names"];
    std::map<std::string, int> id_tree;
    for (size_t k = 0; k + 1 < id_names.size(); k += 2) {
        if (!id_names[k].is_string() ||
            !id_tree.emplace(id_names[k].get<std::string>(), ref_number(id_names[k + 1])).second)
            r.problems.push_back("the ID tree lists a key twice or one that is no string");
    }
    for (const auto& [id, elems] : state.ids) {
        const auto found = id_tree.find(id);
        if (elems.size() != 1) r.problems.push_back("/ID " + id + " is not unique");
        if (found == id_tree.end() || found->second != elems[0])
            r.problems.push_back("/ID " + id + " is not found through the ID tree");
    }
    if (id_tree.size() != state.ids.size())
        r.problems.push_back("the ID tree lists identifiers no element has");
    if (root["/ParentTreeNextKey"] != static_cast<int>(pages.size() + annotations))
        r.problems.push_back("/ParentTreeNextKey is not the page count plus the annotation count");
    return r;
}

inline std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

}  // namespace vellox::test
