/*
 * Keeps the checked names as indexes in the order they were checked, and derives the joined text
 * from them on demand. Every new mark goes through setChecked(), which enforces the length limit,
 * also for checkAll() and restore(). setNames() has to come before restore(), which can only mark
 * names already in the list.
 */
#include "items/group_checks.h"

#include "base/text_utils.h"

#include <algorithm>

namespace quorlin {

// Skips UTF-8 continuation bytes, those of the form 10xxxxxx. "B店" has 4 bytes, 2 of them
// continuations, so its length is 2.
std::size_t utf8Length(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void GroupChecks::setNames(std::vector<std::string> names) {
    m_names = std::move(names);
    // Old indexes would point at other names or past the end of the new list.
    m_order.clear();
}

bool GroupChecks::isChecked(std::size_t index) const {
    return std::find(m_order.begin(), m_order.end(), index) != m_order.end();
}

bool GroupChecks::setChecked(std::size_t index, bool checked) {
    // An index outside the list gives false for unchecking too.
    if (index >= m_names.size()) {
        return false;
    }
    const auto at = std::find(m_order.begin(), m_order.end(), index);
    if (!checked) {
        if (at != m_order.end()) {
            m_order.erase(at);
        }
        return true;
    }
    if (at != m_order.end()) {
        return true;
    }
    const std::string current = text();
    // The separating comma counts unless the text is empty. After 250 characters a name of 4 makes
    // 255 and fits; one of 5 makes 256 and is refused.
    const std::size_t grown = utf8Length(current) + (current.empty() ? 0 : 1) + utf8Length(m_names[index]);
    if (grown > MaxTextLength) {
        return false;
    }
    m_order.push_back(index);
    return true;
}

bool GroupChecks::checkAll() {
    bool all = true;
    for (std::size_t i = 0; i < m_names.size(); ++i) {
        // setChecked() stands first so that it runs even after a refusal: a shorter name further
        // down may still fit.
        all = setChecked(i, true) && all;
    }
    return all;
}

void GroupChecks::uncheckAll() {
    m_order.clear();
}

std::vector<std::string> GroupChecks::checkedNames() const {
    std::vector<std::string> names;
    names.reserve(m_order.size());
    for (std::size_t index : m_order) {
        names.push_back(m_names[index]);
    }
    return names;
}

std::string GroupChecks::text() const {
    std::string joined;
    bool first = true;
    for (std::size_t index : m_order) {
        if (!first) {
            joined += ',';
        }
        first = false;
        joined += m_names[index];
    }
    return joined;
}

// Adds to the marks already set, without clearing them, in the order of the stored text.
bool GroupChecks::restore(const std::string& storedText) {
    if (storedText.empty()) {
        return false;
    }
    bool any = false;
    std::size_t begin = 0;
    while (true) {
        const std::size_t comma = storedText.find(',', begin);
        const std::string piece =
            storedText.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
        for (std::size_t i = 0; i < m_names.size(); ++i) {
            // Items already checked are passed over, so with items "a" and "A" the text "a,A"
            // checks both: the second piece moves on to the second item.
            if (equalsIgnoringAsciiCase(m_names[i], piece) && !isChecked(i)) {
                any = setChecked(i, true) || any;
                break;
            }
        }
        if (comma == std::string::npos) {
            break;
        }
        begin = comma + 1;
    }
    return any;
}

} // namespace quorlin
