/*
 * Reads a package, a tab-separated UTF-16LE text, into a view that can be shown, and rewrites the
 * file without chosen rows. The bytes are split into records that remember their byte range. The
 * first two records decide which kind of package it is and where its columns are, and each record
 * after the third becomes a row with its problems listed. Reading failures are reported in the
 * view's stop reason and line. Removal works from such a view: it reads the file again, checks
 * that the row positions still match, then copies the kept byte ranges into a temporary file that
 * replaces the package.
 */
#include "convert/package_reader.h"

#include "base/codepage.h"
#include "base/platform.h"
#include "base/text_files.h"
#include "convert/package_files.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

namespace quorlin {

namespace {

// A package is read whole; a file far beyond any package is refused rather than held in memory.
constexpr std::uintmax_t kMaxPackageBytes = 1024ull * 1024 * 1024;

// The line is the 1-based one the record starts on. The byte range counts from the start of the
// file, so the first record begins at 2, after the byte-order mark, and the end leaves out the
// line end. Removal copies rows by this range, so both must stay offsets into the raw bytes, not
// into decoded text.
struct Record {
    std::vector<std::string> fields;
    int line = 0;
    std::size_t begin = 0, end = 0; // bytes
};

// Lays each unit out low byte first, whatever the machine's own byte order, because the converter
// takes UTF-16LE bytes.
std::string toUtf8(const std::u16string& units) {
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t unit : units) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return utf16LeToUtf8(bytes);
}

// The records of the bytes after the byte-order mark, as a CSV reader with tabs and double quotes
// reads them: a quote opens a quoted field only at the start of the field, "" inside it is one
// quote, a single quote closes it and what follows up to the tab is taken as it stands.
struct Parse {
    std::vector<Record> records;
    // Empty when the text was read to its end. When it is set, the records still include the
    // incomplete last one, so the rows before the damage can be shown.
    std::string stopReason;
    int stopLine = 0;
};

// Needs at least the two bytes of the mark, or the subtraction below would wrap; viewOfBytes
// checks that first. The division rounds down, so an odd last byte is left out here and reported
// after the loop.
Parse parseRecords(const std::string& bytes) {
    Parse out;
    const std::size_t units = (bytes.size() - 2) / 2;
    // Unit 0 is bytes 2 and 3: FF FE 61 00 gives 0x0061. Without the casts to unsigned char, a
    // byte of 0x80 or more could be sign-extended and spoil the other half of the unit.
    const auto unitAt = [&bytes](std::size_t i) {
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                     (static_cast<unsigned char>(bytes[3 + 2 * i]) << 8));
    };
    int line = 1;
    std::size_t i = 0;
    while (i < units) {
        Record record;
        record.line = line;
        record.begin = 2 + 2 * i;
        std::u16string field;
        bool quoted = false;
        bool fieldStart = true;
        bool ended = false;
        while (i < units) {
            const char16_t c = unitAt(i);
            if (quoted) {
                if (c == u'"') {
                    if (i + 1 < units && unitAt(i + 1) == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    quoted = false;
                    ++i;
                    continue;
                }
                if (c == u'\n' || (c == u'\r' && !(i + 1 < units && unitAt(i + 1) == u'\n'))) {
                    ++line;
                }
                field += c;
                ++i;
                continue;
            }
            if (c == u'\t') {
                record.fields.push_back(toUtf8(field));
                field.clear();
                fieldStart = true;
                ++i;
                continue;
            }
            if (c == u'\r' || c == u'\n') {
                // Taken before the line end is skipped, so the range holds the row's own bytes
                // only.
                record.end = 2 + 2 * i;
                i += (c == u'\r' && i + 1 < units && unitAt(i + 1) == u'\n') ? 2 : 1;
                ++line;
                ended = true;
                break;
            }
            if (c == u'"' && fieldStart) {
                quoted = true;
                fieldStart = false;
                ++i;
                continue;
            }
            // From here to the next tab a quote is plain data: 5"x keeps its quote, and "a"b"c
            // reads as ab"c, since closing a quoted field does not make it a field start again.
            fieldStart = false;
            field += c;
            ++i;
        }
        // The last field has no tab after it, so it is added here. Thus even a blank line gives a
        // record with one empty field, and kindOf can read the first field without a check. A line
        // end at the very end of the file starts no further record.
        record.fields.push_back(toUtf8(field));
        if (!ended) {
            record.end = 2 + 2 * units;
        }
        if (quoted) {
            // The file ends inside a quoted field: cut off in the middle of a row.
            out.stopReason = "文件在引号内结束, 最后一行不完整";
            out.stopLine = record.line;
        }
        out.records.push_back(std::move(record));
    }
    // This replaces the reason set for an open quote if both apply.
    if (bytes.size() % 2 != 0) {
        out.stopReason = "文件末尾只有半个字符, 文件不完整";
        out.stopLine = line;
    }
    return out;
}

// The start of the first record is tried before the first column name in the second, so a file
// with an unfamiliar first line can still be recognised by its column names.
std::optional<PackageKind> kindOf(const std::vector<Record>& records) {
    if (records.empty()) {
        return std::nullopt;
    }
    const std::string& first = records[0].fields[0];
    if (first.starts_with("version")) {
        return PackageKind::Taobao;
    }
    if (first.starts_with("appname:")) {
        return PackageKind::Alibaba;
    }
    if (records.size() > 1) {
        const std::string& name = records[1].fields[0];
        if (name == "title") {
            return PackageKind::Taobao;
        }
        if (name == "offerId") {
            return PackageKind::Alibaba;
        }
    }
    return std::nullopt;
}

// Matches do not overlap: "::::" holds two of "::", and ":::" only one. The part must not be
// empty, or the search would never advance.
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++n;
    }
    return n;
}

// The file a description's file: link names (file:// and a POSIX path, or file:/// and a drive),
// its percent-encoding undone.
std::filesystem::path fileOfLink(const std::string& link) {
    const bool drive = link.size() > 9 && link.starts_with("file:///") && link[9] == ':';
    const std::string path = link.substr(drive ? 8 : 7);
    std::string decoded;
    const auto hex = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    for (std::size_t i = 0; i < path.size(); ++i) {
        // A percent sign without two hex digits after it stays as it is. Decoding goes byte by
        // byte, so the three escapes of one Chinese character join into its UTF-8 form before the
        // path is made.
        if (path[i] == '%' && i + 2 < path.size() && hex(path[i + 1]) >= 0 && hex(path[i + 2]) >= 0) {
            decoded += static_cast<char>(hex(path[i + 1]) * 16 + hex(path[i + 2]));
            i += 2;
        } else {
            decoded += path[i];
        }
    }
    return pathFromUtf8(decoded);
}

// The local links of a description (src= and background= values that start with file:).
std::vector<std::string> localLinks(const std::string& description) {
    std::vector<std::string> links;
    for (const std::string marker :
         {"src=\"file:", "background=\"file:", "src='file:", "background='file:"}) {
        // Each marker ends in a quote and "file:", 6 characters in all. The sixth from the end is
        // therefore the quote that must close the link, and the link itself starts 5 from the end.
        // A link that is never closed runs to the end of the description.
        const char quote = marker[marker.size() - 6];
        for (auto pos = description.find(marker); pos != std::string::npos;
             pos = description.find(marker, pos + 1)) {
            const auto begin = pos + marker.size() - 5;
            const auto end = description.find(quote, begin);
            links.push_back(
                description.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        }
    }
    return links;
}

// Zero-based field positions. columnsOf fills them by order, so moving a member means moving its
// value in both lists there.
struct Columns {
    std::size_t offerId, title, category, price, stock, pictures, description, skus, unitPrice;
};

std::size_t column(const std::map<std::string, std::size_t>& names, const char* name, std::size_t fallback) {
    const auto it = names.find(name);
    return it == names.end() ? fallback : it->second;
}

// The second record names the columns, and a name found there wins over the fixed position given
// as fallback. If a name occurs twice, emplace keeps the first.
Columns columnsOf(PackageKind kind, const std::vector<Record>& records) {
    std::map<std::string, std::size_t> names;
    if (records.size() > 1) {
        for (std::size_t i = 0; i < records[1].fields.size(); ++i) {
            names.emplace(records[1].fields[i], i);
        }
    }
    if (kind == PackageKind::Taobao) {
        // The last position lies beyond any row, so fieldAt would give an empty text for it;
        // viewOf reads the unit price only for the other kind.
        return {column(names, "num_id", 36),      column(names, "title", 0),     column(names, "cid", 1),
                column(names, "price", 7),        column(names, "num", 9),       column(names, "picture", 28),
                column(names, "description", 20), column(names, "skuProps", 30), std::size_t(-1)};
    }
    return {column(names, "offerId", 0),       column(names, "subject", 1),
            column(names, "postCategryId", 2), column(names, "priceRanges", 16),
            column(names, "amountOnSale", 15), column(names, "imageList", 3),
            column(names, "details", 7),       column(names, "skuArray", 11),
            column(names, "unitPrice", 17)};
}

// Lets a row with too few fields be viewed like any other: what it lacks reads as empty, and
// viewOf reports the field count.
std::string fieldAt(const Record& record, std::size_t index) {
    return index < record.fields.size() ? record.fields[index] : std::string();
}

PackageRowView viewOf(const Record& record, PackageKind kind, const Columns& c,
                      const std::filesystem::path& pictureFolder) {
    const bool taobao = kind == PackageKind::Taobao;
    const std::size_t expected = taobao ? 50 : 25;
    PackageRowView row;
    row.line = record.line;
    row.fields = record.fields.size();
    row.begin = record.begin;
    row.end = record.end;
    row.offerId = fieldAt(record, c.offerId);
    row.title = fieldAt(record, c.title);
    row.category = fieldAt(record, c.category);
    row.stock = fieldAt(record, c.stock);
    row.price = fieldAt(record, c.price);
    if (!taobao) {
        // "2:12.5`10:11": the first range's price, else the unit price.
        const std::string first = row.price.substr(0, row.price.find('`'));
        // "2:12.5" gives "12.5", and a first part without a colon is taken whole.
        row.price = first.find(':') == std::string::npos ? first : first.substr(first.find(':') + 1);
        if (row.price.empty()) {
            row.price = fieldAt(record, c.unitPrice);
        }
    }
    const std::string skus = fieldAt(record, c.skus);
    // Counts a marker in the raw text instead of parsing it, so the result is only as exact as the
    // marker is unique to a SKU.
    row.skuCount = static_cast<int>(taobao ? count(skus, "::") : count(skus, "\"specAttributes\""));

    if (row.fields != expected) {
        row.problems.push_back("字段数 " + std::to_string(row.fields) + " (应为 " + std::to_string(expected) +
                               ")");
    }
    if (row.title.empty()) {
        row.problems.push_back("标题为空");
    }
    if (row.price.empty()) {
        row.problems.push_back("价格为空");
    }
    // "digest:1:position:|;" entries: the files digest + the kind's extension in the picture folder.
    const std::string pictures = fieldAt(record, c.pictures);
    const char* extension = taobao ? ".tbi" : ".ali";
    std::size_t start = 0;
    while (start < pictures.size()) {
        // The last entry may lack its semicolon: find then gives npos, which min turns into the
        // text's length, and the next start ends the loop.
        const std::size_t end = std::min(pictures.find(';', start), pictures.size());
        const std::string entry = pictures.substr(start, end - start);
        start = end + 1;
        const std::string name = entry.substr(0, entry.find(':'));
        // Such a name is passed over without a problem being listed. Joined to the folder it could
        // point outside it, as an absolute path replaces the folder altogether.
        if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "." || name == "..") {
            continue;
        }
        const std::filesystem::path file = pictureFolder / pathFromUtf8(name + extension);
        std::error_code ec;
        const bool present = std::filesystem::is_regular_file(file, ec);
        // The first usable entry becomes the main picture even when its file is missing; the flag
        // tells the two cases apart.
        if (row.mainPicture.empty()) {
            row.mainPicture = file;
            row.mainPictureMissing = !present;
        }
        if (!present) {
            row.problems.push_back("缺少图片 " + name + extension);
        }
    }
    for (const std::string& link : localLinks(fieldAt(record, c.description))) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(fileOfLink(link), ec)) {
            row.problems.push_back("描述链接没有对应的文件: " + link);
        }
    }
    return row;
}

} // namespace

int PackageView::problemRows() const {
    return static_cast<int>(std::count_if(rows.begin(), rows.end(),
                                          [](const PackageRowView& row) { return !row.problems.empty(); }));
}

// Counts problems, not rows: one row with three problems adds 3 here and 1 to problemRows.
int PackageView::problemCount() const {
    int n = 0;
    for (const PackageRowView& row : rows) {
        n += static_cast<int>(row.problems.size());
    }
    return n;
}

namespace {

// The checks run from the mark to the kind to the three header records, and each failure returns
// before the next step would rely on what is lacking. Later reasons overwrite the parser's, so a
// file of unknown kind is reported as that even if it also ends inside quotes.
PackageView viewOfBytes(const std::string& bytes, const std::filesystem::path& path) {
    PackageView view;
    view.pictureFolder = pictureFolderOf(utf8FromPath(path));
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
        static_cast<unsigned char>(bytes[1]) != 0xFE) {
        view.stopReason = bytes.empty() ? "文件是空的" : "文件不以 UTF-16LE 的字节顺序标记开头, 不是数据包";
        view.stopLine = 1;
        return view;
    }
    Parse parse = parseRecords(bytes);
    view.stopReason = std::move(parse.stopReason);
    view.stopLine = parse.stopLine;
    view.kind = kindOf(parse.records);
    if (!view.kind) {
        view.stopReason = "表头不是淘宝助理或阿里助理数据包的表头";
        view.stopLine = 1;
        return view;
    }
    if (parse.records.size() < 3) {
        view.stopReason = "表头不完整 (应有三行)";
        view.stopLine = parse.records.empty() ? 1 : parse.records.back().line;
        return view;
    }
    // The end of the third record, without its line end; removal keeps everything up to here byte
    // for byte, the mark included.
    view.headerEnd = parse.records[2].end;
    const Columns columns = columnsOf(*view.kind, parse.records);
    for (std::size_t i = 3; i < parse.records.size(); ++i) {
        view.rows.push_back(viewOf(parse.records[i], *view.kind, columns, view.pictureFolder));
    }
    return view;
}

// The size is checked before anything is loaded, and a file of exactly the limit is still
// accepted.
bool readWhole(const std::filesystem::path& path, std::string& bytes, std::string& error) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        error = "文件读不出: " + ec.message();
        return false;
    }
    if (size > kMaxPackageBytes) {
        error = "文件太大, 不是数据包";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "文件打不开";
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

} // namespace

// A file that cannot be read gives a view with no kind, no rows and a stop reason, so callers look
// at the stop reason instead of catching an error.
PackageView readPackageView(const std::filesystem::path& path) {
    std::string bytes;
    std::string error;
    if (!readWhole(path, bytes, error)) {
        PackageView view;
        view.stopReason = error;
        view.stopLine = 1;
        return view;
    }
    return viewOfBytes(bytes, path);
}

std::string packageSummary(const PackageView& view) {
    std::string text = "共 " + std::to_string(view.rows.size()) + " 个宝贝, " +
                       std::to_string(view.problemRows()) + " 个有问题 (共 " +
                       std::to_string(view.problemCount()) + " 个问题)";
    if (!view.stopReason.empty()) {
        text += "; 文件在第 " + std::to_string(view.stopLine) + " 行读不下去: " + view.stopReason;
    }
    return text;
}

// Returns the offer ids of the removed rows in file order, not in the order asked for. Only the
// package is rewritten; the picture files of the removed rows stay where they are.
Result<std::vector<std::string>> removePackageRows(const std::filesystem::path& path, const PackageView& view,
                                                   const std::vector<std::size_t>& rows) {
    // An incomplete view does not account for the whole file, and rewriting from it could drop or
    // join what was not understood.
    if (!view.kind || !view.stopReason.empty()) {
        return Failure{"文件没有完整读出, 不能删除其中的宝贝"};
    }
    std::string bytes;
    std::string error;
    if (!readWhole(path, bytes, error)) {
        return Failure{error};
    }
    // The rows to go are named by what was read: a file written since (a run appended a row) would
    // lose the wrong rows.
    const PackageView now = viewOfBytes(bytes, path);
    // The row counts are compared before std::equal, which walks the second list by the length of
    // the first and would run past a shorter one.
    const bool same = now.kind == view.kind && now.rows.size() == view.rows.size() &&
                      now.headerEnd == view.headerEnd &&
                      std::equal(now.rows.begin(), now.rows.end(), view.rows.begin(),
                                 [](const PackageRowView& a, const PackageRowView& b) {
                                     return a.begin == b.begin && a.end == b.end;
                                 });
    if (!same || !now.stopReason.empty()) {
        return Failure{"文件在查看之后已被改动, 请重新打开后再删除"};
    }
    std::vector<bool> removed(view.rows.size(), false);
    // Marking rows first makes a repeated index harmless, and an index past the last row is
    // ignored.
    for (std::size_t index : rows) {
        if (index < removed.size()) {
            removed[index] = true;
        }
    }
    // The header, then each row kept after a line end: the package still never ends with one, so
    // a later run appends to it as to any other.
    std::string kept = bytes.substr(0, view.headerEnd);
    // The length is given because the text contains zero bytes; without it the string would stop
    // after the CR and hold 1 byte instead of 4.
    const std::string lineEnd("\r\0\n\0", 4);
    std::vector<std::string> offers;
    for (std::size_t i = 0; i < view.rows.size(); ++i) {
        if (removed[i]) {
            offers.push_back(view.rows[i].offerId);
            continue;
        }
        // With rows A, B and C and B removed, the result is header, line end, A, line end, C. The
        // rows are copied as raw bytes, so their quoting is unchanged.
        kept += lineEnd;
        kept.append(bytes, view.rows[i].begin, view.rows[i].end - view.rows[i].begin);
    }
    // Nothing matched, so the file is not rewritten at all.
    if (offers.empty()) {
        return offers;
    }
    // Beside the package, so that the rename stays within one folder and the package keeps its old
    // content until the new one is completely written.
    std::filesystem::path temporary = path;
    temporary += ".removing";
    std::error_code ec;
    if (!writeFileDurably(temporary, kept, ec)) {
        std::filesystem::remove(temporary, ec);
        return Failure{"临时文件写不进: " + utf8FromPath(temporary)};
    }
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        // Saved first, because removing the temporary file overwrites the error code.
        const std::string reason = ec.message();
        std::filesystem::remove(temporary, ec);
        return Failure{"数据包无法替换: " + reason};
    }
    (void)flushFolderToDisk(path.parent_path(), ec);
    // Reached even when flushing the folder failed: the new package is already in place, so the
    // rows count as removed.
    return offers;
}

} // namespace quorlin
