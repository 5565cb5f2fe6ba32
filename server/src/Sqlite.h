// A thin RAII layer over SQLite for the library's two file types.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kavlo::server {

// Any failure inside the library; the exported functions turn it into a 0 result.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file at `path` (not a link) is an SQLite file of this application id, by its header
// alone: nothing of it is run or changed.
bool HasApplicationId(const std::string& path, std::int32_t applicationId);

class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, std::string_view text);
    Statement& bindBlob(int index, const void* data, std::size_t size);

    // True while a row is available.
    bool step();
    void run(); // steps a statement that returns no rows
    void reset();

    std::int64_t integer(int column) const;
    std::int32_t int32(int column) const; // refuses a value out of range
    std::string text(int column) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// The description of one file type: its identity and its schema.
struct FileKind {
    std::int32_t applicationId;
    std::int32_t schemaVersion;
    int pageSize;
    const char* schemaSql;
};

class Database {
public:
    enum class Mode {
        Durable, // rollback journal and full sync: a crash keeps the last commit
        Staging, // no sync: the file is discarded unless it is completed
    };

    // Creates a new file with the kind's schema; the file must not hold a database.
    static std::unique_ptr<Database> create(const std::string& path, const FileKind& kind, Mode mode);
    // Opens an existing file of this kind, refusing any other, a newer version, a
    // damaged or truncated one, or one whose schema is not exactly ours.
    static std::unique_ptr<Database> open(const std::string& path, const FileKind& kind, Mode mode);

    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* handle() const { return db_; }
    void exec(const char* sql);

    // Runs `work` inside one transaction; rolls back and rethrows on failure.
    template <typename Work> void transaction(Work&& work) {
        exec("BEGIN IMMEDIATE");
        try {
            work();
            exec("COMMIT");
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

private:
    Database(const std::string& path, int flags, Mode mode);
    void verify(const std::string& path, const FileKind& kind);

    sqlite3* db_ = nullptr;
};

} // namespace kavlo::server
