/*
 * Reads and writes settings rows through prepared statements with bound values, so quotes in a
 * value or description never alter the SQL. Reading and plain updating both pass over a missing
 * key silently; the creating write looks for the row first, then picks update or insert.
 */
#include "store/settings.h"

#include <strings.h>

namespace quorlin {

std::string readParameter(const Database& db, int key) {
    Statement st = db.prepare("select * from _parameter where NM=?");
    st.bind(1, key);
    if (!st.step()) {
        // A missing row and an empty stored value look alike to the caller; hasParameter tells
        // them apart.
        return {};
    }
    // "select *" keeps the statement's meaning; the value is found by its column name so that
    // the table's column order does not matter.
    for (int column = 0; column < st.columnCount(); ++column) {
        // SQL column names ignore case, so the comparison does too.
        if (strcasecmp(st.columnName(column).c_str(), "ParaValue") == 0) {
            return st.text(column);
        }
    }
    return {};
}

void writeParameter(const Database& db, int key, const std::string& value) {
    Statement st = db.prepare("Update _parameter set ParaValue=? where NM=?");
    st.bind(1, value).bind(2, key).run();
}

bool hasParameter(const Database& db, int key) {
    Statement st = db.prepare("select 1 from _parameter where NM=?");
    st.bind(1, key);
    return st.step();
}

void insertParameter(const Database& db, int key, const std::string& value, const std::string& description) {
    Statement st = db.prepare("insert into _Parameter(NM,ParaValue,ParaDesc) values(?,?,?)");
    st.bind(1, key).bind(2, value).bind(3, description).run();
}

void writeParameterCreating(const Database& db, int key, const std::string& value,
                            const std::string& description) {
    if (hasParameter(db, key)) {
        writeParameter(db, key, value);
    } else {
        insertParameter(db, key, value, description);
    }
}

} // namespace quorlin
