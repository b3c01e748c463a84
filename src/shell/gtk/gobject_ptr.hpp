#pragma once
// Ownership of GLib things: a reference to a GObject, a GError, a g_malloc'ed string.

#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

namespace harlox::shell::gtk {

// Holds one reference to a GObject; copies take another.
template <class T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    // Takes over a reference the caller owns (a "transfer full" return value).
    static GObjectPtr adopt(T* p) { return GObjectPtr(p); }
    // Takes a reference of its own.
    static GObjectPtr ref(T* p) {
        if (p) g_object_ref(p);
        return GObjectPtr(p);
    }
    GObjectPtr(const GObjectPtr& o) : p_(o.p_) {
        if (p_) g_object_ref(p_);
    }
    GObjectPtr(GObjectPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~GObjectPtr() {
        if (p_) g_object_unref(p_);
    }
    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    explicit GObjectPtr(T* p) : p_(p) {}
    T* p_ = nullptr;
};

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
// An owned GError; pass `out(err)` where GLib wants a GError**.
class GErrorPtr {
public:
    GError** out() { return &raw_; }
    ~GErrorPtr() {
        if (raw_) g_error_free(raw_);
    }
    explicit operator bool() const { return raw_ != nullptr; }
    std::string message() const { return raw_ && raw_->message ? raw_->message : "unknown error"; }
    GError* get() const { return raw_; }

private:
    GError* raw_ = nullptr;
};

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

}  // namespace harlox::shell::gtk
