// A thin owner of a SQLite connection and its prepared statements, whose failures are Errors naming the file.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace kavolta {

class SqliteStatement;

// How long a connection waits for another one's lock before it answers "database is locked".
inline constexpr int kBusyWaitMilliseconds = 10000;

// One connection. Every failure throws Error(kind): "ERROR:\tCannot open LABEL
// PATH: <SQLite's message>" when opening, "ERROR:\tLABEL PATH: <SQLite's
// message>" afterwards (LABEL such as "Site library").
class SqliteDatabase {
public:
    // Read: a reader that changes nothing (query_only), opened writable where
    // the file allows it so that the last connection to close folds the
    // write-ahead log back into the file and removes the log's files.
    // Immutable: read-only, the file taken as one that nothing writes (no
    // lock, no log): for a write-ahead-log file in a folder the reader cannot
    // write, when no log is there.
    enum class Mode { ReadOnly, Read, Immutable, ReadWrite, ReadWriteCreate };
    SqliteDatabase(const std::string& path, Mode mode, ErrorKind kind, std::string label);
    ~SqliteDatabase();
    SqliteDatabase(SqliteDatabase&& other) noexcept;
    SqliteDatabase& operator=(SqliteDatabase&&) = delete;
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Runs SQL without results (several statements allowed).
    void exec(const std::string& sql);
    SqliteStatement prepare(std::string_view sql);
    const std::string& path() const { return path_; }
    sqlite3* handle() const { return db_; }
    // The Error for a failed call with SQLite's result code `code`.
    Error error(int code) const;
    // An Error naming the database: "ERROR:\tLABEL PATH: problem".
    Error error(const std::string& problem) const;

private:
    sqlite3* db_ = nullptr;
    std::string path_;
    ErrorKind kind_;
    std::string label_;
};

// A prepared statement: bind (from 1), step, read columns (from 0), reset.
class SqliteStatement {
public:
    SqliteStatement(const SqliteDatabase& db, std::string_view sql);
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&&) = delete;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    SqliteStatement& bind(int index, std::int64_t value);
    SqliteStatement& bind(int index, double value);
    SqliteStatement& bind(int index, std::string_view text);
    SqliteStatement& bind_blob(int index, std::string_view bytes);
    SqliteStatement& bind_null(int index);
    // True while a row is there.
    bool step();
    // Steps a statement that gives no row.
    void run();
    void reset();

    std::int64_t integer(int column) const;
    double real(int column) const;
    bool is_null(int column) const;
    std::string text(int column) const;
    std::string_view blob(int column) const;  // valid until the next step or reset

private:
    const SqliteDatabase* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace kavolta
