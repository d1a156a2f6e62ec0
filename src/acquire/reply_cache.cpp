/*
 * Keeps offer replies in one database table, one row per offer id, stamped with the fetch time in
 * whole seconds since the epoch. Reading and purging share one cut-off, 24 hours before the moment
 * the caller passes in.
 */
#include "acquire/reply_cache.h"

namespace quorlin {

namespace {

std::int64_t seconds(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

// Replies fetched at or before this moment are too old.
std::int64_t oldest(std::chrono::system_clock::time_point now) {
    // With now at 100000 s the cut-off is 13600: a reply fetched at 13600 is refused, one fetched
    // at 13601 is still used.
    return seconds(now - kReplyKeptFor);
}

} // namespace

void keepReply(const Database& db, const std::string& offerId, const std::string& reply,
               std::chrono::system_clock::time_point fetchedAt) {
    // Replacing relies on offer_id being unique in the table; without that a second row would be
    // added.
    Statement st =
        db.prepare("insert or replace into TB_REPLY_CACHE(offer_id,reply,fetched_at) values(?,?,?)");
    st.bind(1, offerId).bind(2, reply).bind(3, seconds(fetchedAt));
    st.run();
}

std::optional<std::string> keptReply(const Database& db, const std::string& offerId,
                                     std::chrono::system_clock::time_point now) {
    Statement st = db.prepare("select reply from TB_REPLY_CACHE where offer_id=? and fetched_at>?");
    st.bind(1, offerId).bind(2, oldest(now));
    if (!st.step()) {
        return std::nullopt;
    }
    return st.text(0);
}

void dropReply(const Database& db, const std::string& offerId) {
    Statement st = db.prepare("delete from TB_REPLY_CACHE where offer_id=?");
    st.bind(1, offerId);
    st.run();
}

void purgeOldReplies(const Database& db, std::chrono::system_clock::time_point now) {
    // The "<=" is the exact complement of the ">" in keptReply, so no row that can still be read
    // is deleted.
    Statement st = db.prepare("delete from TB_REPLY_CACHE where fetched_at<=?");
    st.bind(1, oldest(now));
    st.run();
}

} // namespace quorlin
