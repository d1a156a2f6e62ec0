/*
 * Keeps one snapshot per offer in the database, flattened to text by snapshotText on writing and
 * rebuilt by readSnapshotText on reading.
 */
#include "convert/copied_offers.h"

namespace quorlin {

void rememberCopiedOffer(const Database& db, const std::string& offerId, const CopiedOffer& copied) {
    // The replacement relies on offer_id being unique in the table; otherwise a second write would
    // add another row.
    Statement st = db.prepare("insert or replace into TB_COPIED(offer_id,snapshot,copied_at) values(?,?,?)");
    st.bind(1, offerId).bind(2, snapshotText(copied.snapshot)).bind(3, copied.copiedAt).run();
}

std::optional<CopiedOffer> copiedOffer(const Database& db, const std::string& offerId) {
    Statement st = db.prepare("select snapshot,copied_at from TB_COPIED where offer_id=?");
    st.bind(1, offerId);
    if (!st.step()) {
        return std::nullopt;
    }
    CopiedOffer copied;
    if (!readSnapshotText(st.text(0), copied.snapshot)) {
        return std::nullopt;
    }
    copied.copiedAt = st.text(1);
    return copied;
}

} // namespace quorlin
