// Large buffers that start zeroed: anonymous mappings give zero pages on
// first touch, so a fresh buffer costs nothing until it is used, however
// often such buffers are made and released.
#pragma once

#include <cstddef>

// A zeroed buffer of `size` bytes, or null when the system refuses one.
void* orb_map_zeroed(size_t size);
// Releases a buffer of orb_map_zeroed (null: nothing).
void orb_unmap(void* p, size_t size);

// Asks for huge pages over the 2 MiB-aligned part of [p, p + size), before
// the buffer is first touched: a large buffer that is filled whole right
// away (a ROM image, the NAND, main RAM) then faults once per 2 MiB rather
// than once per 4 KiB page. Only a hint; where the system has no such
// pages nothing changes.
void orb_advise_huge(void* p, size_t size);

// Makes a buffer of orb_map_zeroed zero again at the same address without
// writing it: its pages go back to the system and return as zero pages
// when next touched.
void orb_rezero(void* p, size_t size);

// Ends the process: the system refused a buffer of `bytes`.
[[noreturn]] void orb_zeroed_array_refused(size_t bytes);

// An array of a plain type whose zero value is all-zero bytes, in a buffer
// of orb_map_zeroed: a large array of which little is used (a directory
// indexed by address) costs only the pages used, both when it is made and
// each time it is zeroed again. Its address stays until its size changes.
// A buffer the system refuses ends the process.
template <typename T>
class orb_zeroed_array {
public:
    orb_zeroed_array() = default;
    orb_zeroed_array(const orb_zeroed_array&) = delete;
    orb_zeroed_array& operator=(const orb_zeroed_array&) = delete;
    ~orb_zeroed_array() { orb_unmap(data_, size_ * sizeof(T)); }

    // `n` zeros: in place when the size is already `n`.
    void assign_zeros(size_t n) {
        if (n == size_) {
            zero();
            return;
        }
        orb_unmap(data_, size_ * sizeof(T));
        data_ = nullptr;
        size_ = 0;
        if (n == 0) return;
        data_ = static_cast<T*>(orb_map_zeroed(n * sizeof(T)));
        if (!data_) orb_zeroed_array_refused(n * sizeof(T));
        size_ = n;
    }
    void zero() { orb_rezero(data_, size_ * sizeof(T)); }

    T* data() { return data_; }
    const T* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

private:
    T* data_ = nullptr;
    size_t size_ = 0;
};
