/*
 * Wraps SQLite so that its errors become Failure exceptions and its objects are released by
 * destructors. Database creates files of a given kind or opens existing ones, and an opened file
 * is returned only after its identity, version, size and schema have been verified. Statement
 * covers one prepared statement: bind, step or run, then reset before the next use.
 * HasApplicationId stands apart and reads the file header directly, without opening a database.
 */
#include "Sqlite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace kavlo::server {
namespace {

// A null connection means that SQLite could not allocate one, so there is no message to ask it
// for.
[[noreturn]] void fail(sqlite3* db, std::string_view what) {
    throw Failure(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

void check(sqlite3* db, int rc, std::string_view what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        fail(db, what);
}

std::int64_t pragmaValue(sqlite3* db, const char* pragma) {
    Statement s(db, std::string("PRAGMA ") + pragma);
    if (!s.step())
        throw Failure(std::string("no value for ") + pragma);
    return s.integer(0);
}

using SchemaRows = std::vector<std::tuple<std::string, std::string, std::string>>;

SchemaRows readSchema(sqlite3* db) {
    SchemaRows rows;
    // Indexes that SQLite makes by itself have no SQL text, hence the coalesce. The fixed order
    // lets two schemas be compared row by row.
    Statement s(db, "SELECT type, name, coalesce(sql, '') FROM sqlite_schema ORDER BY type, name");
    while (s.step())
        rows.emplace_back(s.text(0), s.text(1), s.text(2));
    return rows;
}

// The schema as SQLite itself records it, made once per kind in memory.
const SchemaRows& expectedSchema(const FileKind& kind) {
    static std::mutex mutex;
    // Keyed by address, so a FileKind must outlive its use here, as the constants at namespace
    // scope do. Entries are not removed and map nodes do not move, which keeps the returned
    // reference valid after the lock is released.
    static std::map<const FileKind*, SchemaRows> cache;
    std::lock_guard lock(mutex);
    auto it = cache.find(&kind);
    if (it == cache.end()) {
        sqlite3* db = nullptr;
        check(db, sqlite3_open(":memory:", &db), "open memory database");
        // Closes the memory database even when creating the schema throws.
        std::unique_ptr<sqlite3, decltype(&sqlite3_close)> guard(db, sqlite3_close);
        check(db, sqlite3_exec(db, kind.schemaSql, nullptr, nullptr, nullptr), "create schema");
        it = cache.emplace(&kind, readSchema(db)).first;
    }
    return it->second;
}

} // namespace

// Any trouble, such as a missing, short or irregular file, gives false and no exception.
bool HasApplicationId(const std::string& path, std::int32_t applicationId) {
    // The header: a 16-byte magic text, and the application id at offset 68, big-endian.
    static constexpr char kMagic[] = "SQLite format 3";
    unsigned char header[72] = {};
    // A symbolic link fails to open, and O_NONBLOCK keeps a named pipe from blocking the call
    // before the type check below rejects it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const ssize_t got = regular ? ::pread(fd, header, sizeof header, 0) : -1;
    ::close(fd);
    // The comparison includes the terminating zero, which is the 16th byte of the magic text.
    if (got != static_cast<ssize_t>(sizeof header) || !std::equal(kMagic, kMagic + sizeof kMagic, header))
        return false;
    // The bytes 4b 56 4d 31 become 0x4b564d31, the id of a module file.
    const std::uint32_t id = std::uint32_t{header[68]} << 24 | std::uint32_t{header[69]} << 16 |
                             std::uint32_t{header[70]} << 8 | header[71];
    return static_cast<std::int32_t>(id) == applicationId;
}

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    // If preparing fails, SQLite leaves the statement null, so nothing is lost although no
    // destructor runs.
    check(db_, sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr), "prepare");
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, std::int64_t value) {
    check(db_, sqlite3_bind_int64(stmt_, index, value), "bind");
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_STATIC makes SQLite keep the pointer and no copy: the text must stay alive and
    // unchanged until the statement has run and is reset or destroyed. The same holds for
    // bindBlob.
    check(db_, sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC),
          "bind");
    return *this;
}

Statement& Statement::bindBlob(int index, const void* data, std::size_t size) {
    check(db_, sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_STATIC), "bind");
    return *this;
}

// True means a row is ready to be read, false that the statement has finished; anything else
// throws.
bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail(db_, "step");
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    // The result is ignored because it would repeat an error that step() has already thrown.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

// Refuses a stored value such as 2147483648 that the cast would change.
std::int32_t Statement::int32(int column) const {
    const std::int64_t value = integer(column);
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        throw Failure("value out of range");
    return static_cast<std::int32_t>(value);
}

std::string Statement::text(int column) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // NULL reads as empty text, and text ends at its first zero byte.
    return p ? std::string(p) : std::string();
}


Database::Database(const std::string& path, int flags, Mode mode) {
    const int rc = sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_EXRESCODE, nullptr);
    if (rc != SQLITE_OK) {
        // Copied before closing, since the message belongs to the connection. SQLite usually
        // provides a connection even when opening fails, and it has to be closed as well.
        std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw Failure("open " + path + ": " + message);
    }
    // A file is data, never code: no triggers or views of a foreign schema run, and the
    // schema itself cannot be rewritten through SQL.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // Waits up to two seconds for a lock held by another connection before giving up.
    sqlite3_busy_timeout(db_, 2000);
    try {
        exec(mode == Mode::Durable ? "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL"
                                   : "PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF");
    } catch (...) {
        sqlite3_close_v2(db_); // no destructor runs for a constructor that throws
        throw;
    }
}

Database::~Database() { sqlite3_close_v2(db_); }

// The SQL itself serves as the context of the error message.
void Database::exec(const char* sql) { check(db_, sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), sql); }

std::unique_ptr<Database> Database::create(const std::string& path, const FileKind& kind, Mode mode) {
    std::unique_ptr<Database> db(
        new Database(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, mode));
    // A new or empty file has no pages; anything else is refused instead of being overwritten.
    if (pragmaValue(db->db_, "page_count") != 0)
        throw Failure(path + " already holds a database");
    // Must come before the first table, because the page size is fixed once the database has
    // content.
    db->exec(("PRAGMA page_size=" + std::to_string(kind.pageSize)).c_str());
    // Tables, id and version are set in one transaction, as verify() requires them together.
    db->transaction([&] {
        db->exec(kind.schemaSql);
        db->exec(("PRAGMA application_id=" + std::to_string(kind.applicationId)).c_str());
        db->exec(("PRAGMA user_version=" + std::to_string(kind.schemaVersion)).c_str());
    });
    return db;
}

std::unique_ptr<Database> Database::open(const std::string& path, const FileKind& kind, Mode mode) {
    struct stat st {};
    // Checked first to give a clear reason. The open below does not include the create flag, so a
    // missing file is not made by accident.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        throw Failure(path + " is no file");
    std::unique_ptr<Database> db(new Database(path, SQLITE_OPEN_READWRITE, mode));
    db->verify(path, kind);
    return db;
}

void Database::verify(const std::string& path, const FileKind& kind) {
    // Reading the identity first also rolls back a hot journal left by a crash.
    if (pragmaValue(db_, "application_id") != kind.applicationId)
        throw Failure(path + " is not a file of this type");
    // A higher version gets its own message; any other mismatch, such as 0, is reported as
    // unknown.
    const auto version = pragmaValue(db_, "user_version");
    if (version > kind.schemaVersion)
        throw Failure(path + " was written by a newer version");
    if (version != kind.schemaVersion)
        throw Failure(path + " has an unknown version");
    struct stat st {};
    // Three pages of 16384 bytes need 49152; a file one byte shorter is refused as truncated.
    const auto needed = pragmaValue(db_, "page_count") * pragmaValue(db_, "page_size");
    if (stat(path.c_str(), &st) != 0 || st.st_size < needed)
        throw Failure(path + " is truncated");
    // Must match exactly: an additional table, index, trigger or view is refused just like a
    // missing one.
    if (readSchema(db_) != expectedSchema(kind))
        throw Failure(path + " does not hold the expected tables");
}

} // namespace kavlo::server
