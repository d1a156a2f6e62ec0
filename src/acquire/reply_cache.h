#pragma once

// Offer replies fetched but not yet used. Every offer request costs a unit of the user's quota,
// so a reply that arrived is kept (by offer number) until its row is written, and a run that
// ends early (cancelled, failed, killed) leaves it for the next run instead of asking again; a
// watch keeps its replies the same way, so that copying a changed offer right after it asks for
// nothing again. A reply is only as good as its source and its age: it is used only with the data
// service host and the user code that gave it (the code is kept as a digest, as it is a secret),
// for an hour at most, and a newer reply of the offer replaces it.

#include "catalog/service_settings.h"
#include "store/database.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace quorlin {

inline constexpr std::chrono::hours kReplyKeptFor{1};

// Keeps the reply the connection fetched; a reply of the offer fetched later stays instead.
void keepReply(const Database& db, const ServiceConnection& app, const std::string& offerId,
               const std::string& reply, std::chrono::system_clock::time_point fetchedAt);
// The kept reply of the offer when the same host and user code gave it less than an hour before
// `now` (and not after `now`: a clock set back says nothing of its age), and not before
// `fetchedSince` when that is given.
std::optional<std::string> keptReply(const Database& db, const ServiceConnection& app,
                                     const std::string& offerId, std::chrono::system_clock::time_point now,
                                     std::optional<std::chrono::system_clock::time_point> fetchedSince = {});
// Runs in the transaction that marks the offer's row written (or skipped).
void dropReply(const Database& db, const std::string& offerId);
// Removes the replies an hour old or older.
void purgeOldReplies(const Database& db, std::chrono::system_clock::time_point now);

} // namespace quorlin
