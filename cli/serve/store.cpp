#include "serve/store.h"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

namespace frysetunnel {
namespace {

namespace fs = std::filesystem;

constexpr const char* inMemory = ":memory:";

// "FRYS" in the file's header, so that another program's SQLite file is told apart
// from a store of an older layout.
constexpr std::int64_t applicationId = 0x46525953;

// The tables of version 1. `issued` holds the highest id given to each kind of job, so
// that an id is never given twice, even after its run has been deleted.
constexpr const char* schema = R"(
CREATE TABLE runs (id INTEGER PRIMARY KEY, brief TEXT NOT NULL, entry TEXT NOT NULL);
CREATE TABLE sweeps (id INTEGER PRIMARY KEY, head TEXT NOT NULL, table_head TEXT NOT NULL,
                     combinations INTEGER NOT NULL, error TEXT NOT NULL DEFAULT '');
CREATE TABLE sweep_rows (sweep INTEGER NOT NULL, combination INTEGER NOT NULL, figures TEXT NOT NULL,
                         line TEXT NOT NULL, PRIMARY KEY (sweep, combination));
CREATE TABLE searches (id INTEGER PRIMARY KEY, search TEXT NOT NULL);
CREATE TABLE issued (kind TEXT PRIMARY KEY, last INTEGER NOT NULL);
)";

std::optional<std::string> absoluteVariable(const char* name)
{
    const char* value = std::getenv(name);
    // A relative path in an XDG variable is to be ignored, as if it were unset.
    if (!value || !fs::path(value).is_absolute()) return std::nullopt;
    return std::string(value);
}

nlohmann::json parsed(const std::string& text, const std::string& path)
{
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) throw StoreError(fmt::format("the store {} holds a damaged entry", path));
    return value;
}

std::int64_t whole(std::uint64_t id)
{
    return static_cast<std::int64_t>(id);
}

// Makes the store's directory when it is missing, for its owner alone (0700), since the
// history names every scenario its owner ran.
void createDirectoryOf(const std::string& path)
{
    const fs::path parent = fs::path(path).parent_path();
    std::error_code error;
    if (parent.empty() || fs::is_directory(parent, error)) return;
    fs::create_directories(parent, error);
    if (!error) fs::permissions(parent, fs::perms::owner_all, error);
    if (error) {
        throw StoreError(
            fmt::format("cannot make the directory {} of the store: {}", parent.string(), error.message()));
    }
}

} // namespace

std::optional<std::string> defaultStorePath()
{
    if (const std::optional<std::string> data = absoluteVariable("XDG_DATA_HOME")) {
        return (fs::path(*data) / "frysetunnel" / "serve.sqlite").string();
    }
    if (const std::optional<std::string> home = absoluteVariable("HOME")) {
        return (fs::path(*home) / ".local" / "share" / "frysetunnel" / "serve.sqlite").string();
    }
    return std::nullopt;
}

Store::Store(const std::optional<std::string>& path) : path_(path.value_or(inMemory))
{
    if (path) createDirectoryOf(*path);
    try {
        db_.emplace(path_);
        openOrCreate();
    } catch (const SqliteError& e) {
        failed(e);
    }
}

void Store::failed(const SqliteError& e) const
{
    if (e.code() == SQLITE_BUSY || e.code() == SQLITE_LOCKED) {
        throw StoreError(fmt::format("the store {} is in use by another frysetunnel serve: give another file with "
                                     "--store, or --no-store",
                                     path_));
    }
    if (e.code() == SQLITE_NOTADB) {
        throw StoreError(fmt::format("{} is not a store of frysetunnel serve (it is no SQLite database): give "
                                     "another file with --store",
                                     path_));
    }
    throw StoreError(fmt::format("the store {} cannot be read or written: {}", path_, e.what()));
}

void Store::openOrCreate()
{
    // One server a store: the lock is taken by the first read below and kept until the
    // server ends.
    db_->execute("PRAGMA locking_mode = EXCLUSIVE");
    if (db_->readOnly()) throw StoreError(fmt::format("the store {} cannot be written: its file is read-only", path_));
    const std::int64_t found = db_->pragma("user_version");
    const std::int64_t owner = db_->pragma("application_id");
    const bool fresh = db_->pragma("page_count") == 0 && found == 0 && owner == 0;
    // Refused before anything is written, so that the file stays as it was.
    if (!fresh && owner != applicationId) {
        throw StoreError(fmt::format("{} is not a store of frysetunnel serve: give another file with --store", path_));
    }
    if (!fresh && found != version) {
        throw StoreError(fmt::format("the store {} is of version {}, and this frysetunnel reads version {} alone: "
                                     "give another file with --store, or move this one away",
                                     path_, found, version));
    }
    // The write-ahead log makes each commit one append to the log.
    db_->execute("PRAGMA journal_mode = WAL");
    if (!fresh) return;
    Transaction t(*db_);
    db_->execute(schema);
    db_->execute(fmt::format("PRAGMA application_id = {}", applicationId).c_str());
    db_->execute(fmt::format("PRAGMA user_version = {}", version).c_str());
    t.commit();
}

std::uint64_t Store::lastId(const char* kind)
{
    std::lock_guard lock(mutex_);
    try {
        Statement read = db_->prepare("SELECT last FROM issued WHERE kind = ?1");
        read.bind(1, std::string_view(kind));
        return read.step() ? static_cast<std::uint64_t>(read.integer(0)) : 0;
    } catch (const SqliteError& e) {
        failed(e);
    }
}

std::uint64_t Store::lastRunId() { return lastId("run"); }
std::uint64_t Store::lastSweepId() { return lastId("sweep"); }
std::uint64_t Store::lastSearchId() { return lastId("search"); }

void Store::issued(const char* kind, std::uint64_t id)
{
    db_->prepare("INSERT INTO issued (kind, last) VALUES (?1, ?2) "
                 "ON CONFLICT (kind) DO UPDATE SET last = max(last, excluded.last)")
        .bind(1, std::string_view(kind))
        .bind(2, whole(id))
        .run();
}

void Store::addRun(std::uint64_t id, const nlohmann::json& brief, const nlohmann::json& entry)
{
    std::lock_guard lock(mutex_);
    try {
        Transaction t(*db_);
        db_->prepare("INSERT OR REPLACE INTO runs (id, brief, entry) VALUES (?1, ?2, ?3)")
            .bind(1, whole(id))
            .bind(2, brief.dump())
            .bind(3, entry.dump())
            .run();
        db_->prepare("DELETE FROM runs WHERE id NOT IN (SELECT id FROM runs ORDER BY id DESC LIMIT ?1)")
            .bind(1, static_cast<std::int64_t>(keptRuns))
            .run();
        issued("run", id);
        t.commit();
    } catch (const SqliteError& e) {
        failed(e);
    }
}

nlohmann::json Store::runs()
{
    std::lock_guard lock(mutex_);
    nlohmann::json all = nlohmann::json::array();
    try {
        Statement read = db_->prepare("SELECT brief FROM runs ORDER BY id");
        while (read.step()) all.push_back(parsed(read.text(0), path_));
    } catch (const SqliteError& e) {
        failed(e);
    }
    return all;
}

std::optional<nlohmann::json> Store::run(std::uint64_t id)
{
    std::lock_guard lock(mutex_);
    try {
        Statement read = db_->prepare("SELECT entry FROM runs WHERE id = ?1");
        read.bind(1, whole(id));
        if (read.step()) return parsed(read.text(0), path_);
    } catch (const SqliteError& e) {
        failed(e);
    }
    return std::nullopt;
}

bool Store::eraseRun(std::uint64_t id)
{
    std::lock_guard lock(mutex_);
    try {
        Statement erase = db_->prepare("DELETE FROM runs WHERE id = ?1 RETURNING id");
        erase.bind(1, whole(id));
        const bool found = erase.step();
        erase.run();
        return found;
    } catch (const SqliteError& e) {
        failed(e);
    }
}

void Store::addSweep(std::uint64_t id, const nlohmann::json& head, const std::string& tableHead,
                     std::size_t combinations)
{
    std::lock_guard lock(mutex_);
    try {
        Transaction t(*db_);
        db_->prepare("INSERT OR REPLACE INTO sweeps (id, head, table_head, combinations) VALUES (?1, ?2, ?3, ?4)")
            .bind(1, whole(id))
            .bind(2, head.dump())
            .bind(3, tableHead)
            .bind(4, static_cast<std::int64_t>(combinations))
            .run();
        db_->prepare("DELETE FROM sweeps WHERE id NOT IN (SELECT id FROM sweeps ORDER BY id DESC LIMIT ?1)")
            .bind(1, static_cast<std::int64_t>(keptSweeps))
            .run();
        db_->execute("DELETE FROM sweep_rows WHERE sweep NOT IN (SELECT id FROM sweeps)");
        issued("sweep", id);
        t.commit();
    } catch (const SqliteError& e) {
        failed(e);
    }
}

void Store::addSweepRow(std::uint64_t id, std::size_t index, const nlohmann::json& figures, const std::string& line)
{
    std::lock_guard lock(mutex_);
    try {
        db_->prepare("INSERT OR REPLACE INTO sweep_rows (sweep, combination, figures, line) VALUES (?1, ?2, ?3, ?4)")
            .bind(1, whole(id))
            .bind(2, static_cast<std::int64_t>(index))
            .bind(3, figures.dump())
            .bind(4, line)
            .run();
    } catch (const SqliteError& e) {
        failed(e);
    }
}

void Store::failSweep(std::uint64_t id, const std::string& error)
{
    std::lock_guard lock(mutex_);
    try {
        db_->prepare("UPDATE sweeps SET error = ?2 WHERE id = ?1").bind(1, whole(id)).bind(2, error).run();
    } catch (const SqliteError& e) {
        failed(e);
    }
}

std::optional<StoredSweep> Store::sweep(std::uint64_t id)
{
    std::lock_guard lock(mutex_);
    try {
        Statement head = db_->prepare("SELECT head, table_head, combinations, error FROM sweeps WHERE id = ?1");
        head.bind(1, whole(id));
        if (!head.step()) return std::nullopt;
        StoredSweep sweep{parsed(head.text(0), path_), head.text(1), static_cast<std::size_t>(head.integer(2)),
                          nlohmann::json::array(), head.text(3)};
        Statement rows = db_->prepare("SELECT figures FROM sweep_rows WHERE sweep = ?1 ORDER BY combination");
        rows.bind(1, whole(id));
        while (rows.step()) sweep.rows.push_back(parsed(rows.text(0), path_));
        return sweep;
    } catch (const SqliteError& e) {
        failed(e);
    }
}

std::optional<std::string> Store::sweepTable(std::uint64_t id)
{
    std::lock_guard lock(mutex_);
    try {
        Statement head = db_->prepare("SELECT table_head, combinations FROM sweeps WHERE id = ?1");
        head.bind(1, whole(id));
        if (!head.step()) return std::nullopt;
        std::string table = head.text(0);
        std::size_t rowCount = 0;
        Statement rows = db_->prepare("SELECT line FROM sweep_rows WHERE sweep = ?1 ORDER BY combination");
        rows.bind(1, whole(id));
        for (; rows.step(); ++rowCount) table += rows.text(0);
        if (rowCount != static_cast<std::size_t>(head.integer(1))) return std::nullopt;
        return table;
    } catch (const SqliteError& e) {
        failed(e);
    }
}

void Store::addSearch(std::uint64_t id, const nlohmann::json& search)
{
    std::lock_guard lock(mutex_);
    try {
        Transaction t(*db_);
        db_->prepare("INSERT OR REPLACE INTO searches (id, search) VALUES (?1, ?2)")
            .bind(1, whole(id))
            .bind(2, search.dump())
            .run();
        db_->prepare("DELETE FROM searches WHERE id NOT IN (SELECT id FROM searches ORDER BY id DESC LIMIT ?1)")
            .bind(1, static_cast<std::int64_t>(keptSearches))
            .run();
        issued("search", id);
        t.commit();
    } catch (const SqliteError& e) {
        failed(e);
    }
}

nlohmann::json Store::searches()
{
    std::lock_guard lock(mutex_);
    nlohmann::json all = nlohmann::json::array();
    try {
        Statement read = db_->prepare("SELECT search FROM searches ORDER BY id");
        while (read.step()) all.push_back(parsed(read.text(0), path_));
    } catch (const SqliteError& e) {
        failed(e);
    }
    return all;
}

std::optional<nlohmann::json> Store::search(std::uint64_t id)
{
    std::lock_guard lock(mutex_);
    try {
        Statement read = db_->prepare("SELECT search FROM searches WHERE id = ?1");
        read.bind(1, whole(id));
        if (read.step()) return parsed(read.text(0), path_);
    } catch (const SqliteError& e) {
        failed(e);
    }
    return std::nullopt;
}

} // namespace frysetunnel
