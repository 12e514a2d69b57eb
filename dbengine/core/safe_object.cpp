/*
 * Keeps one process-wide registry of live objects, with a map from id to object and one from
 * object to id. Constructor and destructor change both maps under the same mutex, so they stay in
 * step. The mutex covers only the lookup itself: a pointer that FromHandle returns is not kept
 * alive by it.
 */
#include "dbengine/core/safe_object.h"

#include <mutex>
#include <unordered_map>

namespace {

struct TRegistry {
    std::mutex lock;
    std::unordered_map<uint32_t, TSafeObject*> byHandle;
    std::unordered_map<const TSafeObject*, uint32_t> byObject;
    uint32_t next = 0;
};

TRegistry& Registry() {
    static TRegistry* registry = new TRegistry();  // outlives every static handle object
    return *registry;
}

}  // namespace

TSafeObject::TSafeObject() {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    do {
        // After 4294967295 the unsigned counter becomes 0, which means "no object", so the loop
        // steps on to 1 or the next free id.
        ++r.next;  // wraps after 2^32 ids; ids still in use are skipped
    } while (r.next == 0 || r.byHandle.count(r.next));
    handle_ = r.next;
    r.byHandle[handle_] = this;
    r.byObject[this] = handle_;
}

TSafeObject::~TSafeObject() {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.byHandle.erase(handle_);
    r.byObject.erase(this);
}

bool TSafeObject::IsValid(const TSafeObject* reference) {
    if (!reference) return false;
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // Compares the address only and never follows it.
    return r.byObject.count(reference) != 0;
}

TSafeObject* TSafeObject::FromHandle(uint32_t handle) {
    if (handle == 0) return nullptr;
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.byHandle.find(handle);
    return it == r.byHandle.end() ? nullptr : it->second;
}

size_t TSafeObject::LiveCount() {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.byHandle.size();
}
