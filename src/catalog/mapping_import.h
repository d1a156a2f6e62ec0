#pragma once

// Import of mappings from a comma-separated text file: a title line, then one mapping per line
// (product category, gender, Taobao category name). Rows are stored as typed, untrimmed.

#include "store/database.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quorlin {

inline constexpr const char* kImportLoadingText = "正在加载导入文件...";

struct [[nodiscard]] MappingImportResult {
    bool ok = false;
    std::int64_t imported = 0; // rows stored, also when a later line failed
    std::string message;       // the text to show: success or failure
};

// Called before each non-blank line is stored with the busy text "正在从文件导入...(i/n)".
using ImportProgress = std::function<void(const std::string& busyText)>;

// The file's lines as UTF-8, read as readTextFile (base/text_detect.h) decides. CR LF, LF and a
// lone CR each end a line. Throws std::runtime_error when the file cannot be read, or when it
// does not read whole ("第 N 行含有无法识别的字符").
std::vector<std::string> readImportLines(const std::filesystem::path& file);

// Stores lines 2..n; a line that does not split into exactly three fields ends the import there,
// and the rows before it stay. A title line alone imports nothing and succeeds ("共 0 项"); a
// file without even that (empty, or blank lines only) fails.
MappingImportResult importMappingLines(const Database& db, const std::vector<std::string>& lines,
                                       const ImportProgress& progress = {});

// readImportLines + importMappingLines; a file that cannot be read fails with nothing imported.
MappingImportResult importMappings(const Database& db, const std::filesystem::path& file,
                                   const ImportProgress& progress = {});

} // namespace quorlin
