// A named factory: get-or-create of records by name over a string hash table.
#pragma once

#include <string>

#include "trace/hash_table.h"

namespace trace_internal {

// `Record` owns its name in a std::string member `name`, which keys the table.
template <class Record>
class NamedFactory {
public:
    using Create = Record* (*)(const char* name);
    using Destroy = void (*)(Record* record);

    NamedFactory(std::string name, Create create, Destroy destroy)
        : name_(std::move(name)), create_(create), destroy_(destroy), table_(20)
    {}
    // Destroys every record.
    ~NamedFactory()
    {
        table_.ForEach([this](const char*, void* value) { destroy_(static_cast<Record*>(value)); });
    }
    NamedFactory(const NamedFactory&) = delete;
    NamedFactory& operator=(const NamedFactory&) = delete;

    // The record of `name`, created when absent; nullptr for a null name.
    Record* Get(const char* name)
    {
        if (name == nullptr) return nullptr;
        if (void* known = table_.Lookup(name)) return static_cast<Record*>(known);
        Record* created = create_(name);
        if (created != nullptr) table_.Set(created->name.c_str(), created);
        return created;
    }

    Record* Find(const char* name) const { return static_cast<Record*>(table_.Lookup(name)); }

    template <class Visit>
    void ForEach(Visit visit) const
    {
        table_.ForEach([&visit](const char*, void* value) { visit(static_cast<Record*>(value)); });
    }

    const std::string& name() const { return name_; }

private:
    std::string name_;
    Create create_;
    Destroy destroy_;
    StringHashTable table_;
};

} // namespace trace_internal
