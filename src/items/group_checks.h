#pragma once

// The check marks of the group filter: names checked in order, their text joined by ",", and the
// limit of 255 characters on that text. The drop-down widget shows this state; key 4 stores text().

#include <cstddef>
#include <string>
#include <vector>

namespace quorlin {

class GroupChecks {
  public:
    static constexpr std::size_t MaxTextLength = 255;

    // New items, all unchecked, text empty.
    void setNames(std::vector<std::string> names);
    const std::vector<std::string>& names() const { return m_names; }

    bool isChecked(std::size_t index) const;
    // Checking appends the name to the text; false (and nothing changes) when the text would
    // reach 256 characters or more. Unchecking always succeeds.
    bool setChecked(std::size_t index, bool checked);
    // Checks every unchecked item in list order; false when some were refused by the limit.
    bool checkAll();
    void uncheckAll();

    // Checked names in the order they were checked.
    std::vector<std::string> checkedNames() const;
    std::string text() const;

    // Checks the names of a stored text (split at ","), each matched against the items without
    // regard to the case of a-z; unknown names are dropped. True when at least one was checked.
    bool restore(const std::string& storedText);

  private:
    std::vector<std::string> m_names;
    std::vector<std::size_t> m_order; // indexes of checked items, in check order
};

// Number of characters (code points) of a UTF-8 text.
std::size_t utf8Length(const std::string& text);

} // namespace quorlin
