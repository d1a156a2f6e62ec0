#pragma once

#include "quorlin_version.h"

// The program's version as a marker text in the executable: the update program finds it by
// scanning the file, without running the program, on every platform alike. The prefix must stay
// exactly as the update program searches for it.
inline constexpr char kQuorlinVersionMarker[] = "QUORLIN2-VERSION-MARKER:" QUORLIN2_VERSION;
