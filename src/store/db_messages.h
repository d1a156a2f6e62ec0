#pragma once

// How a database failure reaches the user: a Chinese lead that says what failed, then the
// database's own reason (SQLite's text, which names the cause: "database is locked", "file is
// not a database", ...), so that a support request carries both.

#include "store/database.h"

#include <exception>
#include <string>

namespace quorlin {

// A statement failed while the program was running (a command of the window, the run).
inline constexpr const char* kDatabaseErrorLead = "数据库错误: ";
// The database could not be opened or prepared at start-up.
inline constexpr const char* kDatabaseOpenErrorLead = "打开数据库失败: ";
// The database file cannot be written; followed by its path.
inline constexpr const char* kDatabaseReadOnlyLead = "数据库文件为只读,无法保存任何改动: ";
// Anything else that went wrong in a command.
inline constexpr const char* kCommandErrorLead = "操作失败: ";

inline std::string databaseErrorMessage(const DbError& error) {
    return std::string(kDatabaseErrorLead) + error.what();
}

// The message for a failed opening of the database (the window's start, a command-line command):
// a database failure with the opening lead, anything else (a settings file) as it says.
inline std::string openErrorMessage(const std::exception& error) {
    if (dynamic_cast<const DbError*>(&error) != nullptr) {
        return std::string(kDatabaseOpenErrorLead) + error.what();
    }
    return error.what();
}

// The message for whatever a command let escape: a database failure with its own lead, any
// other error with the general one.
inline std::string commandErrorMessage(const std::exception& error) {
    if (const auto* db = dynamic_cast<const DbError*>(&error)) {
        return databaseErrorMessage(*db);
    }
    return std::string(kCommandErrorLead) + error.what();
}

} // namespace quorlin
