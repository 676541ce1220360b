// A run: every product of the tunnel stepped with the three-level scheme until every
// node of every product lies below the stop temperature, or until the schedule's last
// step. The run keeps three time levels of each product and hands every step to its
// recorder; it allocates nothing but works in room that its owner gives it.
#ifndef TOVRIK_RUN_H
#define TOVRIK_RUN_H

#include <atomic>
#include <cstddef>
#include <span>

#include "grid.h"
#include "properties.h"
#include "recorder.h"
#include "schedule.h"
#include "scheme.h"
#include "tunnel.h"

namespace tovrik {

// The product, the same on every trolley and shelf.
struct ProductSpec {
    double height;          // m
    double width;           // m
    double length;          // along the air flow, m
    double startTemperature; // K
    double endTemperature;   // required, K
    mot resistances;
};

// Everything a run is made of; each part must outlive the run.
struct RunSetup {
    const Grid& grid;
    const PropertyModel& properties;
    StepSchedule& schedule;
    const TunnelLayout& tunnel;
    const ProductSpec& product;
    Scheme scheme = Scheme::threeLevel;
    const PushThrough* push = nullptr; // push-through operation; a batch without it
};

// A product step's record while the recorder is yet to hear of it: what ProductStep
// tells besides the product, the step and the field.
struct HeldRecord {
    double airMet;      // K
    double airAfter;    // K
    double h;           // W/(m2 K)
    double heatFlow;    // W
    double heatRemoved; // J, since the start
    FieldExtremes extremes;
    bool belowStop;
};

// Doubles of the run's room that one held record takes: it is placed there, whose
// doubles are aligned for it.
inline constexpr int heldRecordSize = int((sizeof(HeldRecord) + sizeof(double) - 1) / sizeof(double));
static_assert(alignof(HeldRecord) <= alignof(double));

// Doubles of room that a run of `products` products on a grid of `shape` needs, with
// `participants` stepping shelves at once; `ownTables` when the first participant's
// step tables are given (Run's last argument).
constexpr std::size_t runRoom(const GridShape& shape, int products, int participants, bool ownTables = true)
{
    const std::size_t field = shape.nodes();
    const std::size_t levels = std::size_t(products) * 3 * field;
    // Heat removed, mass flow, two carried enthalpy fields with whether each is known,
    // and what the recorder is yet to hear of three steps.
    const std::size_t perProduct = std::size_t(products) * (4 + 3 * heldRecordSize + 2 * field);
    const std::size_t perParticipant = std::size_t(stepScratchSize(shape)) + stepTablesSize(shape);
    return levels + perProduct + participants * perParticipant - (ownTables ? 0 : stepTablesSize(shape));
}

// Doubles of room that a push-through run needs besides runRoom: the state of every
// product at the push before, which the next push is compared with.
constexpr std::size_t pushRoom(const GridShape& shape, int products)
{
    return std::size_t(products) * shape.nodes();
}

// Returns once `value` differs from `seen`: it spins a while first, since another
// thread mostly changes it within microseconds, and only then sleeps in the kernel.
void awaitChange(const std::atomic<unsigned>& value, unsigned seen);

// Throws std::length_error naming both when `bytes` exceeds `limit`: a run is refused
// before it starts rather than failing for memory on the way.
void checkMemory(std::size_t bytes, std::size_t limit, const char* what);

class Run;

// The last step of a batch run, and whether every product passed the stop test there.
struct BatchEnd {
    int step;
    bool frozen;
};

// Who steps the shelves of each step. This one steps them all on the caller's thread;
// ThreadedShelves (threads.h) shares them out among threads of its own.
class ShelfStepper {
  public:
    virtual ~ShelfStepper() = default;
    // How many participants step shelves at once.
    virtual int participants() const { return 1; }
    // Steps every product of step `step`; returns how many pass the stop test.
    virtual int stepShelves(Run& run, int step);
    // Steps a batch run whose schedule does not observe from its first step to its
    // last, each participant through Run::stepThrough.
    virtual BatchEnd stepThrough(Run& run);
};

// What every participant needs of one step; participant 0 lays it out.
struct StepPlan {
    int step;          // of the run, which picks the time levels
    int recordStep;    // told to the recorder: the run's, or the cycle's
    double length;     // s
    double clock;      // told to the recorder: the run's time, or the cycle's, s
    double supply;     // the supply air, K
    // The older level of the three-level scheme is taken back to one step before the
    // newer one where the step length jumps (this factor, else 1).
    double olderScale;
};

class Run {
  public:
    // Throws std::invalid_argument when the counts lie outside the tunnel's bounds, a
    // push-through tunnel has no trolley, the three-level scheme is asked for on a grid
    // other than the rectangle, or `room` is smaller than runRoom (and
    // pushRoom for a push-through run). `firstTables`, if given, are the step tables of
    // participant 0 (which steps the last product of every step).
    Run(const RunSetup& setup, std::span<double> room, Recorder& recorder, int participants = 1,
        const StepTables* firstTables = nullptr);

    // Runs to the end; returns whether every product passed the stop test. A
    // push-through run goes on cycle after cycle until the state at a push repeats the
    // one at the push before within the tolerance, and returns whether it did.
    bool run(ShelfStepper& stepper);

    // The shelves of participant `p` (0 .. participants - 1) in step `step`, each
    // with its products in trolley order; returns how many of them pass the stop test.
    // The shelves are dealt out from the last one down, so participant 0 steps the last
    // product of the step for any number of participants.
    int stepShelves(int p, int participants, int step);

    // Participant `p` of `participants` steps its shelves of a batch run whose
    // schedule does not observe, from the first step to the last, meeting the others
    // only through what each has done: while one of its own products has not passed
    // the stop test, the run goes on, so it steps on up to three steps ahead of the
    // slowest. It tells the recorder of a step once participant 0 has ended the step
    // before with stepDone, which participant 0 does on its own thread after every
    // participant has told of the step. Returns the last step and its stop test. When
    // stepDone throws, the others leave too, and the exception goes on from
    // participant 0; the others may have stepped (not recorded) a few steps more.
    BatchEnd stepThrough(int p, int participants);

    double stopTemperature() const { return stop_; }
    int shelves() const { return setup_.tunnel.shelves; }

  private:
    // Steps of stepThrough's rings: more than a participant's own steps can run ahead
    // of the oldest that another still reads.
    static constexpr int ring = 16;
    // What each participant has done in a run through stepThrough: the last step it
    // stepped and told the recorder of, and its products below the stop temperature
    // at step s in below[s % ring]. A line of its own, since another thread writes it.
    struct alignas(64) Progress {
        std::atomic<int> stepped{1};
        std::atomic<int> recorded{1};
        int below[ring];
    };
    // Where a participant of stepThrough stands: the last step of which it knows that
    // every product has been stepped and has not all passed the stop test (`open`),
    // the last step, once it is known, and how many products its shelves hold.
    struct Standing {
        int ownProducts = 0;
        int stepped = 1;
        int recorded = 1;
        int open = 1;
        int last = 0;
        bool frozen = false;
    };
    void learnStopTests(Standing& s, int participants) const;
    bool recordNext(int p, int participants, Standing& s);
    bool announce(int participants);
    bool stepNext(int p, int participants, Standing& s);
    StepPlan batchPlan(int step);
    void observeLargestChange(int step);
    void startThrough();
    void planUpTo(int step);
    void tell(int participants);
    template <class Shelf>
    void forEachShelf(int p, int participants, Shelf shelf) const;
    int stepShelf(int p, int shelf, const StepPlan& plan);
    void recordShelf(int shelf, const StepPlan& plan);
    HeldRecord& heldRecord(int product, int step) const;
    FieldRef level(int product, int step) const;
    double* enthalpyOf(int product, int step) const;
    double& enthalpyKnown(int product, int step) const;
    void startLevels();
    bool runBatch(ShelfStepper& stepper);
    bool runPushThrough(ShelfStepper& stepper, const PushThrough& push);
    bool runCycle(ShelfStepper& stepper, double interval, int& levelStep);
    void placeFirstTrolleys(const PushThrough& push);
    void pushTrolleys(const PushThrough& push, int levelStep);
    void enterTrolley(int slot, int levelStep);
    double changeSinceLastPush(int levelStep);
    void rescaleOlderLevel(int product, int step, double scale) const;

    RunSetup setup_;
    StepContext context_;
    Recorder& recorder_;
    int participants_;
    int fieldSize_;
    double* levels_;      // products x 3 levels x field
    double* removed_;     // heat removed from each product so far, J
    double* massFlow_;    // air mass flow past each position and shelf, kg/s
    double* atLastPush_;  // push-through: each position's fields at the push before, K
    double* enthalpies_;  // products x 2 carried fields, J/m3: of the even and odd steps
    double* known_;       // products x 2: 1 where that carried field holds its step's enthalpies
    HeldRecord* held_;    // products x 3 steps: records not yet told
    StepTables* tables_;  // per participant
    StepScratch* scratch_;
    double largestChange_[mostShelves]; // per participant, K, when the schedule observes
    StepTables tablesRoom_[mostShelves];
    StepScratch scratchRoom_[mostShelves];
    // The trolley at each position: its place in the room, or -1 for an empty position.
    int trolleyAt_[mostTrolleys];
    bool heldAtLastPush_[mostTrolleys];
    int entered_ = 0;         // trolleys that have had a place in the room
    double stop_;
    double time_ = 0.0;       // simulated seconds since the run started
    double lastLength_ = 0.0; // s, of the step before
    StepPlan plan_{};         // of the step that stepShelves steps
    // stepThrough's meeting places: each participant's progress, the plans of steps
    // s in plans_[s % ring] up to `planned_`, the steps ended with stepDone, a count that
    // every change of these moves (which a waiting participant sleeps on), and whether
    // participant 0 has given the run up.
    Progress progress_[mostShelves];
    StepPlan plans_[ring];
    alignas(64) std::atomic<int> planned_{1};
    alignas(64) std::atomic<int> announced_{1};
    alignas(64) std::atomic<unsigned> news_{0};
    std::atomic<bool> abandoned_{false};
};

} // namespace tovrik

#endif
