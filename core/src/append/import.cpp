// Moving pages from one document into another.
//
// Every object the pages reach is given a new object in the base document, found breadth-first
// with an explicit queue, then copied with its references rewritten to the new objects. Pages
// that link to each other keep their links, whatever their order. The reader's own object
// copier was rejected: it recurses once per indirect object along a chain of references, so a
// long chain in a hostile file would exhaust the stack, and it drops links to pages it has not
// copied yet. Recursion here follows only direct objects, whose nesting the reader's parser
// already bounds. Stream data is not copied: a provider reads it, still encoded, from the
// foreign document while the base is written.

#include <deque>
#include <map>
#include <memory>
#include <qpdf/Pipeline.hh>
#include <set>

#include "append/steps.h"

namespace vellox::append {
namespace {

class ForeignStreamData : public QPDFObjectHandle::StreamDataProvider {
public:
    ForeignStreamData() : StreamDataProvider(true) {}

    void add(QPDFObjGen local, QPDFObjectHandle foreign) { sources_.emplace(local, std::move(foreign)); }

    bool provideStreamData(QPDFObjGen const& og, Pipeline* pipeline, bool suppress_warnings,
                           bool will_retry) override {
        auto it = sources_.find(og);
        if (it == sources_.end()) return false;
        return it->second.pipeStreamData(pipeline, nullptr, 0, qpdf_dl_none, suppress_warnings, will_retry);
    }

private:
    std::map<QPDFObjGen, QPDFObjectHandle> sources_;
};

class Importer {
public:
    Importer(QPDF& base, QPDF& foreign) : base_(base), foreign_(foreign) {}

    std::vector<QPDFObjGen> run(const std::vector<QPDFObjGen>& pages) {
        for (const QPDFObjGen& id : pages) page_ids_.insert(id);
        for (const QPDFObjGen& id : pages) reserve(foreign_.getObject(id));
        while (!pending_.empty()) {
            QPDFObjectHandle object = pending_.front();
            pending_.pop_front();
            order_.push_back(object);
            reserve_references(object);
        }
        auto streams = std::make_shared<ForeignStreamData>();
        for (QPDFObjectHandle& object : order_) copy_object(object, streams);

        std::vector<QPDFObjGen> result;
        result.reserve(pages.size());
        for (const QPDFObjGen& id : pages) result.push_back(local_.at(id).getObjGen());
        return result;
    }

private:
    bool skips_key(QPDFObjectHandle owner, const std::string& key) const {
        return key == "/Parent" && owner.isIndirect() && page_ids_.count(owner.getObjGen());
    }

    void reserve(QPDFObjectHandle foreign) {
        QPDFObjGen id = foreign.getObjGen();
        if (local_.count(id)) return;
        local_.emplace(id, foreign.isStream() ? base_.newStream() : QPDFObjectHandle::newReserved(&base_));
        pending_.push_back(std::move(foreign));
    }

    // Finds the indirect objects that `object` refers to, walking its direct parts with a stack.
    void reserve_references(QPDFObjectHandle object) {
        std::vector<QPDFObjectHandle> stack;
        auto visit_dict = [&](QPDFObjectHandle dict, QPDFObjectHandle owner) {
            for (const std::string& key : dict.getKeys()) {
                if (!skips_key(owner, key)) stack.push_back(dict.getKey(key));
            }
        };
        if (object.isStream()) {
            visit_dict(object.getDict(), object);
        } else if (object.isDictionary()) {
            visit_dict(object, object);
        } else if (object.isArray()) {
            for (QPDFObjectHandle& item : object.getArrayAsVector()) stack.push_back(item);
        }
        while (!stack.empty()) {
            QPDFObjectHandle value = std::move(stack.back());
            stack.pop_back();
            if (value.isIndirect()) {
                reserve(value);
            } else if (value.isDictionary()) {
                visit_dict(value, value);
            } else if (value.isArray()) {
                for (QPDFObjectHandle& item : value.getArrayAsVector()) stack.push_back(item);
            }
        }
    }

    // A copy of a direct value with every reference pointing at the new objects.
    QPDFObjectHandle rewrite(QPDFObjectHandle value) {
        if (value.isIndirect()) return local_.at(value.getObjGen());
        return rewrite_contents(value, value);
    }

    QPDFObjectHandle rewrite_contents(QPDFObjectHandle value, QPDFObjectHandle owner) {
        if (value.isArray()) {
            QPDFObjectHandle array = QPDFObjectHandle::newArray();
            for (QPDFObjectHandle& item : value.getArrayAsVector()) array.appendItem(rewrite(item));
            return array;
        }
        if (value.isDictionary()) {
            QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
            for (const std::string& key : value.getKeys()) {
                if (!skips_key(owner, key)) dict.replaceKey(key, rewrite(value.getKey(key)));
            }
            return dict;
        }
        return value.shallowCopy();
    }

    // Each new stream holds a share of `streams`, which keeps the provider alive until the write.
    void copy_object(QPDFObjectHandle& foreign, const std::shared_ptr<ForeignStreamData>& streams) {
        QPDFObjectHandle local = local_.at(foreign.getObjGen());
        if (!foreign.isStream()) {
            base_.replaceReserved(local, rewrite_contents(foreign, foreign));
            return;
        }
        QPDFObjectHandle dict = foreign.getDict();
        QPDFObjectHandle local_dict = local.getDict();
        QPDFObjectHandle filter = QPDFObjectHandle::newNull();
        QPDFObjectHandle decode_parms = QPDFObjectHandle::newNull();
        for (const std::string& key : dict.getKeys()) {
            if (key == "/Length") continue;  // the writer measures the data itself
            QPDFObjectHandle value = rewrite(dict.getKey(key));
            if (key == "/Filter") {
                filter = value;
            } else if (key == "/DecodeParms") {
                decode_parms = value;
            } else {
                local_dict.replaceKey(key, value);
            }
        }
        streams->add(local.getObjGen(), foreign);
        local.replaceStreamData(streams, filter, decode_parms);
    }

    QPDF& base_;
    QPDF& foreign_;
    std::set<QPDFObjGen> page_ids_;
    std::map<QPDFObjGen, QPDFObjectHandle> local_;
    std::deque<QPDFObjectHandle> pending_;
    std::vector<QPDFObjectHandle> order_;
};

}  // namespace

std::vector<QPDFObjGen> import_pages(QPDF& base, QPDF& foreign, const std::vector<QPDFObjGen>& pages) {
    return Importer(base, foreign).run(pages);
}

}  // namespace vellox::append
