#pragma once

// Statements on TB_URL that adding offers and a download run make: the insertion of new rows,
// the run's order of checked rows, and the states and remarks a run stores. None opens a
// transaction of its own: a caller that writes other tables together with the row passes the same
// connection inside its transaction. Every value is a bound parameter.

#include "store/database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorlin {

// A new row of the partition, as an address line gives it.
struct NewItem {
    std::string offerNumber;
    std::string address;
    std::string title;
    std::string saleNum;
    std::string salePrice;
};

// Adds rows to the partition with two statements prepared once, so a long list of lines does not
// prepare them again for every line.
class ItemAdder {
  public:
    explicit ItemAdder(const Database& db);
    // Whether the partition already holds a row of the offer.
    bool holds(const std::string& offerNumber);
    void add(std::int64_t groupId, const NewItem& item);

  private:
    Statement m_exists;
    Statement m_insert;
};

// A row as a run takes it: texts trimmed.
struct RunItem {
    std::int64_t uniqid = 0;
    std::string detailUrl;
    std::string salePrice; // read by storedRunItems only
    bool checked = false;
    bool downloaded = false;
};

// Every row of the partition in table order, with its stored check mark.
std::vector<RunItem> storedRunItems(const Database& db);

// The first checked row of the partition in table order, and the next checked one after a row.
std::optional<RunItem> firstCheckedItem(const Database& db);
std::optional<RunItem> nextCheckedItemAfter(const Database& db, std::int64_t uniqid);

// The row's remark; state and mark stay.
void setItemRemark(const Database& db, std::int64_t uniqid, const std::string& remark);

// A row the run passed over: the remark, and the mark taken off.
void setItemSkipped(const Database& db, std::int64_t uniqid, const std::string& remark);

// A row whose package row is written: downloaded, the remark, and the mark taken off.
void setItemWritten(const Database& db, std::int64_t uniqid, const std::string& remark);

// The rows of the offers go back to not downloaded (their package rows were taken out), so that a
// next run writes them again; one transaction. Returns the rows changed.
std::vector<std::int64_t> setOffersNotDownloaded(const Database& db, const std::vector<std::string>& offers);

} // namespace quorlin
