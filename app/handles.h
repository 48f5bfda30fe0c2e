// Owns system handles for exactly one scope or object.
#pragma once

#include <windows.h>

#include <utility>

namespace olvarin {

// A move-only owner of a handle of type T, closed by Close::operator() unless it is Close::invalid().
template <typename T, typename Close>
class Unique {
public:
    Unique() = default;
    explicit Unique(T h) : h_(h) {}
    ~Unique() { reset(); }
    Unique(const Unique&) = delete;
    Unique& operator=(const Unique&) = delete;
    Unique(Unique&& o) noexcept : h_(std::exchange(o.h_, Close::invalid())) {}
    Unique& operator=(Unique&& o) noexcept {
        if (this != &o) {
            reset();
            h_ = std::exchange(o.h_, Close::invalid());
        }
        return *this;
    }

    T get() const { return h_; }
    explicit operator bool() const { return h_ != Close::invalid(); }
    T release() { return std::exchange(h_, Close::invalid()); }
    void reset(T h = Close::invalid()) {
        if (h_ != Close::invalid()) Close{}(h_);
        h_ = h;
    }
    // For APIs that return the handle through an out pointer; the old handle is closed first.
    T* put() {
        reset();
        return &h_;
    }

private:
    T h_ = Close::invalid();
};

struct CloseKernelHandle {
    static HANDLE invalid() { return nullptr; }
    void operator()(HANDLE h) const { CloseHandle(h); }
};
// CreateFileW reports failure as INVALID_HANDLE_VALUE rather than null.
struct CloseFileHandle {
    static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
    void operator()(HANDLE h) const { CloseHandle(h); }
};
struct CloseRegKey {
    static HKEY invalid() { return nullptr; }
    void operator()(HKEY h) const { RegCloseKey(h); }
};

using UniqueHandle = Unique<HANDLE, CloseKernelHandle>;
using UniqueFile = Unique<HANDLE, CloseFileHandle>;
using UniqueKey = Unique<HKEY, CloseRegKey>;

// Releases a COM interface pointer when the scope ends.
template <typename I>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ComPtr& operator=(ComPtr&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    I* get() const { return p_; }
    I* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void reset() {
        if (p_) p_->Release();
        p_ = nullptr;
    }
    I** put() {
        reset();
        return &p_;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }

private:
    I* p_ = nullptr;
};

// COM initialised on this thread for a scope (CoInitializeEx with the given flags), undone at its
// end when it succeeded. A thread that already belongs to another apartment keeps it.
struct ComApartment {
    HRESULT hr;
    explicit ComApartment(DWORD flags) : hr(CoInitializeEx(nullptr, flags)) {}
    ~ComApartment() {
        if (SUCCEEDED(hr)) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
};

}  // namespace olvarin
