// The store of frysetunnel serve on its own: what it keeps and forgets, and that ids
// are never given twice, in memory and in a file opened again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "serve/store.h"

namespace {

using frysetunnel::Store;
using frysetunnel::StoredSweep;
using nlohmann::json;
namespace fs = std::filesystem;

fs::path freshFile(const std::string& name)
{
    const fs::path dir = fs::temp_directory_path() / ("frysetunnel-store-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::remove(dir / name);
    fs::remove(dir / (name + "-wal"));
    return dir / name;
}

void addRun(Store& store, std::uint64_t id)
{
    store.addRun(id, {{"id", id}}, {{"id", id}, {"summary", {{"frozen", true}}}});
}

TEST(Store, KeepsTheNewestRunsAndNeverGivesAnIdTwice)
{
    Store store(std::nullopt);
    for (std::uint64_t id = 1; id <= Store::keptRuns + 5; ++id) addRun(store, id);
    const json runs = store.runs();
    ASSERT_EQ(runs.size(), Store::keptRuns);
    EXPECT_EQ(runs.front()["id"], 6) << "the oldest go";
    EXPECT_EQ(runs.back()["id"], Store::keptRuns + 5);
    EXPECT_FALSE(store.run(5));
    EXPECT_EQ((*store.run(6))["summary"]["frozen"], true);
    EXPECT_TRUE(store.eraseRun(Store::keptRuns + 5));
    EXPECT_FALSE(store.eraseRun(Store::keptRuns + 5));
    EXPECT_EQ(store.lastRunId(), Store::keptRuns + 5) << "a deleted run's id is not given again";
    EXPECT_EQ(store.lastSweepId(), 0u);
    EXPECT_EQ(store.lastSearchId(), 0u);
}

TEST(Store, GivesASweepsTableOnceEveryRowIsInAndForgetsTheOldestSweeps)
{
    Store store(std::nullopt);
    store.addSweep(1, {{"id", 1}}, "# head\n", 3);
    // Rows come by combination, in any order of writing.
    store.addSweepRow(1, 2, {{"index", 2}}, "2\n");
    store.addSweepRow(1, 0, {{"index", 0}}, "0\n");
    EXPECT_FALSE(store.sweepTable(1)) << "a row is missing";
    store.addSweepRow(1, 1, {{"index", 1}}, "1\n");
    EXPECT_EQ(store.sweepTable(1), "# head\n0\n1\n2\n");
    const StoredSweep sweep = *store.sweep(1);
    EXPECT_EQ(sweep.rows, json::parse(R"([{"index": 0}, {"index": 1}, {"index": 2}])"));
    EXPECT_EQ(sweep.combinations, 3u);
    EXPECT_EQ(sweep.error, "");
    store.failSweep(1, "out of memory");
    EXPECT_EQ(store.sweep(1)->error, "out of memory");

    for (std::uint64_t id = 2; id <= Store::keptSweeps + 1; ++id) store.addSweep(id, {{"id", id}}, "", 1);
    EXPECT_FALSE(store.sweep(1)) << "the oldest sweep goes, with its rows";
    EXPECT_FALSE(store.sweepTable(1));
    EXPECT_TRUE(store.sweep(2));
    EXPECT_EQ(store.lastSweepId(), Store::keptSweeps + 1);
}

TEST(Store, AFileOpenedAgainHoldsWhatWasWritten)
{
    const fs::path file = freshFile("again.sqlite");
    {
        Store store(file.string());
        addRun(store, 3);
        store.addSweep(4, {{"id", 4}}, "# head\n", 1);
        store.addSweepRow(4, 0, {{"index", 0}, {"peakLoad_W", 0.1 + 0.2}}, "0\n");
        store.addSearch(9, {{"id", 9}, {"state", "done"}});
    }
    Store again(file.string());
    EXPECT_EQ(again.runs(), json::parse(R"([{"id": 3}])"));
    EXPECT_EQ(again.sweep(4)->rows[0]["peakLoad_W"].get<double>(), 0.1 + 0.2) << "numbers come back to the bit";
    EXPECT_EQ(again.sweepTable(4), "# head\n0\n");
    EXPECT_EQ((*again.search(9))["state"], "done");
    EXPECT_FALSE(again.search(8));
    EXPECT_EQ(again.lastRunId(), 3u);
    EXPECT_EQ(again.lastSweepId(), 4u);
    EXPECT_EQ(again.lastSearchId(), 9u);
    EXPECT_THROW(Store{file.string()}, frysetunnel::StoreError) << "one holder of a file at a time, even in one process";
}

} // namespace
