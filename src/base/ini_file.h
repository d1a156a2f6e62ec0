#pragma once

// A small reader for INI settings files: [section] headers, key=value lines, whole-line comments
// starting with ; or #, UTF-8 text with an optional byte-order mark. Section and key names match
// without regard to ASCII case; keys before the first section belong to the section "". Values
// are trimmed, and one pair of surrounding double quotes is removed. When a key repeats within
// a section, its first value counts.

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorlin {

class IniFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class IniFile {
  public:
    static IniFile parse(std::string_view text);
    // Throws IniFileError naming the file when it cannot be read.
    static IniFile load(const std::filesystem::path& file);

    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    bool hasSection(std::string_view section) const;

  private:
    // Keys are "section\nkey" in lower case.
    std::map<std::string, std::string> m_values;
    std::map<std::string, bool> m_sections;
};

} // namespace quorlin
