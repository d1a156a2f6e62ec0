/*
 * Writes a folder's database as one password-protected file and turns such a file back into a
 * database under a folder's own key. Both directions derive the same 64 bytes from password and
 * salt; one half opens the carried database, the other authenticates the text header. Writing
 * finishes the encrypted copy first, because the header states its length and hash. Restoring
 * checks in the reverse direction: header checksum, password, file length, program version, body
 * hash, then the database itself. Intermediate files are held by TemporaryFile, so an early return
 * or exception removes them; a successful preparation hands its result to the caller.
 */
#include "store/portable_backup.h"

#include "base/text_utils.h"

#include "base/platform.h"
#include "base/text_files.h"
#include "base/version_text.h"
#include "store/backup.h"
#include "store/database_check.h"
#include "store/program_database.h"
#include "store/schema.h"
#include "store/settings.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace quorlin {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kKeyBytes = 32;
// Only this many bytes are searched for the blank line that ends the header, so a header growing
// past it would be reported as incomplete on restore.
constexpr std::size_t kHeaderLimit = 8192;
// A header asking for more rounds than this is not one this program wrote; it would only stall.
constexpr std::uint32_t kRoundsLimit = 10'000'000;
// The window's layout and the notices belong to the desktop and account they were made on.
constexpr std::array kDesktopOnlyKeys = {ParamKey::TrayNoticeShown, ParamKey::WindowGeometry,
                                         ParamKey::ListColumnWidths, ParamKey::ListSortOrder,
                                         ParamKey::AccountKeyNoticeShown};
constexpr const char* kUnchanged = "\n数据没有改动.";

std::string hexOf(const unsigned char* bytes, std::size_t length) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        // The high half of the byte comes first: 0x3f gives "3f". Digits are lower case, and
        // bytesOfHex accepts no upper case.
        hex.push_back(digits[bytes[i] >> 4]);
        hex.push_back(digits[bytes[i] & 15]);
    }
    return hex;
}

std::optional<std::string> bytesOfHex(const std::string& hex) {
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        for (std::size_t j = i; j < i + 2; ++j) {
            const char c = hex[j];
            // Anything but 0-9 and a-f maps to -1 and rejects the whole text. "3f" gives 3, then 3
            // * 16 + 15 = 63. An empty text yields an empty string, not nullopt, so callers check
            // the length themselves.
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0) {
                return std::nullopt;
            }
            value = value * 16 + static_cast<unsigned>(digit);
        }
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

// The 64 bytes derived from the password: the database's raw key, then the header's HMAC key.
class DerivedKeys {
  public:
    // Fills both halves in one derivation. The same password, salt and rounds must be given on
    // restore, which is why the salt and rounds stand in the header in clear.
    DerivedKeys(const std::string& password, const std::string& salt, std::uint32_t rounds) {
        if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                              reinterpret_cast<const unsigned char*>(salt.data()),
                              static_cast<int>(salt.size()), static_cast<int>(rounds), EVP_sha512(),
                              static_cast<int>(m_bytes.size()), m_bytes.data()) != 1) {
            throw std::runtime_error("the key derivation failed");
        }
    }
    ~DerivedKeys() { OPENSSL_cleanse(m_bytes.data(), m_bytes.size()); }
    // Copying is barred so that the derived bytes stay in this one array, which the destructor
    // wipes.
    DerivedKeys(const DerivedKeys&) = delete;
    DerivedKeys& operator=(const DerivedKeys&) = delete;

    // SQLCipher's raw key text, "x'<64 hex digits>'"; the caller wipes it.
    std::string databaseKey() const { return "x'" + hexOf(m_bytes.data(), kKeyBytes) + "'"; }
    // Uses the second 32 bytes as the HMAC key, leaving the database key out of the header's
    // authentication. The result is 64 hexadecimal digits.
    std::string mac(const std::string& text) const {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (HMAC(EVP_sha256(), m_bytes.data() + kKeyBytes, static_cast<int>(kKeyBytes),
                 reinterpret_cast<const unsigned char*>(text.data()), text.size(), out, &length) == nullptr) {
            throw std::runtime_error("HMAC failed");
        }
        return hexOf(out, length);
    }

  private:
    std::array<unsigned char, 2 * kKeyBytes> m_bytes{};
};

// Wipes the key text however the scope ends.
struct WipedOnExit {
    // A reference, so the caller's own string is wiped. Declare the guard after that string:
    // locals are destroyed in reverse order, and the string must still exist when the wipe runs.
    std::string& secret;
    ~WipedOnExit() { wipeSecret(secret); }
};

struct DigestDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

class Sha256 {
  public:
    Sha256() : m_context(EVP_MD_CTX_new()) {
        if (!m_context || EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) != 1) {
            throw std::runtime_error("SHA-256 failed");
        }
    }
    void add(const char* data, std::size_t length) { EVP_DigestUpdate(m_context.get(), data, length); }
    // Finalizes the digest, so call it once, after the last add.
    std::string hex() {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(m_context.get(), out, &length);
        return hexOf(out, length);
    }

  private:
    std::unique_ptr<EVP_MD_CTX, DigestDeleter> m_context;
};

std::string sha256Of(const std::string& text) {
    Sha256 digest;
    digest.add(text.data(), text.size());
    return digest.hex();
}

// Reads `length` bytes of the stream from where it is into `sink`; false when the stream ends first.
template <class Sink> bool copyStream(std::istream& in, std::uint64_t length, Sink&& sink) {
    std::vector<char> buffer(1 << 20);
    while (length > 0) {
        // Caps each read at the 1 MiB buffer: a length of 2.5 MiB is passed on as 1, 1 and 0.5
        // MiB. Large databases therefore never sit in memory whole.
        const auto chunk = static_cast<std::streamsize>(std::min<std::uint64_t>(length, buffer.size()));
        // A read that comes up short fails the stream, and its partial chunk does not reach the
        // sink.
        if (!in.read(buffer.data(), chunk)) {
            return false;
        }
        sink(buffer.data(), static_cast<std::size_t>(chunk));
        length -= static_cast<std::uint64_t>(chunk);
    }
    return true;
}

std::string localStamp(std::chrono::system_clock::time_point when) {
    return localTimeText(when, "%Y-%m-%d %H:%M:%S");
}

void removeFiles(const fs::path& file) {
    std::error_code ec;
    // SQLite names its journal, write-ahead log and shared-memory files by appending to the
    // database's name. Errors are dropped because these files are often absent, and destructors
    // call this.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        fs::remove(pathFromUtf8(utf8FromPath(file) + suffix), ec);
    }
}

// Removes the file (and what the engine made beside it) when the scope ends, unless released.
class TemporaryFile {
  public:
    // Clears leftovers of the same name as well, so an interrupted earlier run cannot lend its
    // file or journal to this one.
    explicit TemporaryFile(fs::path file) : m_file(std::move(file)) { removeFiles(m_file); }
    ~TemporaryFile() {
        if (!m_file.empty()) {
            removeFiles(m_file);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const fs::path& path() const { return m_file; }
    // Leaves an empty path behind, which the destructor takes as nothing to remove; from then on
    // the caller answers for the file.
    fs::path release() { return std::exchange(m_file, fs::path()); }

  private:
    fs::path m_file;
};

struct ParsedHeader {
    std::string firstLine;
    std::map<std::string, std::string> fields;
    std::string macInput; // the header up to its "mac:" line
    std::string sumInput; // the header up to its "sum:" line
    std::size_t length = 0;
};

// The header's lines, or nullopt when the file holds no whole header.
std::optional<ParsedHeader> parseHeader(const std::string& start) {
    // The first blank line ends the header. What follows is binary database content and is never
    // parsed as lines.
    const auto end = start.find("\n\n");
    if (end == std::string::npos) {
        return std::nullopt;
    }
    ParsedHeader parsed;
    parsed.length = end + 2;
    // Keeping the newline of the last line makes each line take exactly its size plus one, so `at`
    // is the offset in `start` where the current line begins.
    std::istringstream lines(start.substr(0, end + 1));
    std::string line;
    std::size_t at = 0;
    std::getline(lines, parsed.firstLine);
    at += parsed.firstLine.size() + 1;
    while (std::getline(lines, line)) {
        const auto colon = line.find(": ");
        if (colon == std::string::npos) {
            return std::nullopt;
        }
        const std::string name = line.substr(0, colon);
        if (name == "mac") {
            // The text is cut before the current line. With "mac:" followed by "sum:", the HMAC
            // covers everything above both, while the checksum also covers the mac line. The
            // writer builds them in that order.
            parsed.macInput = start.substr(0, at);
        } else if (name == "sum") {
            parsed.sumInput = start.substr(0, at);
        }
        // The colon and space are skipped. A repeated name keeps its last value.
        parsed.fields[name] = line.substr(colon + 2);
        at += line.size() + 1;
    }
    return parsed;
}

// Every refusal text built here ends with the assurance that the data is unchanged, so use it only
// before the folder's database is replaced.
PreparedRestore problem(RestoreProblem kind, std::string message) {
    PreparedRestore result;
    result.problem = kind;
    result.message = std::move(message) + kUnchanged;
    return result;
}

PreparedRestore damaged(const fs::path& file, const std::string& reason) {
    return problem(RestoreProblem::Damaged,
                   "备份文件已损坏 (" + reason + "), 无法恢复: " + utf8FromPath(file));
}

std::optional<std::uint64_t> wholeNumber(const std::string& text) {
    // Nineteen digits reach at most 9,999,999,999,999,999,999, below the 64-bit limit of about
    // 1.8e19, so stoull cannot overflow. Signs and spaces are refused too, which stoull alone
    // would accept.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return std::stoull(text);
}

} // namespace

int compareVersions(const std::string& a, const std::string& b) {
    std::istringstream left(a);
    std::istringstream right(b);
    for (;;) {
        std::string x;
        std::string y;
        const bool moreLeft = static_cast<bool>(std::getline(left, x, '.'));
        const bool moreRight = static_cast<bool>(std::getline(right, y, '.'));
        if (!moreLeft && !moreRight) {
            return 0;
        }
        const auto xs = wholeNumber(x).value_or(0);
        const auto ys = wholeNumber(y).value_or(0);
        if (xs != ys) {
            return xs < ys ? -1 : 1;
        }
    }
}

// Builds the encrypted copy, describes it in the header, then joins both in a ".part" file that
// takes the final name only when complete. Any exception before the rename leaves an existing
// backup of that name alone, and the temporary files go with their scope.
PortableHeader writePortableBackup(const Database& db, const fs::path& file, const std::string& password,
                                   std::chrono::system_clock::time_point now) {
    if (password.empty()) {
        throw std::runtime_error("备份密码不能为空");
    }
    // A fresh salt for each backup gives different keys even when the same password is used again.
    std::string salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size())) != 1) {
        throw std::runtime_error("the system's random source failed");
    }
    const DerivedKeys keys(password, salt, kPortableBackupRounds);
    std::string databaseKey = keys.databaseKey();
    const WipedOnExit wipeKey{databaseKey};

    PortableHeader header;
    header.version = fileVersionText();
    header.made = localStamp(now);
    const TemporaryFile body(pathFromUtf8(utf8FromPath(file) + ".part-db"));
    copyDatabase(db, body.path(), databaseKey);
    int pageSize = 0;
    {
        const Database copy = Database::open(body.path(), databaseKey);
        pageSize = copy.cipherPageSize();
        // The desktop-only rows are deleted from the copy; the source database keeps them. The
        // enclosing block closes this connection before the file is measured and hashed, so both
        // describe its final content.
        Transaction tx(copy);
        Statement drop = copy.prepare("delete from _Parameter where NM = ?");
        for (int key : kDesktopOnlyKeys) {
            drop.bind(1, key).run();
        }
        tx.commit();
        header.items = std::stoll(copy.scalarText("select count(*) from TB_URL").value_or("0"));
    }
    std::error_code ec;
    const std::uint64_t bodyLength = fs::file_size(body.path(), ec);
    if (ec) {
        throw std::runtime_error("cannot read " + utf8FromPath(body.path()) + ": " + ec.message());
    }
    Sha256 bodyHash;
    {
        std::ifstream in(body.path(), std::ios::binary);
        if (!copyStream(in, bodyLength,
                        [&bodyHash](const char* data, std::size_t n) { bodyHash.add(data, n); })) {
            throw std::runtime_error("cannot read " + utf8FromPath(body.path()));
        }
    }
    std::string text = std::string(kPortableBackupMagic) + "\n";
    text += "program: Quorlin2 " + header.version + "\n";
    text += "made: " + header.made + "\n";
    text += "items: " + std::to_string(header.items) + "\n";
    text += "kdf: PBKDF2-HMAC-SHA512 " + std::to_string(kPortableBackupRounds) + " " +
            hexOf(reinterpret_cast<const unsigned char*>(salt.data()), salt.size()) + "\n";
    text += "database: SQLCipher " + std::to_string(pageSize) + "\n";
    text += "database-bytes: " + std::to_string(bodyLength) + "\n";
    text += "database-sha256: " + bodyHash.hex() + "\n";
    // The HMAC is computed over the text so far, before its own line is appended. The next
    // statement hashes the text including that line. A field added below this point would fall
    // outside the HMAC.
    text += "mac: " + keys.mac(text) + "\n";
    text += "sum: " + sha256Of(text) + "\n\n";

    TemporaryFile part(pathFromUtf8(utf8FromPath(file) + ".part"));
    {
        std::ofstream out(part.path(), std::ios::binary | std::ios::trunc);
        std::ifstream in(body.path(), std::ios::binary);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // The body is read a second time, limited to the length already written in the header. The
        // explicit flush brings out write errors that would otherwise surface only in the
        // destructor, where they are lost.
        if (!copyStream(in, bodyLength,
                        [&out](const char* data, std::size_t n) {
                            out.write(data, static_cast<std::streamsize>(n));
                        }) ||
            !out.flush()) {
            throw std::runtime_error("cannot write " + utf8FromPath(part.path()));
        }
    }
    // The content must reach the disk before the rename; otherwise a power cut could leave the
    // final name pointing at an incomplete file.
    if (!flushFileToDisk(part.path(), ec)) {
        throw std::runtime_error("cannot write " + utf8FromPath(part.path()) + ": " + ec.message());
    }
    fs::rename(part.path(), file, ec);
    if (ec) {
        throw std::runtime_error("cannot write " + utf8FromPath(file) + ": " + ec.message());
    }
    part.release();
    // The backup is already in place here, so a failure to flush the folder is not reported as a
    // failed backup.
    flushFolderToDisk(file.has_parent_path() ? file.parent_path() : fs::path(), ec);
    return header;
}

// Expected problems with the file or password come back as a result, whereas failures such as an
// unwritable disk are thrown. The cheap header checks run first, then the slow key derivation,
// then the copying of the body.
PreparedRestore preparePortableRestore(const fs::path& dataFolder, const fs::path& file,
                                       const std::string& password) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return problem(RestoreProblem::NotABackup, "无法读取文件: " + utf8FromPath(file));
    }
    std::string start(kHeaderLimit, '\0');
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    // A file shorter than the limit fails the read but still delivers its bytes; gcount cuts off
    // the unused zeros.
    start.resize(static_cast<std::size_t>(in.gcount()));
    const std::string magic = std::string(kPortableBackupMagic) + "\n";
    if (!start.starts_with("Quorlin2 backup ")) {
        return problem(RestoreProblem::NotABackup, "这不是 Quorlin2 的备份文件: " + utf8FromPath(file));
    }
    // A known prefix with another complete first line, such as "Quorlin2 backup 2", is a newer
    // format. Without any newline the file was cut within its first line, and it goes on to be
    // reported as damaged.
    if (!start.starts_with(magic) && start.find('\n') != std::string::npos) {
        return problem(RestoreProblem::NewerVersion,
                       "这个备份文件的格式较新, 本程序 V" + fileVersionText() + " 不能恢复它. 请先升级程序.");
    }
    const std::optional<ParsedHeader> parsed = parseHeader(start);
    // A non-empty sumInput means a "sum" line was found, so at() cannot throw. This checksum needs
    // no password, which lets a damaged header be told from a mistyped password further down.
    if (!parsed || parsed->macInput.empty() || parsed->sumInput.empty() ||
        sha256Of(parsed->sumInput) != parsed->fields.at("sum")) {
        return damaged(file, "文件头不完整");
    }
    const auto& fields = parsed->fields;
    const auto field = [&fields](const char* name) {
        const auto found = fields.find(name);
        return found == fields.end() ? std::string() : found->second;
    };
    std::istringstream kdf(field("kdf"));
    std::string algorithm;
    std::string roundsText;
    std::string saltHex;
    kdf >> algorithm >> roundsText >> saltHex;
    const auto rounds = wholeNumber(roundsText);
    const auto salt = bytesOfHex(saltHex);
    const auto bodyLength = wholeNumber(field("database-bytes"));
    // The rounds are bounded before any derivation: below 256,000 the keys would be weaker than
    // this program makes them, and above the upper limit the restore would hang. This also keeps
    // the later casts to 32 bits and int in range.
    if (algorithm != "PBKDF2-HMAC-SHA512" || !rounds || *rounds < kPortableBackupRounds ||
        *rounds > kRoundsLimit || !salt || salt->size() != kSaltBytes || !bodyLength) {
        return damaged(file, "文件头不完整");
    }

    const DerivedKeys keys(password, *salt, static_cast<std::uint32_t>(*rounds));
    const std::string expected = keys.mac(parsed->macInput);
    const std::string& stored = field("mac");
    // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both.
    // Its running time does not depend on where they differ.
    if (stored.size() != expected.size() ||
        CRYPTO_memcmp(stored.data(), expected.data(), expected.size()) != 0) {
        return problem(RestoreProblem::WrongPassword, "密码不正确, 无法打开这个备份文件.");
    }

    // The header's values are taken over only now that the HMAC has vouched for them.
    PreparedRestore result;
    result.header.version = field("program").starts_with("Quorlin2 ") ? field("program").substr(9) : "";
    result.header.made = field("made");
    result.header.items = static_cast<std::int64_t>(wholeNumber(field("items")).value_or(0));

    std::error_code ec;
    const std::uint64_t size = fs::file_size(file, ec);
    // Header and body must fill the file exactly: a 400-byte header with an 8,192-byte body needs
    // 8,592 bytes. Fewer means a cut file, more means something was appended.
    if (ec || size != parsed->length + *bodyLength) {
        return damaged(file, size < parsed->length + *bodyLength ? "文件不完整" : "文件长度不对");
    }
    if (compareVersions(result.header.version, fileVersionText()) > 0) {
        return problem(RestoreProblem::NewerVersion, "这个备份由较新的 Quorlin2 V" + result.header.version +
                                                         " 制作, 本程序 V" + fileVersionText() +
                                                         " 不能恢复它. 请先升级程序.");
    }

    const fs::path database = databaseFile(dataFolder);
    const TemporaryFile carried(pathFromUtf8(utf8FromPath(database) + "-carried"));
    // The file is made owner-only before any content goes into it, rather than narrowed
    // afterwards.
    createOwnerOnlyFile(carried.path());
    Sha256 bodyHash;
    {
        // The first read fails on a file shorter than the header limit, and seekg does nothing
        // while that failure stands.
        in.clear();
        in.seekg(static_cast<std::streamoff>(parsed->length));
        std::ofstream out(carried.path(), std::ios::binary | std::ios::trunc);
        // Hashing while copying means the bytes checked are the very bytes written to the carried
        // file. The block closes that file before the database engine opens it.
        if (!copyStream(in, *bodyLength,
                        [&](const char* data, std::size_t n) {
                            bodyHash.add(data, n);
                            out.write(data, static_cast<std::streamsize>(n));
                        }) ||
            !out.flush()) {
            return damaged(file, "文件不完整");
        }
    }
    // The expected hash lies in the part of the header the HMAC covers, so a match ties the body
    // to the password as well.
    if (bodyHash.hex() != field("database-sha256")) {
        return damaged(file, "内容与校验值不符");
    }

    std::string databaseKey = keys.databaseKey();
    const WipedOnExit wipeKey{databaseKey};
    TemporaryFile prepared(pathFromUtf8(utf8FromPath(database) + "-restore"));
    try {
        const Database opened = Database::open(carried.path(), databaseKey);
        refuseDamagedDatabase(opened);
        // A backup of an older program gets what the start-up adds to an older file.
        upgradeItemTable(opened);
        // Upgrades are made in the carried copy, before it is copied under the folder's key. The
        // prepared file is thus already up to date, and the user's backup file is only read.
        upgradeRunTables(opened);
        copyDatabase(opened, prepared.path(), folderKeyText(dataFolder));
    } catch (const DbError& e) {
        // Extended codes keep the primary code in the low byte: 267 (SQLITE_CORRUPT_VTAB) & 0xFF
        // is 11, SQLITE_CORRUPT. Other errors, a full disk for instance, say nothing about the
        // backup and are passed on.
        if (e.code() == SQLITE_NOTADB || (e.code() & 0xFF) == SQLITE_CORRUPT) {
            return damaged(file, "数据库无法读取");
        }
        throw;
    }
    // From here the caller owns the prepared file and must put it in place or remove it. The
    // carried copy is deleted on return.
    result.prepared = prepared.release();
    return result;
}

PreparedRestore restorePortableBackup(const fs::path& dataFolder, const fs::path& file,
                                      const std::string& password) {
    PreparedRestore result = preparePortableRestore(dataFolder, file, password);
    if (result.problem != RestoreProblem::None) {
        return result;
    }
    try {
        replaceFolderDatabase(dataFolder, result.prepared);
    } catch (...) {
        // The preparation released this file, so no guard removes it; without this a failed
        // replacement would leave a full copy of the data beside the database.
        removeFiles(result.prepared);
        throw;
    }
    return result;
}

} // namespace quorlin
