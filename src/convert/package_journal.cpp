#include "convert/package_journal.h"

#include "base/md5.h"
#include "base/platform.h"
#include "base/text_files.h"
#include "store/db_messages.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

namespace quorlin {

namespace {

constexpr std::string_view kJournalSuffix = ".journal";
constexpr std::string_view kPartSuffix = ".part";
// A journal of this form keeps the row's bytes; an older one (its first line a length) did not,
// and cannot show whether the package is still as its save left it.
constexpr std::string_view kJournalFirstLine = "quorlin2 package journal 2";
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

void forgetRecordedJournal(const Database& db, const std::string& journalText) {
    Statement st = db.prepare("delete from TB_JOURNAL where journal_path=?");
    st.bind(1, journalText);
    st.run();
}

} // namespace

std::filesystem::path packageJournalPath(const std::filesystem::path& package) {
    return package.parent_path() / pathFromUtf8(journalName(utf8FromPath(package.filename())));
}

void forgetPackageJournal(const Database& db, const std::filesystem::path& package) {
    forgetRecordedJournal(db, recordedPath(packageJournalPath(package)));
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
        out << kJournalFirstLine << "\n"
            << (entry.previousSize ? std::to_string(*entry.previousSize) : std::string("absent")) << "\n"
            << entry.uniqid << "\n"
            << entry.row.size() << "\n"
            << md5Hex(entry.row) << "\n";
        out.write(entry.row.data(), static_cast<std::streamsize>(entry.row.size()));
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
        forgetPackageJournal(db, package);
    } catch (const DbError&) {
        // The record points at no file now; the next mending drops it.
    }
}

namespace {

std::optional<PackageJournalEntry> readJournalFile(const std::filesystem::path& journal) {
    std::ifstream in(journal, std::ios::binary);
    std::string first;
    std::string size;
    std::string id;
    std::string length;
    std::string digest;
    if (!in || !std::getline(in, first) || first != kJournalFirstLine || !std::getline(in, size) ||
        !std::getline(in, id) || !std::getline(in, length) || !std::getline(in, digest)) {
        return std::nullopt;
    }
    PackageJournalEntry entry;
    std::size_t rowLength = 0;
    try {
        if (size != "absent") {
            entry.previousSize = std::stoull(size);
        }
        entry.uniqid = std::stoll(id);
        rowLength = std::stoull(length);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::stringstream rest;
    rest << in.rdbuf();
    entry.row = rest.str();
    // Whole, as it was written: the journal's own copy of the row decides what is cut.
    if (entry.row.size() != rowLength || md5Hex(entry.row) != digest) {
        return std::nullopt;
    }
    return entry;
}

} // namespace

std::optional<PackageJournalEntry> readPackageJournal(const std::filesystem::path& package) {
    return readJournalFile(packageJournalPath(package));
}

namespace {

// What the package holds now against what the save left: its earlier length, then all or the
// first part of the row's bytes. Anything else was written by someone else since.
enum class PackageState { AsTheSaveLeftIt, Changed, Gone, Unreadable };

PackageState packageState(const std::filesystem::path& package, const PackageJournalEntry& entry,
                          std::uintmax_t& size) {
    std::error_code ec;
    if (!std::filesystem::exists(package, ec)) {
        return ec ? PackageState::Unreadable : PackageState::Gone;
    }
    if (!std::filesystem::is_regular_file(package, ec)) {
        return ec ? PackageState::Unreadable : PackageState::Changed; // no save leaves a folder there
    }
    size = std::filesystem::file_size(package, ec);
    if (ec) {
        return PackageState::Unreadable;
    }
    const std::uintmax_t before = entry.previousSize.value_or(0);
    if (size < before || size - before > entry.row.size()) {
        return PackageState::Changed;
    }
    std::ifstream in(package, std::ios::binary);
    std::string tail(static_cast<std::size_t>(size - before), '\0');
    in.seekg(static_cast<std::streamoff>(before));
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    if (!in) {
        return PackageState::Unreadable;
    }
    return entry.row.compare(0, tail.size(), tail) == 0 ? PackageState::AsTheSaveLeftIt
                                                        : PackageState::Changed;
}

// The package as it was before the row: cut back to its earlier length, or removed when the row
// created it (it holds nothing but the save's own bytes then). The result is flushed to the disk
// before the journal goes: a power cut then must not bring the row's bytes back without the
// journal that takes them out.
bool cutBack(const std::filesystem::path& package, const PackageJournalEntry& entry, std::uintmax_t size,
             std::string& error) {
    std::error_code ec;
    if (!entry.previousSize) {
        if (std::filesystem::remove(package, ec)) {
            flushFolderToDisk(package.parent_path(), ec);
        }
    } else if (size > *entry.previousSize) {
        std::filesystem::resize_file(package, *entry.previousSize, ec);
        if (!ec) {
            flushFileToDisk(package, ec);
        }
    }
    if (ec) {
        error = ec.message();
        return false;
    }
    return true;
}

struct MendStep {
    std::optional<std::string> note;
    bool keepRecord = false; // to be tried again at a later mending
};

// Mends the save whose record names this journal: the record says its row never committed.
MendStep mendSave(const std::filesystem::path& journal, const std::filesystem::path& package,
                  const std::string& journalText, const std::string& packageText) {
    std::error_code ec;
    if (!std::filesystem::is_directory(journal.parent_path(), ec)) {
        return {std::nullopt, true}; // the package's folder cannot be reached now
    }
    if (!std::filesystem::exists(journal, ec)) {
        // The save stopped before its journal was written: the package was not touched.
        return {std::nullopt, ec.operator bool()};
    }
    const std::optional<PackageJournalEntry> entry = readJournalFile(journal);
    MendStep step;
    if (!entry) {
        step.note = std::string(kJournalUnreadableText) + journalText;
    } else {
        std::uintmax_t size = 0;
        switch (packageState(package, *entry, size)) {
        case PackageState::AsTheSaveLeftIt:
            if (std::string error; !cutBack(package, *entry, size, error)) {
                // Kept for the next start: the package may be held open by another program now.
                return {std::string(kJournalCutBackFailedText) + packageText + " (" + error + ")", true};
            }
            break;
        case PackageState::Changed:
            step.note = kJournalChangedLead + packageText + kJournalChangedTail;
            break;
        case PackageState::Gone:
            if (entry->previousSize) {
                step.note = std::string(kJournalPackageGoneText) + packageText;
            } // else the save's new file is gone, and its row with it
            break;
        case PackageState::Unreadable:
            return {std::string(kJournalCutBackFailedText) + packageText, true};
        }
    }
    std::filesystem::remove(journal, ec);
    return step;
}

bool isRecorded(const Database& db, const std::string& journalText) {
    Statement st = db.prepare("select 1 from TB_JOURNAL where journal_path=?");
    st.bind(1, journalText);
    return st.step();
}

std::vector<std::pair<std::string, std::string>> recordedJournals(const Database& db) {
    std::vector<std::pair<std::string, std::string>> recorded;
    Statement st = db.prepare("select journal_path,package_path from TB_JOURNAL");
    while (st.step()) {
        recorded.emplace_back(st.text(0), st.text(1));
    }
    return recorded;
}

std::vector<std::string> mendRecorded(const Database& db,
                                      const std::vector<std::pair<std::string, std::string>>& recorded) {
    std::vector<std::string> notes;
    for (const auto& [journalText, packageText] : recorded) {
        MendStep step =
            mendSave(pathFromUtf8(journalText), pathFromUtf8(packageText), journalText, packageText);
        if (step.note) {
            notes.push_back(std::move(*step.note));
        }
        if (!step.keepRecord) {
            forgetRecordedJournal(db, journalText);
        }
    }
    return notes;
}

} // namespace

std::optional<std::string> recoverPackageJournal(const Database& db, const std::filesystem::path& package) {
    const std::filesystem::path journal = packageJournalPath(package);
    std::error_code ec;
    if (!std::filesystem::exists(journal, ec)) {
        return std::nullopt; // the usual case: nothing written, not even a record
    }
    const std::string journalText = recordedPath(journal);
    if (!isRecorded(db, journalText)) {
        // Its record went with the row's commit; only the removal of the file was lost.
        removePackageJournal(package);
        return std::nullopt;
    }
    std::vector<std::string> notes = mendRecorded(db, {{journalText, recordedPath(package)}});
    return notes.empty() ? std::nullopt : std::optional<std::string>(std::move(notes.front()));
}

std::vector<std::string> mendPackageJournals(const Database& db) {
    return mendRecorded(db, recordedJournals(db));
}

std::vector<std::string> mendPackageJournalsAtStart(const Database& db) noexcept {
    try {
        if (db.readOnly()) {
            return {std::string(kDatabaseReadOnlyLead) + utf8FromPath(db.path())};
        }
        // Reading needs no write: a database locked by another program is no reason for a note
        // while nothing was interrupted.
        if (recordedJournals(db).empty()) {
            return {};
        }
        Transaction transaction(db);
        std::vector<std::string> notes = mendPackageJournals(db);
        transaction.commit();
        return notes;
    } catch (const DbError& error) {
        try {
            if (error.readOnly()) {
                return {std::string(kDatabaseReadOnlyLead) + utf8FromPath(db.path())};
            }
            return {std::string(kJournalMendFailedText) + error.what()};
        } catch (...) {
            return {};
        }
    } catch (const std::exception& error) {
        try {
            return {std::string(kJournalMendFailedText) + error.what()};
        } catch (...) {
            return {};
        }
    }
}

} // namespace quorlin
