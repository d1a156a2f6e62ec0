#include "store/database.h"

#include "base/secret_memory.h"
#include "base/text_files.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>

namespace quorlin {

bool DbError::readOnly() const {
    return (m_code & 0xFF) == SQLITE_READONLY;
}

namespace {

// Why the commit hook of this thread's last refused commit refused it (see refuseCommitsUnless):
// SQLite itself only says "constraint failed".
thread_local std::string t_commitRefusal;

std::string errorText(sqlite3* db, int rc, const char* given = nullptr) {
    if (db && sqlite3_extended_errcode(db) == SQLITE_CONSTRAINT_COMMITHOOK && !t_commitRefusal.empty()) {
        return std::exchange(t_commitRefusal, {});
    }
    if (given) {
        return given;
    }
    return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
}

[[noreturn]] void fail(sqlite3* db, int rc) {
    throw DbError(errorText(db, rc), rc);
}

std::uint32_t bigEndianAt(const unsigned char* bytes, std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

// The page size named in the header of a rollback journal or a WAL beside the file (headers the
// cipher leaves plain), or 0 when there is neither. The engine plays a journal or a WAL back at the
// first read, with the page size the connection was given: a file left with one by a kill must
// open with its own size at the first try, never read with the other.
int pageSizeOfJournals(const std::filesystem::path& file) {
    struct Header {
        const char* suffix;
        std::size_t length;
        std::size_t sizeAt;
        bool (*valid)(const unsigned char*);
    };
    static constexpr Header headers[] = {
        {"-journal", 28, 24,
         [](const unsigned char* b) {
             static constexpr unsigned char magic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
             return std::equal(magic, magic + 8, b);
         }},
        {"-wal", 32, 8, [](const unsigned char* b) { return (bigEndianAt(b, 0) & ~1u) == 0x377f0682u; }},
    };
    for (const Header& header : headers) {
        std::ifstream in(pathFromUtf8(utf8FromPath(file) + header.suffix), std::ios::binary);
        unsigned char bytes[32] = {};
        if (in && in.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(header.length)) &&
            header.valid(bytes)) {
            const std::uint32_t size = bigEndianAt(bytes, header.sizeAt);
            if (size == kCipherPageSize || size == kOldCipherPageSize) {
                return static_cast<int>(size);
            }
        }
    }
    return 0;
}

} // namespace

Statement::~Statement() {
    if (m_stmt) {
        sqlite3_finalize(m_stmt);
    }
}

Statement::Statement(Statement&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_stmt(std::exchange(other.m_stmt, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        if (m_stmt) {
            sqlite3_finalize(m_stmt);
        }
        m_db = std::exchange(other.m_db, nullptr);
        m_stmt = std::exchange(other.m_stmt, nullptr);
    }
    return *this;
}

void Statement::check(int rc) const {
    if (rc != SQLITE_OK) {
        fail(m_db, rc);
    }
}

Statement& Statement::bind(int index, std::string_view text) {
    check(sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    check(sqlite3_bind_int64(m_stmt, index, value));
    return *this;
}

Statement& Statement::bind(int index, double value) {
    check(sqlite3_bind_double(m_stmt, index, value));
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    // sqlite3_reset carries the precise error code of the failed step.
    sqlite3_reset(m_stmt);
    fail(m_db, rc);
}

void Statement::run() {
    while (step()) {
    }
    reset();
}

void Statement::reset() {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int Statement::columnCount() const {
    return sqlite3_column_count(m_stmt);
}

std::string Statement::columnName(int column) const {
    const char* name = sqlite3_column_name(m_stmt, column);
    return name ? name : "";
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

std::string Statement::text(int column) const {
    const auto* data = sqlite3_column_text(m_stmt, column);
    if (!data) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(data),
                       static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)));
}

std::string_view Statement::textView(int column) const {
    const auto* data = sqlite3_column_text(m_stmt, column);
    if (!data) {
        return {};
    }
    return {reinterpret_cast<const char*>(data),
            static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column))};
}

std::int64_t Statement::int64(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

double Statement::real(int column) const {
    return sqlite3_column_double(m_stmt, column);
}

namespace {

// SQLite writes a real as "%!.15g": 15 significant digits, trailing zeros dropped but one kept
// after the point ("25.0"), an exponent below 1e-4 and from 1e15 on. Written here only where the
// result is certain: a value whose shortest decimal that reads back as it has at most 15 digits
// lies far from any 15-digit rounding boundary, so SQLite's extended-precision digits are that
// decimal's digits too. Other values (and zero, whose sign SQLite drops) are left to SQLite.
bool realText(double value, std::string& out) {
    if (!std::isfinite(value) || value == 0) {
        return false;
    }
    std::array<char, 32> scientific{};
    const auto written = std::to_chars(scientific.data(), scientific.data() + scientific.size(), value,
                                       std::chars_format::scientific);
    if (written.ec != std::errc()) {
        return false;
    }
    // "-d.ddde+XX": the sign, the digits and the decimal exponent.
    const std::string_view text(scientific.data(), static_cast<std::size_t>(written.ptr - scientific.data()));
    const bool negative = text.front() == '-';
    const std::size_t e = text.find('e');
    int exponent = 0;
    if (std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent).ec !=
        std::errc()) {
        return false;
    }
    if (exponent < -4 || exponent > 14) {
        return false;
    }
    std::array<char, 15> digits{};
    std::size_t count = 0;
    for (std::size_t i = negative ? 1 : 0; i < e; ++i) {
        if (text[i] != '.') {
            if (count == digits.size()) {
                return false;
            }
            digits[count++] = text[i];
        }
    }
    while (count > 1 && digits[count - 1] == '0') {
        --count;
    }
    out.clear();
    if (negative) {
        out += '-';
    }
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out.append(digits.data(), count);
        return true;
    }
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (count <= whole) {
        out.append(digits.data(), count);
        out.append(whole - count, '0');
        out += ".0";
    } else {
        out.append(digits.data(), whole);
        out += '.';
        out.append(digits.data() + whole, count - whole);
    }
    return true;
}

} // namespace

bool Statement::numberText(int column, std::string& out) const {
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER: {
        std::array<char, 24> digits{};
        const auto written =
            std::to_chars(digits.data(), digits.data() + digits.size(), sqlite3_column_int64(m_stmt, column));
        out.assign(digits.data(), written.ptr);
        return true;
    }
    case SQLITE_FLOAT:
        if (realText(sqlite3_column_double(m_stmt, column), out)) {
            return true;
        }
        out.assign(textView(column));
        return true;
    default:
        return false;
    }
}

Database::~Database() {
    if (m_db) {
        sqlite3_close_v2(m_db);
    }
    wipeSecret(m_password);
}

Database::Database(Database&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_pageSize(other.m_pageSize), m_path(std::move(other.m_path)),
      m_password(std::move(other.m_password)), m_commitGuard(std::move(other.m_commitGuard)) {}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        if (m_db) {
            sqlite3_close_v2(m_db);
        }
        m_db = std::exchange(other.m_db, nullptr);
        m_pageSize = other.m_pageSize;
        m_path = std::move(other.m_path);
        wipeSecret(m_password);
        m_password = std::move(other.m_password);
        m_commitGuard = std::move(other.m_commitGuard);
    }
    return *this;
}

struct Database::CommitGuard {
    std::function<bool()> allowed;
    std::string refusal;
};

int Database::commitHook(void* guard) {
    const auto* commitGuard = static_cast<const CommitGuard*>(guard);
    if (commitGuard->allowed()) {
        return 0;
    }
    t_commitRefusal = commitGuard->refusal;
    return 1; // SQLite rolls the transaction back
}

void Database::refuseCommitsUnless(std::function<bool()> allowed, std::string refusal) {
    // Held apart from the object, which moves: the hook keeps pointing at the same guard.
    m_commitGuard = std::make_shared<CommitGuard>(CommitGuard{std::move(allowed), std::move(refusal)});
    sqlite3_commit_hook(m_db, &Database::commitHook, m_commitGuard.get());
}

void Database::keyChanged(std::string password) {
    wipeSecret(m_password);
    m_password = std::move(password);
}

Database Database::open(const std::filesystem::path& file, const std::string& password, bool create) {
    if (create) {
        return openWithPageSize(file, password, true, kCipherPageSize);
    }
    const int firstSize =
        pageSizeOfJournals(file) == kOldCipherPageSize ? kOldCipherPageSize : kCipherPageSize;
    const int otherSize = firstSize == kCipherPageSize ? kOldCipherPageSize : kCipherPageSize;
    std::optional<DbError> first;
    try {
        return openWithPageSize(file, password, false, firstSize);
    } catch (const DbError& e) {
        // The page size is part of what deciphers a page: read with the other size, the first page
        // fails its check as a wrong key would (or as damage would). Anything else (a lock, an
        // unreadable file) is no matter of the size.
        if (e.code() != SQLITE_NOTADB && e.code() != SQLITE_CORRUPT) {
            throw;
        }
        first = e;
    }
    try {
        return openWithPageSize(file, password, false, otherSize);
    } catch (const DbError& e) {
        // A wrong key fails both ways; damage found with one size is the better message.
        if (e.code() == SQLITE_NOTADB && first->code() != SQLITE_NOTADB) {
            throw *first;
        }
        throw;
    }
}

Database Database::openWithPageSize(const std::filesystem::path& file, const std::string& password,
                                    bool create, int pageSize) {
    Database result;
    result.m_path = file;
    result.m_pageSize = pageSize;
    result.m_password = password;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(utf8FromPath(file).c_str(), &db, flags, nullptr);
    result.m_db = db;
    if (rc != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        throw DbError(message + ": " + utf8FromPath(file), rc);
    }
    if (sqlite3_key(db, password.data(), static_cast<int>(password.size())) != SQLITE_OK) {
        fail(db, SQLITE_ERROR);
    }
    // Before the first read: another program closing its connection checkpoints the WAL under
    // an exclusive lock, and the key check below must wait for it rather than fail.
    sqlite3_busy_timeout(db, 5000);
    // Cipher parameters are pinned so that a later SQLCipher with other defaults still opens
    // files written by this one.
    result.exec("PRAGMA cipher_page_size = " + std::to_string(pageSize) + "; PRAGMA kdf_iter = 64000;");
    // Checks the key now: a wrong password fails here, before anything is written.
    result.scalarText("SELECT count(*) FROM sqlite_master");
    result.exec("PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON;");
    // Every commit reaches the disk before it returns, whatever the library's build defaults to. A
    // run removes a row's package journal right after the commit that marks it downloaded; a
    // commit lost to a power cut after that would leave the row in the package, unmarked and
    // without a journal to take it out, and the next run would write it twice.
    result.exec("PRAGMA synchronous = FULL;");
    // Every page read is deciphered; the default cache (2 MB) is smaller than the item table of a
    // long list, so each list reload or keyword filter deciphered the whole table again. A cache of
    // 256 MB keeps the table of a million rows deciphered (a reload then reads it about a third
    // faster); it grows only as pages are read, so a short list costs no more than before.
    result.exec("PRAGMA cache_size = -262144;");
    return result;
}

Statement Database::prepare(std::string_view sql) const {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        fail(m_db, rc);
    }
    return Statement(m_db, stmt);
}

void Database::exec(std::string_view sql) const {
    std::string text(sql);
    char* error = nullptr;
    const int rc = sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = errorText(m_db, rc, error);
        sqlite3_free(error);
        throw DbError(message, rc);
    }
}

std::optional<std::string> Database::scalarText(std::string_view sql) const {
    Statement st = prepare(sql);
    if (!st.step()) {
        return std::nullopt;
    }
    return st.text(0);
}

std::int64_t Database::lastInsertId() const {
    return sqlite3_last_insert_rowid(m_db);
}

bool Database::readOnly() const {
    return m_db != nullptr && sqlite3_db_readonly(m_db, "main") == 1;
}

int Database::changes() const {
    return sqlite3_changes(m_db);
}

Transaction::Transaction(const Database& db) : m_db(db) {
    m_db.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    if (!m_done) {
        try {
            m_db.exec("ROLLBACK");
        } catch (...) {
            // Nothing more can be done in a destructor; the connection rolls back on close.
        }
    }
}

void Transaction::commit() {
    m_db.exec("COMMIT");
    m_done = true;
}

} // namespace quorlin
