// The frame of the locking exports: the library's one mutex, held for the whole body
// (call-backs included); a call from a client call-back back into a locking export on
// the same thread answered at once instead of deadlocking; and no exception leaving
// the C interface (a failed lock or an allocation failure answers 1).
#pragma once

#include "cardservice/library/context/libkarvo_codes.h"

namespace karvo {

// True while the calling thread runs inside a locking export.
bool DansExport() noexcept;

// Runs `corps` under the library mutex. Answers 1 without running it for a call made
// from inside a locking export on the same thread, and 1 for any exception.
template <typename Corps>
LibKarvoErrorCode ExecuterVerrouille(Corps&& corps) noexcept;

// The mutex and the thread's mark, kept out of the header.
class Verrou {
public:
    Verrou();  // locks; throws std::system_error when the lock fails
    ~Verrou(); // unlocks
    Verrou(const Verrou&) = delete;
    Verrou& operator=(const Verrou&) = delete;
};

template <typename Corps>
LibKarvoErrorCode ExecuterVerrouille(Corps&& corps) noexcept
{
    if (DansExport()) return KARVO_ERR_INCONNUE;
    try {
        Verrou verrou;
        return corps();
    } catch (...) {
        return KARVO_ERR_INCONNUE;
    }
}

} // namespace karvo
