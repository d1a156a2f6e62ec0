#include "catalog/category_mapping.h"

#include <algorithm>

namespace quorlin {

std::string trimmedMappingText(const std::string& text) {
    const char* blanks = " \t\r\n";
    // A text of nothing but blanks has no first character to start from and comes back empty.
    // Otherwise the length is last minus first plus one: " a b " gives first 1, last 3 and so the
    // three characters "a b", with the inner blank kept.
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::vector<MappingRow> listMappings(const Database& db) {
    std::vector<MappingRow> rows;
    Statement select = db.prepare("select Uniqid,FromValue01,FromValue02,ToValue from TB_Mapping");
    while (select.step()) {
        // The braces fill MappingRow by position, so the select list must keep the order of the
        // struct's fields. Result columns count from 0, unlike bound parameters, which count from
        // 1.
        rows.push_back({select.int64(0), select.text(1), select.text(2), select.text(3)});
    }
    return rows;
}

std::string mappingCountText(std::size_t count) {
    return " 共 " + std::to_string(count) + " 项";
}

MappingSaveResult checkMapping(const Database& db, std::int64_t uniqid, const std::string& categoryText,
                               const std::string& genderText) {
    using Status = MappingSaveResult::Status;
    const std::string category = trimmedMappingText(categoryText);
    const std::string gender = trimmedMappingText(genderText);
    if (category.empty()) {
        return {Status::EmptyCategory, "请输入阿里巴巴产品类别名."};
    }

    // The test is on the concatenation on purpose: ab + c and a + bc count as the same pair.
    Statement duplicates = db.prepare(
        uniqid != 0 ? "select count(*) from TB_Mapping where FromValue01||FromValue02=? and uniqid<>?"
                    : "select count(*) from TB_Mapping where FromValue01||FromValue02=?");
    duplicates.bind(1, category + gender);
    if (uniqid != 0) {
        duplicates.bind(2, uniqid);
    }
    duplicates.step();
    if (duplicates.int64(0) > 0) {
        return {Status::Duplicate, "值:\"" + category + gender + "\" 已存在,请重新输入."};
    }
    return {Status::Saved, {}};
}

MappingSaveResult saveMapping(const Database& db, std::int64_t uniqid, const std::string& categoryText,
                              const std::string& genderText, const std::string& targetText) {
    MappingSaveResult checked = checkMapping(db, uniqid, categoryText, genderText);
    if (checked.status != MappingSaveResult::Status::Saved) {
        return checked;
    }
    const std::string category = trimmedMappingText(categoryText);
    const std::string gender = trimmedMappingText(genderText);
    const std::string target = trimmedMappingText(targetText);
    if (uniqid != 0) {
        db.prepare("update TB_Mapping set FromValue01=?, FromValue02=?, ToValue=? where uniqid=?")
            .bind(1, category)
            .bind(2, gender)
            .bind(3, target)
            .bind(4, uniqid)
            .run();
    } else {
        db.prepare("Insert Into TB_Mapping(FromValue01,FromValue02,ToValue) values(?,?,?)")
            .bind(1, category)
            .bind(2, gender)
            .bind(3, target)
            .run();
    }
    return {MappingSaveResult::Status::Saved, {}};
}

void deleteMappings(const Database& db, const std::vector<std::int64_t>& uniqids) {
    // One statement per chunk of ids keeps far below SQLite's limit on bound parameters; the
    // transaction still makes the delete all or nothing.
    constexpr std::size_t kChunk = 500;
    Transaction transaction(db);
    for (std::size_t start = 0; start < uniqids.size(); start += kChunk) {
        // The last chunk takes what is left: 1200 ids go out as 500, 500 and 200. An empty list
        // skips the loop and commits without deleting anything.
        const std::size_t count = std::min(kChunk, uniqids.size() - start);
        std::string placeholders;
        for (std::size_t i = 0; i < count; ++i) {
            placeholders += i == 0 ? "?" : ",?";
        }
        Statement remove = db.prepare("Delete From TB_Mapping where Uniqid in (" + placeholders + ")");
        for (std::size_t i = 0; i < count; ++i) {
            // Parameters count from 1 and start over in each chunk, while start + i runs on
            // through the whole list.
            remove.bind(static_cast<int>(i) + 1, uniqids[start + i]);
        }
        remove.run();
    }
    transaction.commit();
}

// firstCategory is used only when exactly one row is selected; for any other count it is ignored
// and the number is shown.
std::string deleteMappingsQuestion(std::size_t selectedCount, const std::string& firstCategory) {
    if (selectedCount == 1) {
        return "是否要删除: " + firstCategory;
    }
    return "是否要删除选中的 " + std::to_string(selectedCount) + " 个项?";
}

} // namespace quorlin
