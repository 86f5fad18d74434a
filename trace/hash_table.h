// The string hash table under every factory and type registry of the library.
//
// Keys are not copied: the record an entry points to owns its name text. Iteration goes
// bucket by bucket, each chain from its head; records are destroyed in that order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace trace_internal {

class StringHashTable {
public:
    // A capacity of 0 asks for 10 buckets; the library uses 20 everywhere.
    explicit StringHashTable(std::size_t capacity);
    ~StringHashTable();
    StringHashTable(const StringHashTable&) = delete;
    StringHashTable& operator=(const StringHashTable&) = delete;

    // h = h * 31 + byte (bytes taken as signed), wrapping at 32 bits.
    static std::uint32_t Hash(const char* key);

    // The value stored under `key`, or nullptr.
    void* Lookup(const char* key) const;
    // Adds `key` when absent (keeping an existing entry), then stores `value`.
    void Set(const char* key, void* value);

    std::size_t size() const { return count_; }
    std::size_t capacity() const { return buckets_.size(); }

    template <class Visit>
    void ForEach(Visit visit) const
    {
        for (Entry* head : buckets_)
            for (Entry* entry = head; entry != nullptr; entry = entry->next) visit(entry->key, entry->value);
    }

private:
    struct Entry {
        const char* key;
        void* value;
        std::uint32_t hash;
        Entry* next;
        Entry* previous;
    };

    Entry* Find(const char* key, std::uint32_t hash) const;
    Entry* Add(const char* key);
    void Grow();

    std::vector<Entry*> buckets_;
    std::size_t count_ = 0;
};

} // namespace trace_internal
