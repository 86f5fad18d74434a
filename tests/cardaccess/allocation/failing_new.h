// A switch over the program's own operator new: once armed, the next allocations through
// new throw std::bad_alloc, as they would on a machine out of memory.
#pragma once

namespace failing_new {

// Refuses the next `count` allocations.
void Arm(unsigned count);
void Disarm();
// Allocations refused since the last Arm.
unsigned Refused();

// Armed for the lifetime of the object.
class Armed {
public:
    explicit Armed(unsigned count) { Arm(count); }
    ~Armed() { Disarm(); }
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;
};

} // namespace failing_new
