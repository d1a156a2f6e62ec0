/*
 * Turns INI text into two maps in one pass and answers lookups from them. load() reads the whole
 * file as bytes and hands them to parse(), which fills the object; value() and hasSection() only
 * search it. Storing and searching fold names with the same lowerAscii(), so both sides must
 * change together. A line that fits no form is skipped without an error.
 */
#include "base/ini_file.h"

#include "base/text_files.h"
#include "base/text_utils.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

namespace quorlin {

namespace {

std::string_view trim(std::string_view text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// parse() splits at line feeds, so no stored name contains one and two different pairs cannot
// share an entry: [Main] with Path=x is stored under "main\npath".
std::string entryName(std::string_view section, std::string_view key) {
    return lowerAscii(section) + '\n' + lowerAscii(key);
}

} // namespace

IniFile IniFile::parse(std::string_view text) {
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (text.substr(0, bom.size()) == bom) {
        text.remove_prefix(bom.size());
    }
    IniFile ini;
    std::string section;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            const auto close = line.find(']');
            if (close != std::string_view::npos) {
                // A header without ']' never gets here, so the keys after it still go to the
                // previous section.
                section = std::string(trim(line.substr(1, close - 1)));
                ini.m_sections[lowerAscii(section)] = true;
            }
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        std::string_view key = trim(line.substr(0, eq));
        std::string_view value = trim(line.substr(eq + 1));
        // The size test keeps a lone quote, which is both front and back, from wrapping size() - 2
        // around. Blanks inside the quotes survive, as trimming came first.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        if (!key.empty()) {
            // emplace leaves an existing entry alone, which makes the first value win.
            ini.m_values.emplace(entryName(section, key), std::string(value));
        }
    }
    return ini;
}

IniFile IniFile::load(const std::filesystem::path& file) {
    std::error_code typeError;
    if (std::filesystem::is_directory(file, typeError)) {
        throw IniFileError("cannot read the settings file \"" + utf8FromPath(file) + "\": it is a folder");
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        // errno is copied before the message is built, since later calls may change it.
        const std::error_code ec(errno, std::generic_category());
        throw IniFileError("cannot read the settings file \"" + utf8FromPath(file) + "\": " + ec.message());
    }
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) {
        throw IniFileError("cannot read the settings file \"" + utf8FromPath(file) + "\"");
    }
    return parse(content.str());
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
    const auto it = m_values.find(entryName(section, key));
    if (it == m_values.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool IniFile::hasSection(std::string_view section) const {
    return m_sections.count(lowerAscii(section)) > 0;
}

} // namespace quorlin
