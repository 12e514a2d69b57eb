#pragma once

#include <cstddef>
#include <cstdint>

// The base of every engine object whose reference leaves the engine as an
// opaque handle (databases, cursors, BLOB buffers, statements, server
// sessions). Each live object is registered under a 32-bit id that is never
// reused while the process runs; a handle that arrives from outside (for
// example over the network) is looked up by its id, so a stale or made-up
// handle is recognised without touching freed memory.
class TSafeObject {
public:
    TSafeObject();
    virtual ~TSafeObject();
    TSafeObject(const TSafeObject&) = delete;
    TSafeObject& operator=(const TSafeObject&) = delete;

    // The id under which this object is registered (never 0).
    uint32_t Handle() const { return handle_; }

    // True when the reference is a live registered object.
    static bool IsValid(const TSafeObject* reference);
    // The live object of an id, or nullptr for 0, stale and unknown ids.
    static TSafeObject* FromHandle(uint32_t handle);
    // The same, of the given class (nullptr for an object of another class).
    template <typename T>
    static T* FromHandleAs(uint32_t handle) {
        return dynamic_cast<T*>(FromHandle(handle));
    }
    // How many objects are alive (what a leak check compares).
    static size_t LiveCount();

private:
    uint32_t handle_;
};
