// What frysetunnel serve keeps beyond a restart: the run history, the sweeps with their
// rows and the shortest-interval searches, in an SQLite file under the user's data
// directory by default, or in memory alone. Each write is one transaction, so that a
// server killed at any moment leaves every finished run and every sweep's finished rows.
#ifndef FRYSETUNNEL_STORE_H
#define FRYSETUNNEL_STORE_H

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "serve/sqlite.h"

namespace frysetunnel {

// A store that cannot be opened, is not one of this program's, is of another version
// or cannot be written; what() says which file and why, for the user.
class StoreError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The file a store goes to when none is given: $XDG_DATA_HOME/frysetunnel/serve.sqlite,
// else ~/.local/share/frysetunnel/serve.sqlite; none when neither variable is set.
std::optional<std::string> defaultStorePath();

// A sweep as the store holds it.
struct StoredSweep {
    nlohmann::json head;     // what the sweep gave when it started: its axes, size and kind
    std::string tableHead;   // the lines of its table above the rows
    std::size_t combinations = 0;
    nlohmann::json rows;     // the figures of each row stored, by combination
    std::string error;       // why it failed; empty when it did not
};

class Store {
  public:
    // The layout of the tables; a store of another version is refused, never read.
    static constexpr std::int64_t version = 1;
    // Runs of the history beyond this many forget the oldest (a few KB each).
    static constexpr std::size_t keptRuns = 200;
    // Sweeps (up to a few hundred KB each) and searches beyond this many forget the oldest.
    static constexpr std::size_t keptSweeps = 50;
    static constexpr std::size_t keptSearches = 50;

    // Opens the store in the file `path`, creating it and its directory when missing, and
    // holds it for this process alone; none: a store in memory that ends with the server.
    explicit Store(const std::optional<std::string>& path);
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // The file, or ":memory:".
    const std::string& path() const { return path_; }

    // The highest id ever given to a run, a sweep or a search of this store; 0 for none.
    std::uint64_t lastRunId();
    std::uint64_t lastSweepId();
    std::uint64_t lastSearchId();

    // A run of the history: `brief` as the list shows it, `entry` the whole of it.
    void addRun(std::uint64_t id, const nlohmann::json& brief, const nlohmann::json& entry);
    // Every run's brief, oldest first.
    nlohmann::json runs();
    std::optional<nlohmann::json> run(std::uint64_t id);
    // False when there was no such run.
    bool eraseRun(std::uint64_t id);

    void addSweep(std::uint64_t id, const nlohmann::json& head, const std::string& tableHead,
                  std::size_t combinations);
    // The row of combination `index`, with its figures and its line of the table.
    void addSweepRow(std::uint64_t id, std::size_t index, const nlohmann::json& figures, const std::string& line);
    void failSweep(std::uint64_t id, const std::string& error);
    std::optional<StoredSweep> sweep(std::uint64_t id);
    // The sweep's table once every combination has a row; else none.
    std::optional<std::string> sweepTable(std::uint64_t id);

    // A search that has ended, as the page reads it.
    void addSearch(std::uint64_t id, const nlohmann::json& search);
    std::optional<nlohmann::json> search(std::uint64_t id);
    // Every search kept, oldest first.
    nlohmann::json searches();

  private:
    void openOrCreate();
    std::uint64_t lastId(const char* kind);
    void issued(const char* kind, std::uint64_t id);
    // Throws the StoreError that says what `e` means for this store.
    [[noreturn]] void failed(const SqliteError& e) const;

    std::string path_;
    std::mutex mutex_;
    std::optional<Database> db_;
};

} // namespace frysetunnel

#endif
