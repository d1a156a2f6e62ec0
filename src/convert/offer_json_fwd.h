#pragma once

// The offer reply's JSON type, declared only: headers that pass replies along include this, so
// the parser's large header stays in the files that read or write JSON (convert/json_text.h).

#include <nlohmann/json_fwd.hpp>

namespace quorlin {

using OfferJson = nlohmann::ordered_json;

} // namespace quorlin
