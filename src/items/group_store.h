#pragma once

// The groups table Tb_Groups and the group commands' rules and texts. The widgets ask the user;
// these functions decide and return the message to show, so the command line gives the same
// answers.

#include "store/database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorlin {

struct Group {
    std::int64_t uniqid = 0;
    std::string name;
};

// Every group row, database order ("select * from TB_Groups"), names untrimmed.
std::vector<Group> allGroups(const Database& db);
// The groups of the partition, for the move dialog.
std::vector<Group> partitionGroups(const Database& db);
// Uniqid of the first group with that name (any partition), or nullopt.
std::optional<std::int64_t> findGroupId(const Database& db, const std::string& name);

enum class MessageKind { Information, Warning, Question };

// The outcome of a group command: the message to show (empty for a silent stop) and whether the
// table changed.
struct [[nodiscard]] GroupOutcome {
    bool changed = false;
    MessageKind kind = MessageKind::Information;
    std::string message;
};

GroupOutcome createGroup(const Database& db, const std::string& name);
GroupOutcome renameGroup(const Database& db, const std::string& oldName, const std::string& newName);

// The question asked before deleting the checked groups (checkedText: names joined by ","), with
// the number of rows that go with them.
std::string deleteGroupsQuestion(const std::string& checkedText, std::int64_t rowCount);
// Deletes the named groups and every row in them, in one transaction.
GroupOutcome deleteGroups(const Database& db, const std::vector<std::string>& names);

// Texts shared by the group commands.
namespace GroupText {
inline constexpr const char* NewCaption = "新建组";
inline constexpr const char* NamePrompt = "请输入新组名:";
inline constexpr const char* RenameNoGroup = "请选择组.(如果选择多组,将以第一个组为准)";
inline constexpr const char* DeleteNoGroup = "请选择组.";
inline constexpr const char* TooLong = "所选组名总长度不能超过255个字符.";
} // namespace GroupText

// "修改组名:" followed by the old name in double quotes.
std::string renameCaption(const std::string& oldName);

// The move dialog's question and its closing message.
std::string moveQuestion(std::size_t count, const std::string& groupName);
std::string moveDoneMessage(std::size_t count);

} // namespace quorlin
