// A table with one entry per registered reader (entry num_lect - 1). Every registration
// grows it to the new reader's number, the new entry taking its initial value; the
// library's end frees it. Its owner lists it among the per-reader table owners
// (core/reader_tables.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <new>
#include <vector>

template <typename T>
class TableParLecteur {
public:
    // The reader's entry, null for 0 and for a number beyond the table.
    T* Entree(uint16_t num_lect)
    {
        return num_lect == 0 || num_lect > entrees_.size() ? nullptr : &entrees_[num_lect - 1u];
    }
    size_t Taille() const { return entrees_.size(); }
    // The entries one after the other (null when there is none).
    T* Donnees() { return entrees_.data(); }

    // Grows to `n` entries, entry n - 1 set to its initial value (n 0: nothing). False
    // when an allocation fails; the entries already there stay.
    bool Grow(uint16_t n) noexcept
    {
        if (n == 0) return true;
        try {
            if (entrees_.size() < n) entrees_.resize(n);
            entrees_[n - 1u] = T{};
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    // Back to no entry, the memory released.
    void Free() noexcept { std::vector<T>().swap(entrees_); }

    typename std::vector<T>::iterator begin() { return entrees_.begin(); }
    typename std::vector<T>::iterator end() { return entrees_.end(); }

private:
    std::vector<T> entrees_;
};
