#include "serve/sweep_service.h"

namespace frysetunnel {

const char* stateName(SweepRecord::State state)
{
    switch (state) {
    case SweepRecord::State::running: return "running";
    case SweepRecord::State::done: return "done";
    case SweepRecord::State::stopped: return "stopped";
    case SweepRecord::State::failed: return "failed";
    }
    return "failed";
}

namespace {

// A push-through row's steady cycle, the figures of frysetunnel sweep's cycle columns in
// SI units; after a search of the shortest interval, whether it found one and its runs.
nlohmann::json cycleJson(const CycleFigures& c)
{
    nlohmann::json out = {{"interval_s", c.interval},
            {"residence_s", c.residence},
            {"cycles", c.cycles},
            {"steady", c.steady},
            {"trolleysPerHour", c.trolleysPerHour},
            {"throughput_kg_per_h", c.throughput},
            {"leavingWarmest_K", c.leavingWarmest},
            {"leavingSettled_K", c.leavingSettled},
            {"loadMin_W", c.loadMin},
            {"loadMean_W", c.loadMean},
            {"loadMax_W", c.loadMax}};
    if (c.searched) out.update({{"shortestFound", c.found}, {"searchRuns", c.searchRuns}});
    return out;
}

} // namespace

SweepRecord::SweepRecord(std::uint64_t id, SweepPlan plan)
    : id_(id), plan_(std::move(plan)), figures_(nlohmann::json::array())
{
}

nlohmann::json SweepRecord::json() const
{
    nlohmann::json axes = nlohmann::json::array();
    for (const Axis& axis : plan_.axes()) {
        axes.push_back({{"key", std::string(axis.setting->table) + "." + std::string(axis.setting->key)},
                        {"unit", axis.setting->unit},
                        {"values", axis.values},
                        // A text setting's values (foods by name), which "values" number from 0.
                        {"texts", axis.texts}});
    }
    std::lock_guard lock(mutex_);
    nlohmann::json out = {{"id", id_},
                          {"state", stateName(state_)},
                          {"combinations", plan_.size()},
                          {"done", figures_.size()},
                          {"running", pool_.running},
                          {"axes", axes},
                          {"pushThrough", plan_.pushThrough()},
                          {"shortest", plan_.shortest()},
                          {"rows", figures_}};
    if (!error_.empty()) out["error"] = error_;
    return out;
}

std::optional<std::string> SweepRecord::table() const
{
    std::lock_guard lock(mutex_);
    if (state_ != State::done) return std::nullopt;
    return combinationsLine({plan_.size(), plan_.fingerprint()}) + sweepHeader(plan_) + rows_;
}

void SweepRecord::add(const CombinationResult& result)
{
    const Summary& s = result.summary;
    nlohmann::json row = {{"index", result.index},
                          {"values", result.values},
                          {"frozen", s.frozen},
                          {"brokeDown", s.breakdown.has_value()},
                          {"simulatedSeconds", s.seconds},
                          {"finalStep", s.finalStep},
                          {"peakLoad_W", s.peakLoad},
                          {"meanLoad_W", s.meanLoad}};
    if (s.cycle) row["cycle"] = cycleJson(*s.cycle);
    const std::string text = sweepRow(result.index, result.values, plan_.axes(), s);
    std::lock_guard lock(mutex_);
    rows_ += text;
    figures_.push_back(std::move(row));
}

bool SweepRecord::finished() const
{
    std::lock_guard lock(mutex_);
    return state_ != State::running;
}

void SweepRecord::watch(const PoolState& state)
{
    std::lock_guard lock(mutex_);
    pool_ = state;
}

void SweepRecord::finish(State state, std::string error)
{
    std::lock_guard lock(mutex_);
    state_ = state;
    error_ = std::move(error);
    pool_.running = 0;
}

SweepService::SweepService(RunPool& pool) : pool_(pool) {}

SweepService::~SweepService()
{
    shutdown();
}

std::shared_ptr<SweepRecord> SweepService::start(SweepPlan plan)
{
    std::lock_guard lock(mutex_);
    if (shuttingDown_ || running_ >= maxRunning) return nullptr;
    auto sweep = std::make_shared<SweepRecord>(nextId_++, std::move(plan));
    sweeps_.emplace(sweep->id(), sweep);
    // Forget the oldest finished sweeps beyond those kept, and the threads that followed them.
    for (auto at = sweeps_.begin(); sweeps_.size() > kept + running_ + 1 && at != sweeps_.end();) {
        if (!at->second->finished()) {
            ++at;
            continue;
        }
        if (auto thread = threads_.find(at->first); thread != threads_.end()) {
            thread->second.join();
            threads_.erase(thread);
        }
        at = sweeps_.erase(at);
    }
    ++running_;
    threads_.emplace(sweep->id(), std::thread([this, sweep] { follow(sweep); }));
    return sweep;
}

void SweepService::follow(const std::shared_ptr<SweepRecord>& sweep)
{
    std::vector<std::size_t> all(sweep->plan().size());
    for (std::size_t k = 0; k < all.size(); ++k) all[k] = k;
    SweepRecord::State end = SweepRecord::State::done;
    std::string error;
    try {
        runCombinations(
            pool_, sweep->plan(), all, [&](CombinationResult&& result) { sweep->add(result); },
            [&](const PoolState& state) { sweep->watch(state); }, [&] { return !sweep->stopRequested(); });
    } catch (const SweepStopped&) {
        end = SweepRecord::State::stopped;
    } catch (const std::exception& e) {
        end = SweepRecord::State::failed;
        error = e.what();
    }
    {
        std::lock_guard lock(mutex_);
        --running_;
    }
    // The last thing this thread does: start() joins only the threads of finished sweeps.
    sweep->finish(end, std::move(error));
}

std::shared_ptr<SweepRecord> SweepService::find(std::uint64_t id) const
{
    std::lock_guard lock(mutex_);
    const auto at = sweeps_.find(id);
    return at == sweeps_.end() ? nullptr : at->second;
}

void SweepService::shutdown()
{
    std::map<std::uint64_t, std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        shuttingDown_ = true;
        for (auto& [id, sweep] : sweeps_) sweep->requestStop();
        threads.swap(threads_);
    }
    for (auto& [id, thread] : threads) thread.join();
}

} // namespace frysetunnel
