#pragma once

// The user's table tb_mapping: a marketplace product category and gender mapped to the name of a
// Taobao category. Add and modify keep the concatenation of category and gender unique.

#include "store/database.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorlin {

struct MappingRow {
    std::int64_t Uniqid = 0;
    std::string FromValue01; // product category
    std::string FromValue02; // gender, may be empty
    std::string ToValue;     // Taobao category name
};

// Every row in database order, values as stored.
std::vector<MappingRow> listMappings(const Database& db);

// The text that tells how many mappings there are.
std::string mappingCountText(std::size_t count);

struct [[nodiscard]] MappingSaveResult {
    enum class Status { Saved, EmptyCategory, Duplicate };
    Status status = Status::Saved;
    std::string message; // the warning to show when not saved
};

// The edit dialog's OK: trims the three texts; refuses an empty category and a category + gender
// whose concatenation another row already has (the row being modified excluded); else inserts
// (uniqid 0) or updates the row.
MappingSaveResult saveMapping(const Database& db, std::int64_t uniqid, const std::string& category,
                              const std::string& gender, const std::string& target);
// saveMapping's refusals alone, nothing stored (Status::Saved: it would be stored).
MappingSaveResult checkMapping(const Database& db, std::int64_t uniqid, const std::string& category,
                               const std::string& gender);

// Removes the rows with these ids in one statement.
void deleteMappings(const Database& db, const std::vector<std::int64_t>& uniqids);

// The delete question: the category of the one selected row, or the number of selected rows.
std::string deleteMappingsQuestion(std::size_t selectedCount, const std::string& firstCategory);

// Leading and trailing blanks removed, as every mapping text is shown and compared.
std::string trimmedMappingText(const std::string& text);

} // namespace quorlin
