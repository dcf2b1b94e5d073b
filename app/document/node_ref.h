// SPDX-License-Identifier: GPL-3.0-or-later
// Counted handles to the tree's mappings and sequences (MapRef, ListRef).
//
// The count lives in the node itself: a node is one allocation, and a handle
// is one pointer, which lets a Value hold it in its 16 bytes. Counting is
// atomic, so handles to one node may be copied and dropped on several
// threads at once (the background freeing, the JSON writer's pieces); the
// node itself is no safer to change from two threads than before.
//
// A node type T has a member `std::atomic<std::uint32_t> refs_` that starts
// at 1 for the handle its maker adopts, and NodeRef<T> as a friend.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace vestrel {

template <class T>
class NodeRef {
public:
    NodeRef() noexcept = default;
    NodeRef(std::nullptr_t) noexcept {}
    NodeRef(const NodeRef& o) noexcept : p_(o.p_) {
        if (p_) p_->refs_.fetch_add(1, std::memory_order_relaxed);
    }
    NodeRef(NodeRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    NodeRef& operator=(const NodeRef& o) noexcept {
        NodeRef(o).swap(*this);
        return *this;
    }
    NodeRef& operator=(NodeRef&& o) noexcept {
        NodeRef(std::move(o)).swap(*this);
        return *this;
    }
    ~NodeRef() { drop(); }

    // Takes over the count a freshly made node starts with.
    static NodeRef adopt(T* fresh) noexcept {
        NodeRef r;
        r.p_ = fresh;
        return r;
    }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    // How many handles hold the node (0 for an empty handle). Exact only
    // while no other thread copies or drops one.
    long use_count() const noexcept { return p_ ? static_cast<long>(p_->refs_.load(std::memory_order_acquire)) : 0; }
    void reset() noexcept {
        drop();
        p_ = nullptr;
    }
    void swap(NodeRef& o) noexcept { std::swap(p_, o.p_); }

    friend bool operator==(const NodeRef& a, const NodeRef& b) noexcept { return a.p_ == b.p_; }
    friend bool operator==(const NodeRef& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

private:
    void drop() noexcept {
        if (p_ && p_->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete p_;
    }
    T* p_ = nullptr;
};

}  // namespace vestrel
