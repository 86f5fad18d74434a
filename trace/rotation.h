// Size rotation of a log file into numbered backups.
#pragma once

#include <cstdint>
#include <string>

namespace trace_internal {

// Name of backup `index` of `path`: everything from the last "." of the file name
// replaced by index + ".bak" (x.log -> x1.bak); path + ".back" when the file name has
// no ".", so such a file keeps a single backup.
std::string BackupName(const std::string& path, unsigned index);

// Shifts the backups of `path` up by one (keeping at most `maxBackups`, and stopping
// at a gap in the numbering) and moves `path` to backup 1.
void RotateLogFile(const std::string& path, std::uint32_t maxBackups);

} // namespace trace_internal
