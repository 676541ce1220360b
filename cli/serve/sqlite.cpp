#include "serve/sqlite.h"

#include <sqlite3.h>

#include <fmt/format.h>

namespace frysetunnel {
namespace {

void check(sqlite3* db, int code)
{
    if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE) return;
    throw SqliteError(db ? sqlite3_errmsg(db) : sqlite3_errstr(code), code & 0xff);
}

} // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db)
{
    check(db_, sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr));
}

Statement::~Statement()
{
    sqlite3_finalize(statement_);
}

Statement& Statement::bind(int at, std::int64_t value)
{
    check(db_, sqlite3_bind_int64(statement_, at, value));
    return *this;
}

Statement& Statement::bind(int at, std::string_view text)
{
    check(db_, sqlite3_bind_text64(statement_, at, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

bool Statement::step()
{
    const int code = sqlite3_step(statement_);
    check(db_, code);
    return code == SQLITE_ROW;
}

void Statement::run()
{
    while (step()) {
    }
}

std::int64_t Statement::integer(int column) const
{
    return sqlite3_column_int64(statement_, column);
}

std::string Statement::text(int column) const
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    if (!bytes) return {};
    return std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

Database::Database(const std::string& path)
{
    const int code = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (code != SQLITE_OK) {
        const std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
        sqlite3_close(db_);
        throw SqliteError(why, code & 0xff);
    }
    sqlite3_extended_result_codes(db_, 0);
}

Database::~Database()
{
    sqlite3_close(db_);
}

void Database::execute(const char* sql)
{
    check(db_, sqlite3_exec(db_, sql, nullptr, nullptr, nullptr));
}

std::int64_t Database::pragma(const char* name)
{
    Statement read(db_, fmt::format("PRAGMA {}", name));
    return read.step() ? read.integer(0) : 0;
}

bool Database::readOnly() const
{
    return sqlite3_db_readonly(db_, "main") == 1;
}

Transaction::Transaction(Database& db) : db_(db)
{
    db_.execute("BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    if (committed_) return;
    try {
        db_.execute("ROLLBACK");
    } catch (const SqliteError&) {
        // SQLite rolls back by itself after some failures; nothing is left to undo then.
    }
}

void Transaction::commit()
{
    db_.execute("COMMIT");
    committed_ = true;
}

} // namespace frysetunnel
