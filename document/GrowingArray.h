// A list of plain records for the lists that edits grow without bound: a
// std::vector's few operations over a block of platform/GrowingBlocks.h, so
// that growing a large one moves its pages instead of copying them.
//
// It may also begin as a view of records it does not own (Borrow): a
// document that no edit touches then allocates nothing for it. The records
// are copied into a block of its own when it first grows, and until then it
// has no room beyond them, so nothing can write to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/GrowingBlocks.h"

namespace velt {

template <class T>
class GrowingArray {
    static_assert(std::is_trivially_copyable_v<T>, "records are moved as bytes");

public:
    GrowingArray() = default;
    // A list that never grew calls nothing: a small load meets no code
    // outside its own pages (platform/LoadPath.h).
    ~GrowingArray() {
        if (m_owned != nullptr) platform::FreeGrown(m_owned, m_cap * sizeof(T), 0);
    }
    GrowingArray(GrowingArray &&other) noexcept { swap(other); }
    GrowingArray &operator=(GrowingArray &&other) noexcept {
        GrowingArray gone(std::move(other));
        swap(gone);
        return *this;
    }
    GrowingArray(const GrowingArray &) = delete;
    GrowingArray &operator=(const GrowingArray &) = delete;

    // Frees its block and shows the n records at p, which must outlive it.
    void Borrow(const T *p, std::size_t n) noexcept {
        GrowingArray gone(std::move(*this));
        m_view = p;
        m_size = n;
    }

    const T *data() const { return m_view; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // A borrowed list has no room beyond its records.
    std::size_t capacity() const { return m_owned != nullptr ? m_cap : m_size; }
    const T &operator[](std::size_t i) const { return m_view[i]; }
    // Writing needs a block of its own: a list that has grown.
    T &operator[](std::size_t i) { return m_owned[i]; }
    const T &back() const { return m_view[m_size - 1]; }
    // Over the list's own block only: empty while it is borrowed.
    T *begin() { return m_owned; }
    T *end() { return m_owned != nullptr ? m_owned + m_size : nullptr; }

    // Room for n records in all; throws std::bad_alloc and changes nothing
    // when there is no memory.
    void reserve(std::size_t n) {
        if (n <= capacity()) return;
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        const bool own = m_owned != nullptr;
        void *grown =
            platform::Regrow(m_owned, m_cap * sizeof(T), own ? m_size * sizeof(T) : 0, n * sizeof(T));
        if (!own && m_size != 0) std::memcpy(grown, m_view, m_size * sizeof(T));
        m_owned = static_cast<T *>(grown);
        m_view = m_owned;
        m_cap = n;
    }

    // Within the room reserve made.
    void push_back(const T &v) noexcept { m_owned[m_size++] = v; }
    void append(const T *p, std::size_t n) noexcept {
        if (n != 0) std::memcpy(m_owned + m_size, p, n * sizeof(T));
        m_size += n;
    }
    void pop_back() noexcept { --m_size; }
    void clear() noexcept { m_size = 0; }

    void swap(GrowingArray &other) noexcept {
        std::swap(m_view, other.m_view);
        std::swap(m_owned, other.m_owned);
        std::swap(m_size, other.m_size);
        std::swap(m_cap, other.m_cap);
    }

private:
    const T *m_view = nullptr;  // the records: m_owned, or borrowed ones
    T *m_owned = nullptr;       // its own block, of m_cap records
    std::size_t m_size = 0;
    std::size_t m_cap = 0;
};

}  // namespace velt
