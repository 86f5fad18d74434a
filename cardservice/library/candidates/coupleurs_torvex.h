// The context's list of the reader-access manager's couplers, rebuilt from the
// manager's resource table whenever a selection starts with a reader name missing.
#pragma once

#include "cardservice/library/context/libkarvo_context.h"

// Rebuilds the context's coupler list. A terminal is a row whose alias is its own name;
// the other rows of that name give its aliases. Returns 0 (also when the manager gives
// no usable table: a version above 03, a failed call, no row), 2 for a null context, or
// 0x8FFF when the manager cannot be loaded.
LibKarvoErrorCode InitResourceTorvex(LibKarvoContext* contexte);

// Frees the context's coupler list.
void clearResourceTorvex(LibKarvoContext* contexte);
