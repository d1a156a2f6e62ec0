#pragma once

// The TB_COPIED table: for each offer a package row was written from, the offer's snapshot at that
// time. Writing a row of the offer again replaces it.

#include "convert/offer_snapshot.h"
#include "store/database.h"

#include <optional>
#include <string>

namespace quorlin {

struct CopiedOffer {
    OfferSnapshot snapshot;
    std::string copiedAt; // "2024-05-01 10:00:00", local time
};

// Runs in the caller's transaction, where there is one (the one that marks the row downloaded).
void rememberCopiedOffer(const Database& db, const std::string& offerId, const CopiedOffer& copied);

// What the offer's last written row was made from; nothing when no row was written since the table
// came, or the stored text does not read.
std::optional<CopiedOffer> copiedOffer(const Database& db, const std::string& offerId);

} // namespace quorlin
