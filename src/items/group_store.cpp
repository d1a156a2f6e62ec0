/*
 * Lists, creates, renames and deletes groups in TB_Groups, and words the messages that go with
 * these actions. Creating and renaming first check the name and then run one statement; deleting
 * also removes the rows of tb_url that belong to the groups. Outcomes return to the caller as a
 * GroupOutcome with the text to show, and nothing is displayed here.
 */
#include "items/group_store.h"

#include "items/item_row.h"

namespace quorlin {

namespace {

// The statement must have its parameters bound and select the id first and the name second.
std::vector<Group> readGroups(Statement& st) {
    std::vector<Group> groups;
    while (st.step()) {
        groups.push_back({st.int64(0), st.text(1)});
    }
    return groups;
}

// Group names compare without ASCII letter case ("B店" and "b店" are one name), as the check marks
// of the filter do. `except` is a group that may hold the name itself: renaming a group to another
// spelling of its own name is no clash.
bool groupNameTaken(const Database& db, const std::string& name, const std::string* except = nullptr) {
    // When renaming "B店" to "b店", the first condition matches the group's own row, and the added
    // `<>` condition takes it out again, so the new spelling is free.
    Statement st =
        db.prepare(except ? "select Uniqid from TB_Groups where GroupName=? collate nocase\n"
                            "and Tag=?\nand GroupName<>?"
                          : "select Uniqid from TB_Groups where GroupName=? collate nocase\nand Tag=?");
    st.bind(1, name).bind(2, ListTag);
    // The third placeholder exists only in the longer statement, so it is bound only then.
    if (except) {
        st.bind(3, *except);
    }
    return st.step();
}

std::string existsMessage(const std::string& name) {
    return "\"" + name + "\"该组已存在,请重新输入组名.";
}

// A count of 3 gives "?, ?, ?". Only these marks enter the SQL text; the names are bound, so
// quotes in a name do no harm to the statement.
std::string placeholders(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += i == 0 ? "?" : ", ?";
    }
    return text;
}

} // namespace

// Takes groups of every Tag, unlike partitionGroups(). Neither query sorts, so the order is up to
// the database.
std::vector<Group> allGroups(const Database& db) {
    Statement st = db.prepare("select Uniqid,GroupName from TB_Groups");
    return readGroups(st);
}

std::vector<Group> partitionGroups(const Database& db) {
    Statement st = db.prepare("select Uniqid,GroupName from TB_Groups where Tag=?");
    st.bind(1, ListTag);
    return readGroups(st);
}

// Has no `collate nocase` of its own, unlike the clash check, so letter case is treated as the
// column defines it. With several matches the first row returned decides.
std::optional<std::int64_t> findGroupId(const Database& db, const std::string& name) {
    Statement st = db.prepare("select uniqid from tb_groups where groupname=?");
    st.bind(1, name);
    if (!st.step()) {
        return std::nullopt;
    }
    return st.int64(0);
}

GroupOutcome createGroup(const Database& db, const std::string& name) {
    // A name of blanks is a name: only the empty text is refused.
    if (name.empty()) {
        return {false, MessageKind::Information, "新建失败,组名不能为空."};
    }
    if (groupNameTaken(db, name)) {
        return {false, MessageKind::Warning, existsMessage(name)};
    }
    Statement st = db.prepare("Insert Into TB_Groups(GroupName,Tag)\nvalues(?,?)");
    // Stored with ListTag, the value that partitionGroups() and the clash check filter by.
    st.bind(1, name).bind(2, ListTag).run();
    return {true, MessageKind::Information, "新建组完成,请确认."};
}

GroupOutcome renameGroup(const Database& db, const std::string& oldName, const std::string& newName) {
    if (newName.empty()) {
        return {false, MessageKind::Information, "修改失败,组名不能为空."};
    }
    // An unchanged name ends here with a default outcome, before any database access.
    if (newName == oldName) {
        return {};
    }
    if (groupNameTaken(db, newName, &oldName)) {
        return {false, MessageKind::Warning, existsMessage(newName)};
    }
    Statement st = db.prepare("Update Tb_Groups Set Groupname=? where Groupname=?");
    st.bind(1, newName).bind(2, oldName).run();
    return {true, MessageKind::Information, "修改组名完成,请确认."};
}

// The row count comes from the caller and is only put into the text, so it should be taken for the
// same groups shortly before asking.
std::string deleteGroupsQuestion(const std::string& checkedText, std::int64_t rowCount) {
    return "是否要删除所选组:\"" + checkedText + "\"\r\n\r\n注意:删除组将会删除该组下所有 " +
           std::to_string(rowCount) + " 个宝贝,是否继续?";
}

GroupOutcome deleteGroups(const Database& db, const std::vector<std::string>& names) {
    if (names.empty()) {
        return {false, MessageKind::Warning, GroupText::DeleteNoGroup};
    }
    // Both statements use this same condition, so the rows deleted belong to exactly the groups
    // deleted.
    const std::string in = " and GroupName in (" + placeholders(names.size()) + ")";
    // Rows and groups go together: an error leaves both as they were.
    Transaction tx(db);
    // Must run before the groups are deleted: its subquery finds the ids through TB_Groups, and
    // with the groups gone it would match nothing and leave their rows behind.
    Statement rows = db.prepare(
        "delete from tb_url\nwhere uGroup in (select Uniqid from TB_Groups where 1=1\nand Tag=?\n" + in +
        ")");
    Statement groups = db.prepare("Delete From TB_Groups Where 1=1\nand Tag=?\n" + in);
    for (Statement* st : {&rows, &groups}) {
        st->bind(1, ListTag);
        for (std::size_t i = 0; i < names.size(); ++i) {
            // Parameter 1 is the tag, so names start at 2: two names take parameters 2 and 3. The
            // one loop fits both statements because their placeholders stand in the same order.
            st->bind(static_cast<int>(i) + 2, names[i]);
        }
        st->run();
    }
    tx.commit();
    return {true, MessageKind::Information, "删除组完成,请确认."};
}

std::string renameCaption(const std::string& oldName) {
    return "修改组名:\"" + oldName + "\"";
}

// Only builds the text: the count is shown as given, and 0 gets no wording of its own.
std::string moveQuestion(std::size_t count, const std::string& groupName) {
    return "确定要将所选的 " + std::to_string(count) + " 项移动到组\"" + groupName + "\" 吗?";
}

std::string moveDoneMessage(std::size_t count) {
    return "完成移动到组,共移动 " + std::to_string(count) + " 项，请确认.";
}

} // namespace quorlin
