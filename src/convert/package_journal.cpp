#include "convert/package_journal.h"

#include "base/md5.h"
#include "base/platform.h"
#include "base/text_files.h"
#include "items/run_item_store.h"

#include <cerrno>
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

// Recorded paths are absolute: a run started from another folder finds the same journal.
std::string recordedPath(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return utf8FromPath(ec ? path : absolute);
}

void forgetRecord(const Database& db, const std::filesystem::path& package) {
    Statement st = db.prepare("delete from TB_JOURNAL where journal_path=?");
    st.bind(1, recordedPath(packageJournalPath(package)));
    st.run();
}

} // namespace

std::filesystem::path packageJournalPath(const std::filesystem::path& package) {
    return package.parent_path() / pathFromUtf8(journalName(utf8FromPath(package.filename())));
}

Status recordPackageJournal(const Database& db, const std::filesystem::path& package) {
    try {
        Statement st = db.prepare("insert or replace into TB_JOURNAL(journal_path,package_path) values(?,?)");
        st.bind(1, recordedPath(packageJournalPath(package))).bind(2, recordedPath(package));
        st.run();
    } catch (const DbError& error) {
        return Failure{error.what()};
    }
    return {};
}

Status writePackageJournal(const std::filesystem::path& package, const PackageJournalEntry& entry) {
    const std::filesystem::path journal = packageJournalPath(package);
    std::filesystem::path temporary = journal;
    temporary += std::string(kPartSuffix);
    {
        errno = 0;
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << (entry.previousSize ? std::to_string(*entry.previousSize) : std::string("absent")) << "\n"
            << entry.uniqid << "\n"
            << entry.remark;
        out.close();
        if (out.fail()) {
            const int error = errno;
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            if (isDiskFullErrno(error)) {
                // The journal is part of saving the package, and beside it: the user knows the package.
                return Failure{diskFullReason(package)};
            }
            return Failure{"Cannot write file \"" + utf8FromPath(journal) + "\""};
        }
    }
    // On the disk, under its name, before the package is touched: after a power cut the package
    // may hold the row's bytes, and only the journal tells how to take them out again.
    std::error_code ec;
    if (flushFileToDisk(temporary, ec)) {
        std::filesystem::rename(temporary, journal, ec);
    }
    if (!ec) {
        flushFolderToDisk(journal.parent_path(), ec);
    }
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        if (isDiskFull(ec)) {
            return Failure{diskFullReason(package)};
        }
        return Failure{"Cannot write file \"" + utf8FromPath(journal) + "\". " + ec.message()};
    }
    return {};
}

void removePackageJournal(const std::filesystem::path& package) {
    std::error_code ignored;
    std::filesystem::remove(packageJournalPath(package), ignored);
}

void removePackageJournal(const Database& db, const std::filesystem::path& package) {
    removePackageJournal(package);
    try {
        forgetRecord(db, package);
    } catch (const DbError&) {
        // The record points at no file now; the next mending drops it.
    }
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

namespace {

enum class CutBack { Done, PackageGone, Failed };

// The package as it was before the row: cut back to its earlier length, or removed when the row
// created it.
CutBack cutBack(const std::filesystem::path& package, const PackageJournalEntry& entry, std::string& error) {
    // The package as it was is flushed to the disk before the journal goes: a power cut then must
    // not bring the row's bytes back without the journal that takes them out.
    std::error_code ec;
    if (!entry.previousSize) {
        if (std::filesystem::remove(package, ec)) {
            flushFolderToDisk(package.parent_path(), ec);
        }
    } else if (!std::filesystem::exists(package, ec)) {
        return CutBack::PackageGone;
    } else if (std::filesystem::file_size(package, ec) > *entry.previousSize) {
        std::filesystem::resize_file(package, *entry.previousSize, ec);
        if (!ec) {
            flushFileToDisk(package, ec);
        }
    }
    if (ec) {
        error = ec.message();
        return CutBack::Failed;
    }
    return CutBack::Done;
}

bool rowCommitted(const Database& db, const PackageJournalEntry& entry) {
    const std::optional<std::string> remark = downloadedItemRemark(db, entry.uniqid);
    return remark && *remark == entry.remark;
}

} // namespace

JournalRecovery recoverPackageJournal(const Database& db, const std::filesystem::path& package) {
    std::error_code ec;
    if (!std::filesystem::exists(packageJournalPath(package), ec)) {
        return JournalRecovery::NothingToDo; // the usual case: nothing written, not even a record
    }
    const std::optional<PackageJournalEntry> entry = readPackageJournal(package);
    if (!entry) {
        // A journal cut short was never followed by a write: the package is as it was.
        removePackageJournal(package);
        forgetRecord(db, package);
        return JournalRecovery::NothingToDo;
    }
    JournalRecovery result = JournalRecovery::RowKept;
    if (!rowCommitted(db, *entry)) {
        std::string ignored;
        (void)cutBack(package, *entry, ignored);
        result = JournalRecovery::RowRemoved;
    }
    removePackageJournal(package);
    forgetRecord(db, package);
    return result;
}

std::vector<std::string> mendPackageJournals(const Database& db) {
    std::vector<std::pair<std::string, std::string>> recorded;
    {
        Statement st = db.prepare("select journal_path,package_path from TB_JOURNAL");
        while (st.step()) {
            recorded.emplace_back(st.text(0), st.text(1));
        }
    }
    std::vector<std::string> notes;
    for (const auto& record : recorded) {
        const std::string& journalText = record.first;
        const std::string& packageText = record.second;
        const std::filesystem::path journal = pathFromUtf8(journalText);
        const std::filesystem::path package = pathFromUtf8(packageText);
        const auto forget = [&db, &journalText] {
            Statement st = db.prepare("delete from TB_JOURNAL where journal_path=?");
            st.bind(1, journalText);
            st.run();
        };
        std::error_code ec;
        if (!std::filesystem::exists(journal, ec)) {
            forget(); // removed after the save, or the save stopped before its journal was written
            continue;
        }
        const std::optional<PackageJournalEntry> entry = readPackageJournal(package);
        if (!entry) {
            notes.push_back(std::string(kJournalUnreadableText) + journalText);
            std::filesystem::remove(journal, ec);
            forget();
            continue;
        }
        if (!rowCommitted(db, *entry)) {
            std::string error;
            switch (cutBack(package, *entry, error)) {
            case CutBack::Done:
                break;
            case CutBack::PackageGone:
                notes.push_back(std::string(kJournalPackageGoneText) + packageText);
                break;
            case CutBack::Failed:
                // Kept for the next start: the package may be held open by another program now.
                notes.push_back(std::string(kJournalCutBackFailedText) + packageText + " (" + error + ")");
                continue;
            }
        }
        std::filesystem::remove(journal, ec);
        forget();
    }
    return notes;
}

std::vector<std::string> mendPackageJournalsAtStart(const Database& db) noexcept {
    try {
        Transaction transaction(db);
        std::vector<std::string> notes = mendPackageJournals(db);
        transaction.commit();
        return notes;
    } catch (const std::exception& error) {
        try {
            return {std::string(kJournalMendFailedText) + error.what()};
        } catch (...) {
            return {};
        }
    }
}

} // namespace quorlin
