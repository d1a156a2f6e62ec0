#include "acquire/package_journal.h"

#include "base/md5.h"
#include "base/text_utils.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace quorlin {

namespace {

constexpr std::string_view kJournalSuffix = ".journal";
constexpr std::string_view kPartSuffix = ".part";
// The longest file name the file systems we write to accept, in bytes of its UTF-8 form.
constexpr std::size_t kNameLimit = 255;

// The journal's name, short enough that its temporary name (+ ".part") fits too. A package name
// too long for that keeps its first characters (whole UTF-8 characters) and gets a digest of the
// whole name, so two long package names in one folder never share a journal.
std::string journalName(const std::string& packageName) {
    const std::size_t room = kNameLimit - kJournalSuffix.size() - kPartSuffix.size();
    if (packageName.size() <= room) {
        return packageName + std::string(kJournalSuffix);
    }
    const std::string digest = "~" + md5Hex(packageName).substr(0, 16);
    std::size_t keep = room - digest.size();
    while (keep > 0 && (static_cast<unsigned char>(packageName[keep]) & 0xC0) == 0x80) {
        --keep; // not inside a character
    }
    return packageName.substr(0, keep) + digest + std::string(kJournalSuffix);
}

} // namespace

std::filesystem::path packageJournalPath(const std::filesystem::path& package) {
    return package.parent_path() / pathFromUtf8(journalName(utf8FromPath(package.filename())));
}

Status writePackageJournal(const std::filesystem::path& package, const PackageJournalEntry& entry) {
    const std::filesystem::path journal = packageJournalPath(package);
    std::filesystem::path temporary = journal;
    temporary += std::string(kPartSuffix);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << (entry.previousSize ? std::to_string(*entry.previousSize) : std::string("absent")) << "\n"
            << entry.uniqid << "\n"
            << entry.remark;
        out.close();
        if (out.fail()) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return Failure{"Cannot write file \"" + utf8FromPath(journal) + "\""};
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, journal, ec);
    if (ec) {
        return Failure{"Cannot write file \"" + utf8FromPath(journal) + "\". " + ec.message()};
    }
    return {};
}

void removePackageJournal(const std::filesystem::path& package) {
    std::error_code ignored;
    std::filesystem::remove(packageJournalPath(package), ignored);
}

std::optional<PackageJournalEntry> readPackageJournal(const std::filesystem::path& package) {
    std::ifstream in(packageJournalPath(package), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string size;
    std::string id;
    if (!std::getline(in, size) || !std::getline(in, id)) {
        return std::nullopt;
    }
    PackageJournalEntry entry;
    try {
        if (size != "absent") {
            entry.previousSize = std::stoull(size);
        }
        entry.uniqid = std::stoll(id);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::stringstream rest;
    rest << in.rdbuf();
    entry.remark = rest.str();
    return entry;
}

JournalRecovery recoverPackageJournal(const Database& db, const std::filesystem::path& package) {
    const std::optional<PackageJournalEntry> entry = readPackageJournal(package);
    if (!entry) {
        // A journal cut short was never followed by a write: the package is as it was.
        removePackageJournal(package);
        return JournalRecovery::NothingToDo;
    }
    Statement st = db.prepare("select remark from TB_URL where uniqid=? and IsDownload=1");
    st.bind(1, entry->uniqid);
    const bool committed = st.step() && st.text(0) == entry->remark;
    JournalRecovery result = JournalRecovery::RowKept;
    if (!committed) {
        std::error_code ec;
        if (!entry->previousSize) {
            std::filesystem::remove(package, ec);
        } else if (std::filesystem::exists(package, ec) &&
                   std::filesystem::file_size(package, ec) > *entry->previousSize) {
            std::filesystem::resize_file(package, *entry->previousSize, ec);
        }
        result = JournalRecovery::RowRemoved;
    }
    removePackageJournal(package);
    return result;
}

} // namespace quorlin
