#pragma once

// Offer replies fetched but not yet written. Every offer request costs a unit of the user's quota,
// so a reply that arrived is kept (by offer number) until its row is written, and a run that
// ends early (cancelled, failed, killed) leaves it for the next run instead of asking again.
// A reply older than a day is not used: the offer may have changed since.

#include "store/database.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace quorlin {

inline constexpr std::chrono::hours kReplyKeptFor{24};

// Keeps the reply (a newer reply of the offer replaces an older one).
void keepReply(const Database& db, const std::string& offerId, const std::string& reply,
               std::chrono::system_clock::time_point fetchedAt);
// The kept reply of the offer when it is less than a day old.
std::optional<std::string> keptReply(const Database& db, const std::string& offerId,
                                     std::chrono::system_clock::time_point now);
// Runs in the transaction that marks the offer's row written (or skipped).
void dropReply(const Database& db, const std::string& offerId);
// Removes the replies a day old or older.
void purgeOldReplies(const Database& db, std::chrono::system_clock::time_point now);

} // namespace quorlin
