// A small hold on SQLite's C interface for frysetunnel serve's store: a connection, its
// prepared statements with bound parameters, and transactions that roll back unless
// committed. Every failure is thrown as a SqliteError carrying SQLite's own message.
#ifndef FRYSETUNNEL_SQLITE_H
#define FRYSETUNNEL_SQLITE_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace frysetunnel {

class SqliteError : public std::runtime_error {
  public:
    SqliteError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
    // SQLite's primary result code: SQLITE_BUSY, SQLITE_NOTADB, ...
    int code() const { return code_; }

  private:
    int code_;
};

class Statement {
  public:
    Statement(sqlite3* db, std::string_view sql);
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters count from 1, as in the SQL's ?1, ?2, ...
    Statement& bind(int at, std::int64_t value);
    Statement& bind(int at, std::string_view text);
    // Steps once: true while it gives a row, false once it has run to its end.
    bool step();
    // Runs a statement that gives no rows.
    void run();
    std::int64_t integer(int column) const;
    std::string text(int column) const;

  private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

class Database {
  public:
    // Opens the file `path` for reading and writing, creating it when missing; ":memory:"
    // opens a database that lives in memory alone.
    explicit Database(const std::string& path);
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    // Runs SQL that takes no parameters and gives no rows: the schema, pragmas.
    void execute(const char* sql);
    Statement prepare(std::string_view sql) { return Statement(db_, sql); }
    // The value of an integer pragma ("user_version").
    std::int64_t pragma(const char* name);
    // Whether the file could be opened for reading alone.
    bool readOnly() const;

  private:
    sqlite3* db_ = nullptr;
};

// BEGIN IMMEDIATE on construction, ROLLBACK on destruction unless commit() was called:
// a write that fails or throws half way leaves the store as it was.
class Transaction {
  public:
    explicit Transaction(Database& db);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    void commit();

  private:
    Database& db_;
    bool committed_ = false;
};

} // namespace frysetunnel

#endif
