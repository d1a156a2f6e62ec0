#include "acquire/package_journal.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace quorlin {

std::filesystem::path packageJournalPath(const std::filesystem::path& package) {
    std::filesystem::path path = package;
    path += ".journal";
    return path;
}

std::string writePackageJournal(const std::filesystem::path& package, const PackageJournalEntry& entry) {
    const std::filesystem::path journal = packageJournalPath(package);
    std::filesystem::path temporary = journal;
    temporary += ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << (entry.previousSize ? std::to_string(*entry.previousSize) : std::string("absent")) << "\n"
            << entry.uniqid << "\n"
            << entry.remark;
        out.close();
        if (out.fail()) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return "Cannot write file \"" + journal.string() + "\"";
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, journal, ec);
    if (ec) {
        return "Cannot write file \"" + journal.string() + "\". " + ec.message();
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
