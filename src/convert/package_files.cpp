#include "convert/package_files.h"

#include "base/environment.h"
#include "base/platform.h"
#include "base/text_files.h"
#include "base/text_utils.h"
#include "convert/package_writer.h"

#include <system_error>

namespace quorlin {

namespace {

// An existing folder is no error here; a missing parent is one, and it is dropped with ec.
void createOneLevel(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directory(folder, ec);
}

} // namespace

// Needs a path with a folder part: a bare "a.csv" has an empty parent and gives the separator
// alone.
std::string outputFolderOf(const std::string& saveFile) {
    std::string text = utf8FromPath(pathFromUtf8(saveFile).parent_path());
    // The parent of a file in the root ends with the separator already.
    if (text.empty() || text.back() != std::filesystem::path::preferred_separator) {
        text += std::filesystem::path::preferred_separator;
    }
    return text;
}

// Names the field as the window labels it, 存放位置, on purpose (docs/differences.md).
std::string missingFolderMessage(const std::string& folder) {
    return "\"" + folder + "\"文件夹不存在,请重新配置\"存放位置\".";
}

std::filesystem::path pictureFolderOf(const std::string& saveFile) {
    // The package path without its ".csv" (any letter case). A name without that extension is
    // kept whole, never cut inside a character, and gets "_PIC": the file itself holds its name.
    const bool csv =
        saveFile.size() > 4 && lowerAscii(std::string_view(saveFile).substr(saveFile.size() - 4)) == ".csv";
    // "D:/x/Shop.CSV" gives "D:/x/Shop", "D:/x/shop.txt" gives "D:/x/shop.txt_PIC". A bare ".csv"
    // counts as having no extension, which would otherwise leave an empty folder name.
    return pathFromUtf8(csv ? saveFile.substr(0, saveFile.size() - 4) : saveFile + kNoCsvFolderSuffix);
}

std::filesystem::path descPictureFolderOf(const std::string& saveFile) {
    std::filesystem::path folder = pictureFolderOf(saveFile);
    // Joins text to the last name; /= would make a folder inside the picture folder.
    folder += "_DESC";
    return folder;
}

Status checkSaveFolder(const std::string& saveFile) {
    const std::string package = absolutePackagePath(saveFile);
    std::error_code ec;
    if (package.empty()) {
        return Failure{missingFolderMessage("")};
    }
    const std::filesystem::path folder = pathFromUtf8(package).parent_path();
    // The default folder is made when a package is first saved there, not when the window first
    // names it: a person who never saves one finds no folder of ours in the home folder.
    if (folder.filename() == kDefaultPackageFolderName && !std::filesystem::exists(folder, ec)) {
        createOneLevel(folder);
    }
    if (!std::filesystem::is_directory(folder, ec)) {
        return Failure{missingFolderMessage(outputFolderOf(package))};
    }
    return checkPackageName(package);
}

std::size_t longestPackageName(const std::string& saveFile) {
    // What the longest folder, the description pictures', adds to the name: "_DESC" less ".csv",
    // or "_PIC_DESC" for a name without that extension.
    const std::string name = utf8FromPath(pathFromUtf8(saveFile).filename());
    const std::string folder = utf8FromPath(descPictureFolderOf(name).filename());
    // "Shop.csv" has 8, "Shop_DESC" 9: the limit less 1. "shop" has 4, "shop_PIC_DESC" 13: the
    // limit less 9. The folder's name is the longer one both times, so the unsigned difference
    // cannot wrap.
    return kFileNameLimit - (fileNameLength(folder) - fileNameLength(name));
}

std::string packageNameTooLongMessage(std::size_t length, std::size_t longest) {
    const bool characters = fileNameLengthCountsCharacters();
    const std::string unit = characters ? " 个字符" : " 字节";
    const std::string perChinese = characters ? "" : "(一个汉字占 3 字节)";
    return "数据包文件名太长(" + std::to_string(length) + unit + "),图片文件夹无法创建.文件名最长 " +
           std::to_string(longest) + unit + perChinese + ",请改用短一些的名称.";
}

Status checkPackageName(const std::string& saveFile) {
    const std::string name = utf8FromPath(pathFromUtf8(saveFile).filename());
    const std::string folder = utf8FromPath(descPictureFolderOf(name).filename());
    if (fileNameLength(folder) <= kFileNameLimit) {
        return {};
    }
    return Failure{packageNameTooLongMessage(fileNameLength(name), longestPackageName(name))};
}

std::filesystem::path defaultPackageFolder(const std::filesystem::path& programDir) {
    return defaultOutputRoot(programDir) / kDefaultPackageFolderName / "";
}

std::string defaultPackagePath(const std::filesystem::path& folder, const std::tm& localTime) {
    char stamp[64];
    // Year 125, month 2, day 7, 09:05 gives "2503070905".
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d%02d%02d", localTime.tm_year % 100, localTime.tm_mon + 1,
                  localTime.tm_mday, localTime.tm_hour, localTime.tm_min);
    std::string path = utf8FromPath(folder);
    if (!path.empty() && path.back() != '/' && path.back() != '\\') {
        path += static_cast<char>(std::filesystem::path::preferred_separator);
    }
    return path + "数据包_" + stamp + ".csv";
}

std::string freshDefaultPackagePath(const std::filesystem::path& programDir) {
    return defaultPackagePath(defaultPackageFolder(programDir), localTime(std::chrono::system_clock::now()));
}

} // namespace quorlin
