#include "library/sqlite_database.h"

#include "core/text.h"

namespace kavolta {

namespace {

// "file:PATH?immutable=1", PATH's characters that a URI gives a meaning escaped.
std::string immutable_uri(const std::string& path) {
    std::string uri = "file:";
    for (const char c : path) {
        if (c == '%' || c == '?' || c == '#' || static_cast<unsigned char>(c) < 0x21 || c == 0x7f)
            uri += format("%%%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
        else
            uri += c;
    }
    return uri + "?immutable=1";
}

}  // namespace

SqliteDatabase::SqliteDatabase(const std::string& path, Mode mode, ErrorKind kind, std::string label)
    : path_(path), kind_(kind), label_(std::move(label)) {
    const int flags = mode == Mode::ReadOnly          ? SQLITE_OPEN_READONLY
                      : mode == Mode::Immutable       ? SQLITE_OPEN_READONLY | SQLITE_OPEN_URI
                      : mode == Mode::ReadWriteCreate ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                                      : SQLITE_OPEN_READWRITE;
    const std::string name = mode == Mode::Immutable ? immutable_uri(path) : path;
    const int code = sqlite3_open_v2(name.c_str(), &db_, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (code != SQLITE_OK) {
        std::string lower = label_;
        if (!lower.empty() && lower[0] >= 'A' && lower[0] <= 'Z') lower[0] = static_cast<char>(lower[0] - 'A' + 'a');
        Error e(format("ERROR:\tCannot open %s %s: %s\n", lower.c_str(), path.c_str(),
                       db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code)),
                kind_);
        sqlite3_close(db_);
        db_ = nullptr;
        throw e;
    }
    sqlite3_busy_timeout(db_, kBusyWaitMilliseconds);
    sqlite3_extended_result_codes(db_, 1);
    if (mode == Mode::Read) exec("PRAGMA query_only = ON");
}

SqliteDatabase::~SqliteDatabase() {
    if (db_) sqlite3_close_v2(db_);
}

SqliteDatabase::SqliteDatabase(SqliteDatabase&& other) noexcept
    : db_(other.db_), path_(std::move(other.path_)), kind_(other.kind_), label_(std::move(other.label_)) {
    other.db_ = nullptr;
}

Error SqliteDatabase::error(int code) const {
    return error(db_ && sqlite3_extended_errcode(db_) == code ? sqlite3_errmsg(db_) : sqlite3_errstr(code));
}

Error SqliteDatabase::error(const std::string& problem) const {
    return Error(format("ERROR:\t%s %s: %s\n", label_.c_str(), path_.c_str(), problem.c_str()), kind_);
}

void SqliteDatabase::exec(const std::string& sql) {
    char* message = nullptr;
    const int code = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    if (code != SQLITE_OK) {
        const std::string text = message ? message : sqlite3_errstr(code);
        sqlite3_free(message);
        throw error(text);
    }
}

SqliteStatement SqliteDatabase::prepare(std::string_view sql) { return SqliteStatement(*this, sql); }

SqliteStatement::SqliteStatement(const SqliteDatabase& db, std::string_view sql) : db_(&db) {
    const int code =
        sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (code != SQLITE_OK) throw db.error(code);
}

SqliteStatement::~SqliteStatement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
    other.stmt_ = nullptr;
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t value) {
    if (const int code = sqlite3_bind_int64(stmt_, index, value); code != SQLITE_OK) throw db_->error(code);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, double value) {
    if (const int code = sqlite3_bind_double(stmt_, index, value); code != SQLITE_OK)
        throw db_->error(code);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::string_view text) {
    const int code =
        sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (code != SQLITE_OK) throw db_->error(code);
    return *this;
}

SqliteStatement& SqliteStatement::bind_blob(int index, std::string_view bytes) {
    const int code = sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    if (code != SQLITE_OK) throw db_->error(code);
    return *this;
}

SqliteStatement& SqliteStatement::bind_null(int index) {
    if (const int code = sqlite3_bind_null(stmt_, index); code != SQLITE_OK) throw db_->error(code);
    return *this;
}

bool SqliteStatement::step() {
    const int code = sqlite3_step(stmt_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    throw db_->error(code);
}

void SqliteStatement::run() {
    while (step()) {
    }
    reset();
}

void SqliteStatement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

std::int64_t SqliteStatement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }
double SqliteStatement::real(int column) const { return sqlite3_column_double(stmt_, column); }
bool SqliteStatement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::string SqliteStatement::text(int column) const {
    const unsigned char* t = sqlite3_column_text(stmt_, column);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
             : std::string();
}

std::string_view SqliteStatement::blob(int column) const {
    const void* b = sqlite3_column_blob(stmt_, column);
    return b ? std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
             : std::string_view();
}

}  // namespace kavolta
