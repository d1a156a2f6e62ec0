#include "app/version_marker.h"

// Nothing refers to the marker, so it is kept by hand: `used` keeps the compiler from dropping it,
// and the Quorlin2 target lists this file itself so the linker never leaves the object out.
#if defined(__GNUC__)
[[gnu::used]]
#endif
static const char* const kEmbeddedVersionMarker = kQuorlinVersionMarker;
