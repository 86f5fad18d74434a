/*
 * Keeps string keys in separate chains over a vector of bucket heads, each new entry placed at the
 * head of its chain. Each entry stores its full hash, so Grow can move entries to new buckets
 * without hashing the key again. Keys are borrowed pointers, and Set on a key that is already
 * present only replaces its value. Entries are never removed one by one; the destructor frees them
 * all.
 */
#include "trace/hash_table.h"

#include <cstring>

namespace trace_internal {

StringHashTable::StringHashTable(std::size_t capacity) : buckets_(capacity == 0 ? 10 : capacity, nullptr) {}

StringHashTable::~StringHashTable()
{
    for (Entry* head : buckets_) {
        while (head != nullptr) {
            Entry* next = head->next;
            delete head;
            head = next;
        }
    }
}

std::uint32_t StringHashTable::Hash(const char* key)
{
    std::uint32_t hash = 0;
    for (const char* p = key; *p != '\0'; ++p)
        hash = hash * 31u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*p)));
    return hash;
}

StringHashTable::Entry* StringHashTable::Find(const char* key, std::uint32_t hash) const
{
    for (Entry* entry = buckets_[hash % buckets_.size()]; entry != nullptr; entry = entry->next)
        if (std::strcmp(entry->key, key) == 0) return entry;
    return nullptr;
}

void* StringHashTable::Lookup(const char* key) const
{
    if (key == nullptr) return nullptr;
    const Entry* entry = Find(key, Hash(key));
    return entry != nullptr ? entry->value : nullptr;
}

void StringHashTable::Grow()
{
    std::vector<Entry*> old;
    old.swap(buckets_);
    buckets_.assign(old.size() * 4, nullptr);
    for (Entry* head : old) {
        while (head != nullptr) {
            Entry* next = head->next;
            // The stored hash picks the new bucket, and each moved entry is pushed onto the head
            // of that chain.
            Entry*& bucket = buckets_[head->hash % buckets_.size()];
            head->previous = nullptr;
            head->next = bucket;
            if (bucket != nullptr) bucket->previous = head;
            bucket = head;
            head = next;
        }
    }
}

StringHashTable::Entry* StringHashTable::Add(const char* key)
{
    const std::uint32_t hash = Hash(key);
    if (Entry* existing = Find(key, hash)) return existing;
    // Growth comes before the insert, once the count is more than twice the bucket count. With 20
    // buckets, adding the 42nd key grows the table to 80 buckets first.
    if (count_ > 2 * buckets_.size()) Grow();
    Entry*& bucket = buckets_[hash % buckets_.size()];
    Entry* entry = new Entry{key, nullptr, hash, bucket, nullptr};
    if (bucket != nullptr) bucket->previous = entry;
    bucket = entry;
    ++count_;
    return entry;
}

void StringHashTable::Set(const char* key, void* value)
{
    if (key == nullptr) return;
    Add(key)->value = value;
}

} // namespace trace_internal
