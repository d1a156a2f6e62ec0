#pragma once

// A thin RAII wrapper over the SQLCipher C API. Every value reaches SQL as a bound parameter;
// statement texts are constants of the program, never assembled from data.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace quorlin {

// A database failure, carrying SQLite's own message.
class DbError : public std::runtime_error {
  public:
    DbError(const std::string& message, int code) : std::runtime_error(message), m_code(code) {}
    int code() const { return m_code; }
    // The database file cannot be written (a read-only file, folder or medium).
    bool readOnly() const;

  private:
    int m_code;
};

class Statement {
  public:
    Statement() = default;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters are numbered from 1, as in SQLite. Each bind returns *this for chaining.
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, double value);

    // Advances to the next row; false when there is none. Throws DbError on failure.
    bool step();
    // Runs a statement that returns no rows (or ignores them).
    void run();
    // Ready to run again with new bindings.
    void reset();

    int columnCount() const;
    std::string columnName(int column) const;
    bool isNull(int column) const;
    // The column as text; NULL gives empty text. Numbers come as SQLite prints them.
    std::string text(int column) const;
    // The same without a copy: valid until the next step, reset or the end of the statement.
    std::string_view textView(int column) const;
    std::int64_t int64(int column) const;
    double real(int column) const;
    // A column that holds a number: its text exactly as text() gives it, into `out` (whose storage
    // is reused), written here rather than by SQLite's own conversion, which costs more than the
    // rest of reading a row (a million list rows read their two number columns in a quarter of a
    // second less). False, and `out` untouched, for a column that holds no number.
    bool numberText(int column, std::string& out) const;

  private:
    void check(int rc) const;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
};

// Cipher page sizes: new databases get 4096-byte pages (a scan of a long item list reads about half
// as fast again as with 1024-byte ones); databases made before have 1024-byte pages and open too,
// until the folder's writer moves them to the larger size.
inline constexpr int kCipherPageSize = 4096;
inline constexpr int kOldCipherPageSize = 1024;

class Database {
  public:
    Database() = default;
    ~Database();
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens (or, with create, makes) an encrypted database. The key is checked at once: a wrong
    // password or a file that is not a database throws DbError and leaves the file untouched. A
    // new file gets kCipherPageSize; an existing one opens with either page size: the size named by
    // a rollback journal or WAL left beside it first, else the new size (a failed key check costs
    // no key derivation with raw key data).
    static Database open(const std::filesystem::path& file, const std::string& password, bool create = false);

    bool isOpen() const { return m_db != nullptr; }
    // The file was opened for reading only (the engine does so, without an error, when it may not
    // write the file).
    bool readOnly() const;
    const std::filesystem::path& path() const { return m_path; }
    // The cipher page size the file opened with.
    int cipherPageSize() const { return m_pageSize; }
    // A second connection to the same file with the same key, for another thread (one connection
    // per thread).
    Database openAnother() const { return open(m_path, m_password); }
    // After the file was re-keyed through handle(): the key openAnother() uses.
    void keyChanged(std::string password);

    Statement prepare(std::string_view sql) const;
    // Runs SQL text without parameters (schema statements, pragmas); several statements allowed.
    void exec(std::string_view sql) const;
    // First column of the first row as text, or nullopt when there is no row.
    std::optional<std::string> scalarText(std::string_view sql) const;
    std::int64_t lastInsertId() const;
    int changes() const;

    sqlite3* handle() const { return m_db; }

    // Refuses every commit of this connection while `allowed` says no: the transaction is rolled
    // back and the statement (or Transaction::commit) throws DbError with `refusal` as its text.
    // Reads go on. For the connections of a program that may stop being the folder's writer while
    // it runs; asked once a commit, so it must be cheap.
    void refuseCommitsUnless(std::function<bool()> allowed, std::string refusal);

  private:
    struct CommitGuard;
    static int commitHook(void* guard);
    static Database openWithPageSize(const std::filesystem::path& file, const std::string& password,
                                     bool create, int pageSize);
    sqlite3* m_db = nullptr;
    int m_pageSize = kCipherPageSize;
    std::filesystem::path m_path;
    std::string m_password;                     // for openAnother(); never shown or logged
    std::shared_ptr<CommitGuard> m_commitGuard; // where the connection's commit hook points
};

// Runs the work in one transaction: commit() makes it stick; leaving the scope without commit()
// rolls everything back, so a cancel, an error or a crash keeps the earlier content whole.
class Transaction {
  public:
    explicit Transaction(const Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

  private:
    const Database& m_db;
    bool m_done = false;
};

} // namespace quorlin
