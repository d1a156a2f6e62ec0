#include "catalog/mapping_import.h"

#include "base/text_detect.h"
#include "base/text_files.h"
#include "base/text_utils.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quorlin {

namespace {

constexpr const char* kNoImportableLine = "文件中没有可导入的行";

// The reason follows a Chinese lead, "错误原因:", not an English one: every other text the users
// read is Chinese (docs/differences.md).
std::string failureText(std::int64_t imported, const std::string& error) {
    return "导入失败请检查csv文件内容是否正确.\r\n其中 " + std::to_string(imported) + " 项已被导入." +
           "错误原因:" + error;
}

bool isBlank(const std::string& line) {
    return line.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Lines as a text editor shows them: CR LF, LF and a lone CR (old Mac-style saves of some
// spreadsheet programs) each end a line; a final line end does not start another line.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

} // namespace

std::vector<std::string> readImportLines(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("无法打开文件 " + utf8FromPath(file));
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw std::runtime_error("无法读取文件 " + utf8FromPath(file));
    }
    TextFileReading reading = readTextFile(bytes);
    if (!reading.ok()) {
        // Nothing of a file that does not read whole is stored: garbled names would go unnoticed
        // until a conversion finds no category.
        throw std::runtime_error("第 " + std::to_string(reading.badLine) + " 行含有无法识别的字符");
    }
    return splitLines(reading.text);
}

MappingImportResult importMappingLines(const Database& db, const std::vector<std::string>& lines,
                                       const ImportProgress& progress) {
    MappingImportResult result;
    const std::size_t total = lines.empty() ? 0 : lines.size() - 1;
    Transaction transaction(db);
    Statement insert = db.prepare("insert into TB_Mapping(FromValue01,FromValue02,ToValue) values(?,?,?)");
    try {
        for (std::size_t i = 1; i <= total; ++i) {
            const std::string& line = lines[i];
            if (isBlank(line)) {
                continue;
            }
            if (progress) {
                progress("正在从文件导入...(" + std::to_string(i) + "/" + std::to_string(total) + ")");
            }
            const std::vector<std::string> fields = splitText(line, ',');
            if (fields.size() != 3) {
                throw std::runtime_error("第 " + std::to_string(i + 1) + " 行有 " +
                                         std::to_string(fields.size()) + " 个字段,应为 3 个");
            }
            insert.reset();
            insert.bind(1, fields[0]).bind(2, fields[1]).bind(3, fields[2]).run();
            ++result.imported;
        }
    } catch (const std::exception& error) {
        // The rows before the failing line are kept, as the message tells the user.
        transaction.commit();
        result.message = failureText(result.imported, error.what());
        return result;
    }
    transaction.commit();
    if (result.imported == 0 && (lines.empty() || isBlank(lines[0]))) {
        // Not even a title line: an empty file is no import file, most likely the wrong one
        // chosen. A title line alone is a file with no mapping in it, and "共 0 项" says so.
        result.message = failureText(0, kNoImportableLine);
        return result;
    }
    result.ok = true;
    result.message = "导入成功,请确认. 共 " + std::to_string(result.imported) + " 项";
    return result;
}

MappingImportResult importMappings(const Database& db, const std::filesystem::path& file,
                                   const ImportProgress& progress) {
    std::vector<std::string> lines;
    try {
        lines = readImportLines(file);
    } catch (const std::exception& error) {
        return {false, 0, failureText(0, error.what())};
    }
    return importMappingLines(db, lines, progress);
}

} // namespace quorlin
