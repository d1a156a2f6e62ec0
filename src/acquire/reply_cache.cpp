/*
 * Keeps offer replies in TB_REPLY_CACHE, each with the second it was fetched, the service host and
 * a digest of the user code. keptReply hands a reply back only when host, digest and age all fit,
 * while dropReply goes by offer alone and purgeOldReplies by age alone. The look-up and the purge
 * take their age limit from the same helper, so at one moment the purge deletes no row that the
 * look-up would still accept.
 */
#include "acquire/reply_cache.h"

#include "base/md5.h"

namespace quorlin {

namespace {

// Fractions of a second are dropped here, so two moments within one second compare as equal in the
// queries below.
std::int64_t seconds(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

// Replies fetched at or before this moment are too old.
std::int64_t oldest(std::chrono::system_clock::time_point now) {
    return seconds(now - kReplyKeptFor);
}

// Never empty, so that a reply kept before replies carried their source (the column's default)
// matches no connection.
std::string userDigest(const ServiceConnection& app) {
    return sha256Hex(app.userCode);
}

} // namespace

void keepReply(const Database& db, const ServiceConnection& app, const std::string& offerId,
               const std::string& reply, std::chrono::system_clock::time_point fetchedAt) {
    // One statement, without the upsert clause the bundled SQLite may lack.
    Statement st = db.prepare("insert or replace into TB_REPLY_CACHE(offer_id,reply,fetched_at,service_host,"
                              "user_digest) select ?,?,?,?,? where not exists (select 1 from TB_REPLY_CACHE "
                              "where offer_id=? and fetched_at>?)");
    // Only a strictly later row blocks the insert: a reply of the same second still goes in, and
    // an older one adds nothing.
    const std::int64_t at = seconds(fetchedAt);
    st.bind(1, offerId).bind(2, reply).bind(3, at).bind(4, app.serviceHost).bind(5, userDigest(app));
    st.bind(6, offerId).bind(7, at);
    st.run();
}

std::optional<std::string> keptReply(const Database& db, const ServiceConnection& app,
                                     const std::string& offerId, std::chrono::system_clock::time_point now,
                                     std::optional<std::chrono::system_clock::time_point> fetchedSince) {
    Statement st = db.prepare("select reply from TB_REPLY_CACHE where offer_id=? and service_host=? and "
                              "user_digest=? and fetched_at>? and fetched_at<=? and fetched_at>=?");
    // With now at 10000 s the lower bound is 6400, so a row of 6401 is served and one of 6400 is
    // not. Without fetchedSince the last condition repeats that bound and excludes nothing more.
    st.bind(1, offerId)
        .bind(2, app.serviceHost)
        .bind(3, userDigest(app))
        .bind(4, oldest(now))
        .bind(5, seconds(now))
        .bind(6, fetchedSince ? seconds(*fetchedSince) : oldest(now));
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
    Statement st = db.prepare("delete from TB_REPLY_CACHE where fetched_at<=?");
    st.bind(1, oldest(now));
    st.run();
}

} // namespace quorlin
