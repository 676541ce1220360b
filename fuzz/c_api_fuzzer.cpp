// Fuzzes the C interface of libtovrik: the input decodes into a sequence of calls to
// the ten exported functions, and after each call the target checks what tovrik.h
// promises, aborting on the first violation.
//
// Encoding, read from the front; past the end of the input every byte reads as 0.
//   call       one byte: 0x09 calls frysTunnel; otherwise its low nibble modulo 9 picks
//              the function, in the order frys, frysINT, frysHASTIGHET, hentDIV,
//              hentDIV2, frysHentVariabelverdi, frysHentVariabelverdiINT,
//              frysHentResultatVogn, frysHentTempFelt, and a high nibble of 0xF passes a
//              null `feil`, 0xE a null `verdi`.
//              Then the function's arguments in the order of its declaration.
//   identifier one byte s: 0x80 null; 0x81 "TEMP"; 0x82 "TEMP" and one more byte;
//              0x83 a byte repeated 4096 times; 0x84 a length byte n and n raw bytes
//              (a NUL among them ends the string early); anything else the one
//              character s (0 gives the empty string).
//   integer    one byte s: below 0x80, s - 16; 0xFF, four raw bytes (little-endian);
//              otherwise an entry of `specialIntegers`.
//   double     one byte s: 0xFF, eight raw bytes (little-endian); otherwise an entry
//              of `specialDoubles`.
//   frysTunnel one byte c: c % 3 trolleys and c / 3 % 3 shelves, set through frysINT
//              before the run, so that a run has at most 4 products. At most
//              `maxRunsPerInput` runs per input; later run calls are skipped.
//
// Every input starts from the same parameters (a small tunnel that freezes), so an
// input replays alone the way it ran inside a campaign.
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>

#include "contract.h"
#include "tovrik.h"

namespace {

constexpr std::int32_t feilSentinel = 0x5a5a5a5a;
constexpr std::int32_t intSentinel = 0x13579bdf;
constexpr double doubleSentinel = -12345.678;
// A run takes from a tenth of a second to over a second here (up to 4 products for
// up to 798 steps), a call of the other functions microseconds: one run per input at
// most, and only on its own call byte, keeps the cheap calls explored.
constexpr std::uint8_t runCall = 0x09;
constexpr int maxRunsPerInput = 1;

// Inputs and runs of this process, reported at exit.
long inputs = 0;
int runsFrozen = 0;
int runsNotFrozen = 0;

class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool done() const { return pos_ >= size_; }

    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    std::uint64_t littleEndian(int bytes)
    {
        std::uint64_t v = 0;
        for (int k = 0; k < bytes; ++k) v |= static_cast<std::uint64_t>(byte()) << (8 * k);
        return v;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// An identifier in a heap block of exactly its bytes and the NUL, so that AddressSanitizer
// catches any read past the terminator; or a null pointer.
class Identifier {
  public:
    Identifier() = default;
    Identifier(const char* text, std::size_t length) : bytes_(new char[length + 1])
    {
        std::memcpy(bytes_.get(), text, length);
        bytes_[length] = '\0';
    }

    const char* get() const { return bytes_.get(); }
    char first() const { return bytes_ ? bytes_[0] : '\0'; }

  private:
    std::unique_ptr<char[]> bytes_;
};

Identifier readIdentifier(Reader& in)
{
    const std::uint8_t s = in.byte();
    switch (s) {
    case 0x80: return Identifier();
    case 0x81: return Identifier("TEMP", 4);
    case 0x82: {
        const char text[] = {'T', 'E', 'M', 'P', static_cast<char>(in.byte())};
        return Identifier(text, sizeof text);
    }
    case 0x83: {
        std::array<char, 4096> text;
        text.fill(static_cast<char>(in.byte()));
        return Identifier(text.data(), text.size());
    }
    case 0x84: {
        std::array<char, 255> text{};
        const std::size_t n = in.byte();
        for (std::size_t k = 0; k < n; ++k) text[k] = static_cast<char>(in.byte());
        return Identifier(text.data(), n);
    }
    default: {
        const char c = static_cast<char>(s);
        return Identifier(&c, c == '\0' ? 0 : 1);
    }
    }
}

constexpr std::int32_t specialIntegers[] = {
    -1, -2, 9, 10, 11, 49, 50, 51, 798, 799, 800, 801, 1000, -1000, 65536, -65536,
    std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min() + 1,
    std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max() - 1};

std::int32_t readInteger(Reader& in)
{
    const std::uint8_t s = in.byte();
    if (s < 0x80) return s - 16;
    if (s == 0xff) return static_cast<std::int32_t>(in.littleEndian(4));
    return specialIntegers[(s - 0x80) % std::size(specialIntegers)];
}

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double specialDoubles[] = {
    0.0, -0.0, 1.0, -1.0, 0.5, 0.99, 1.9, -1.5,
    std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::signaling_NaN(), inf, -inf,
    std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
    std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
    std::numeric_limits<double>::lowest(), 1e300, -1e300, 1e-300,
    2147483647.0, 2147483647.5, 2147483648.0, -2147483648.0, -2147483649.0, 4294967296.0,
    // Plausible values: temperatures in K, sizes in m, densities, speeds, resistances.
    0.0001, 0.02, 0.03, 0.1, 0.4, 0.6, 1.2, 1.45, 2.2, 4.0, 16.0, 1005.0, 1050.0,
    200.0, 238.15, 250.0, 255.15, 263.15, 273.15, 278.15, 300.0, -273.15, 1e6};

double readDouble(Reader& in)
{
    const std::uint8_t s = in.byte();
    if (s == 0xff) return std::bit_cast<double>(in.littleEndian(8));
    return specialDoubles[s % std::size(specialDoubles)];
}

// The state as the getters read it: every double of frysHentVariabelverdi (as bits, so
// that a NaN equals itself) and every integer of frysHentVariabelverdiINT.
constexpr char doubleIds[] = "ABDEFHIJKLMZ";
constexpr char intIds[] = "GNOVWXY";

struct Snapshot {
    std::array<std::uint64_t, sizeof doubleIds - 1> doubles;
    std::array<std::int32_t, sizeof intIds - 1> ints;
    bool operator==(const Snapshot&) const = default;
};

int indexOf(const char* ids, char c)
{
    const char* p = c == '\0' ? nullptr : std::strchr(ids, c);
    return p == nullptr ? -1 : static_cast<int>(p - ids);
}

Snapshot snapshot()
{
    Snapshot s{};
    for (std::size_t k = 0; k < s.doubles.size(); ++k) {
        const char id[] = {doubleIds[k], '\0'};
        double v = 0.0;
        std::int32_t feil = feilSentinel;
        frysHentVariabelverdi(id, &v, &feil);
        require(feil == TOVRIK_OK, "frysHentVariabelverdi rejects a readable identifier");
        s.doubles[k] = std::bit_cast<std::uint64_t>(v);
    }
    for (std::size_t k = 0; k < s.ints.size(); ++k) {
        const char id[] = {intIds[k], '\0'};
        std::int32_t v = 0;
        std::int32_t feil = feilSentinel;
        frysHentVariabelverdiINT(id, &v, &feil);
        require(feil == TOVRIK_OK, "frysHentVariabelverdiINT rejects a readable identifier");
        s.ints[k] = v;
    }
    return s;
}

bool oneOf(std::int32_t status, std::initializer_list<std::int32_t> codes)
{
    for (const std::int32_t c : codes) {
        if (status == c) return true;
    }
    return false;
}

struct CallFlags {
    bool nullFeil;
    bool nullVerdi;
};

// What every call owes in its status: with a null `feil` nothing was written to it;
// otherwise a code from the function's own list, and the unknown-identifier code
// exactly when the identifier is unknown. Returns whether the call was accepted.
bool checkStatus(const CallFlags& flags, std::int32_t feil, std::initializer_list<std::int32_t> codes,
                 std::int32_t unknownId, bool known, const char* function)
{
    if (flags.nullFeil) {
        require(feil == feilSentinel, function);
        return false;
    }
    if (!oneOf(feil, codes)) violated(function);
    if (known != (feil != unknownId)) violated(function);
    return feil == TOVRIK_OK;
}

void checkUnchanged(const Snapshot& before, const char* what)
{
    require(snapshot() == before, what);
}

void callFrys(Reader& in, const CallFlags& flags)
{
    const Identifier id = readIdentifier(in);
    const double verdi = readDouble(in);
    const Snapshot before = snapshot();
    std::int32_t feil = feilSentinel;
    frys(id.get(), verdi, flags.nullFeil ? nullptr : &feil);
    const bool known = indexOf("ABCDEFHIJKLMPQR", id.first()) >= 0;
    if (!checkStatus(flags, feil, {TOVRIK_OK, TOVRIK_FRYS_UNKNOWN_ID}, TOVRIK_FRYS_UNKNOWN_ID, known,
                     "frys: status")) {
        checkUnchanged(before, "frys: a rejected call changed the state");
        return;
    }
    // The readable ones read back bit for bit; C, P, Q and R cannot be read.
    Snapshot expected = before;
    const int k = indexOf(doubleIds, id.first());
    if (k >= 0) expected.doubles[k] = std::bit_cast<std::uint64_t>(verdi);
    require(snapshot() == expected, "frys: the getters do not read back what was set");
}

void callFrysINT(Reader& in, const CallFlags& flags)
{
    const Identifier id = readIdentifier(in);
    const std::int32_t verdi = readInteger(in);
    const Snapshot before = snapshot();
    std::int32_t feil = feilSentinel;
    frysINT(id.get(), verdi, flags.nullFeil ? nullptr : &feil);
    const bool known = indexOf("GNO", id.first()) >= 0;
    if (!checkStatus(flags, feil,
                     {TOVRIK_OK, TOVRIK_FRYSINT_UNKNOWN_ID, TOVRIK_FRYSINT_COUNT_OUT_OF_RANGE},
                     TOVRIK_FRYSINT_UNKNOWN_ID, known, "frysINT: status")) {
        checkUnchanged(before, "frysINT: a rejected call changed the state");
        return;
    }
    Snapshot expected = before;
    expected.ints[indexOf(intIds, id.first())] = verdi;
    require(snapshot() == expected, "frysINT: the getter does not read back what was set");
}

void callFrysHASTIGHET(Reader& in, const CallFlags& flags)
{
    const Identifier id = readIdentifier(in);
    const std::int32_t vogn = readInteger(in);
    const std::int32_t hylle = readInteger(in);
    const double verdi = readDouble(in);
    const Snapshot before = snapshot();
    std::int32_t feil = feilSentinel;
    frysHASTIGHET(id.get(), vogn, hylle, verdi, flags.nullFeil ? nullptr : &feil);
    checkStatus(flags, feil,
                {TOVRIK_OK, TOVRIK_HASTIGHET_UNKNOWN_ID, TOVRIK_HASTIGHET_INDEX_OUT_OF_RANGE},
                TOVRIK_HASTIGHET_UNKNOWN_ID, id.first() == 'C', "frysHASTIGHET: status");
    // The speeds have no getter: no readable value may change either way.
    checkUnchanged(before, "frysHASTIGHET changed a readable value");
}

// A getter changes no state and never succeeds without a place for the value; a
// rejected call, or one with a null `feil`, must have `kept` the caller's `verdi`.
void checkGetter(const CallFlags& flags, const Snapshot& before, std::int32_t feil, bool kept,
                 const char* function)
{
    checkUnchanged(before, function);
    if (flags.nullFeil || feil != TOVRIK_OK) require(kept, function);
    else require(!flags.nullVerdi, function);
}

template <typename T>
bool same(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

void callHentDIV(Reader& in, const CallFlags& flags, bool second)
{
    const Identifier id = readIdentifier(in);
    const std::int32_t steg = readInteger(in);
    const Snapshot before = snapshot();
    std::int32_t verdi = intSentinel;
    std::int32_t feil = feilSentinel;
    std::int32_t* v = flags.nullVerdi ? nullptr : &verdi;
    std::int32_t* f = flags.nullFeil ? nullptr : &feil;
    if (second) hentDIV2(id.get(), steg, v, f);
    else hentDIV(id.get(), steg, v, f);
    const bool known = second ? id.first() == 'E' : indexOf("ABCD", id.first()) >= 0;
    const char* function = second ? "hentDIV2" : "hentDIV";
    checkStatus(flags, feil, {TOVRIK_OK, TOVRIK_HENTDIV_UNKNOWN_ID, TOVRIK_HENTDIV_STEP_OUT_OF_RANGE},
                TOVRIK_HENTDIV_UNKNOWN_ID, known, function);
    checkGetter(flags, before, feil, verdi == intSentinel, function);
}

void callFrysHentVariabelverdi(Reader& in, const CallFlags& flags)
{
    const Identifier id = readIdentifier(in);
    const Snapshot before = snapshot();
    double verdi = doubleSentinel;
    std::int32_t feil = feilSentinel;
    frysHentVariabelverdi(id.get(), flags.nullVerdi ? nullptr : &verdi,
                          flags.nullFeil ? nullptr : &feil);
    // A null `verdi` shares the unknown-identifier code, so only its success is wrong.
    const bool known = indexOf(doubleIds, id.first()) >= 0 && !flags.nullVerdi;
    checkStatus(flags, feil, {TOVRIK_OK, TOVRIK_GETDOUBLE_UNKNOWN_ID}, TOVRIK_GETDOUBLE_UNKNOWN_ID,
                known, "frysHentVariabelverdi");
    checkGetter(flags, before, feil, same(verdi, doubleSentinel), "frysHentVariabelverdi");
}

void callFrysHentVariabelverdiINT(Reader& in, const CallFlags& flags)
{
    const Identifier id = readIdentifier(in);
    const Snapshot before = snapshot();
    std::int32_t verdi = intSentinel;
    std::int32_t feil = feilSentinel;
    frysHentVariabelverdiINT(id.get(), flags.nullVerdi ? nullptr : &verdi,
                             flags.nullFeil ? nullptr : &feil);
    const bool known = indexOf(intIds, id.first()) >= 0 && !flags.nullVerdi;
    checkStatus(flags, feil, {TOVRIK_OK, TOVRIK_GETINT_UNKNOWN_ID}, TOVRIK_GETINT_UNKNOWN_ID, known,
                "frysHentVariabelverdiINT");
    checkGetter(flags, before, feil, verdi == intSentinel, "frysHentVariabelverdiINT");
}

void callFrysHentResultatVogn(Reader& in, const CallFlags& flags)
{
    const Identifier id = readIdentifier(in);
    const std::int32_t vogn = readInteger(in);
    const std::int32_t hylle = readInteger(in);
    const std::int32_t steg = readInteger(in);
    const Snapshot before = snapshot();
    double verdi = doubleSentinel;
    std::int32_t feil = feilSentinel;
    frysHentResultatVogn(id.get(), vogn, hylle, steg, flags.nullVerdi ? nullptr : &verdi,
                         flags.nullFeil ? nullptr : &feil);
    // The trolley check comes first, against the count of trolleys, and answers 0.0.
    const bool trolleyOut = vogn < 0 || vogn > before.ints[indexOf(intIds, 'G')];
    if (!flags.nullFeil) {
        require(trolleyOut == (feil == TOVRIK_RESULT_TROLLEY_OUT_OF_RANGE),
                "frysHentResultatVogn: trolley check");
    }
    const bool known = indexOf("QRSTU", id.first()) >= 0 || trolleyOut;
    checkStatus(flags, feil,
                {TOVRIK_OK, TOVRIK_RESULT_TROLLEY_OUT_OF_RANGE, TOVRIK_RESULT_UNKNOWN_ID,
                 TOVRIK_RESULT_INDEX_OUT_OF_RANGE},
                TOVRIK_RESULT_UNKNOWN_ID, known, "frysHentResultatVogn");
    const bool zeroed = flags.nullVerdi || std::bit_cast<std::uint64_t>(verdi) == 0;
    const bool kept = !flags.nullFeil && trolleyOut ? zeroed : same(verdi, doubleSentinel);
    checkGetter(flags, before, feil, kept, "frysHentResultatVogn");
}

void callFrysHentTempFelt(Reader& in, const CallFlags& flags)
{
    const Identifier id = readIdentifier(in);
    const std::int32_t vogn = readInteger(in);
    const std::int32_t hylle = readInteger(in);
    const std::int32_t steg = readInteger(in);
    const std::int32_t xret = readInteger(in);
    const std::int32_t yret = readInteger(in);
    const Snapshot before = snapshot();
    double verdi = doubleSentinel;
    std::int32_t feil = feilSentinel;
    frysHentTempFelt(id.get(), vogn, hylle, steg, xret, yret, flags.nullVerdi ? nullptr : &verdi,
                     flags.nullFeil ? nullptr : &feil);
    const bool known = id.get() != nullptr && std::strcmp(id.get(), "TEMP") == 0;
    checkStatus(flags, feil,
                {TOVRIK_OK, TOVRIK_TEMPFELT_UNKNOWN_ID, TOVRIK_TEMPFELT_INDEX_OUT_OF_RANGE},
                TOVRIK_TEMPFELT_UNKNOWN_ID, known, "frysHentTempFelt");
    checkGetter(flags, before, feil, same(verdi, doubleSentinel), "frysHentTempFelt");
}

std::int32_t readInt(const char* id)
{
    std::int32_t v = 0;
    std::int32_t feil = feilSentinel;
    frysHentVariabelverdiINT(id, &v, &feil);
    require(feil == TOVRIK_OK, "frysHentVariabelverdiINT after a run");
    return v;
}

std::int32_t readDivision(const char* id, std::int32_t steg)
{
    std::int32_t v = 0;
    std::int32_t feil = feilSentinel;
    if (id[0] == 'E') hentDIV2(id, steg, &v, &feil);
    else hentDIV(id, steg, &v, &feil);
    require(feil == TOVRIK_OK, "hentDIV or hentDIV2 after a run");
    return v;
}

// A run with valid counts ends frozen or at the last step, with its final step and
// clock agreeing across the getters, and leaves every parameter as it was.
void callFrysTunnel(Reader& in)
{
    const std::uint8_t c = in.byte();
    std::int32_t feil = feilSentinel;
    frysINT("G", c % 3, &feil);
    require(feil == TOVRIK_OK, "frysINT G with 0..2");
    frysINT("O", c / 3 % 3, &feil);
    require(feil == TOVRIK_OK, "frysINT O with 0..2");
    const Snapshot before = snapshot();
    const std::int32_t result = frysTunnel();
    require(result == TOVRIK_RUN_FROZEN || result == TOVRIK_RUN_NOT_FROZEN, "frysTunnel: result");
    ++(result == TOVRIK_RUN_FROZEN ? runsFrozen : runsNotFrozen);
    const Snapshot after = snapshot();
    for (std::size_t k = 0; k + 1 < after.doubles.size(); ++k) {
        require(after.doubles[k] == before.doubles[k], "frysTunnel changed a parameter");
    }
    for (std::size_t k = 0; k < 3; ++k) require(after.ints[k] == before.ints[k], "frysTunnel changed a count");

    const std::int32_t finalStep = readInt("V");
    require(finalStep >= 2 && finalStep <= 799, "frysTunnel: final step outside 2..799");
    require(result == TOVRIK_RUN_FROZEN || finalStep == 799, "frysTunnel: not frozen before step 799");
    require(readDivision("D", 0) == finalStep, "hentDIV D differs from V");
    const std::int32_t hours = readInt("W");
    const std::int32_t minutes = readInt("X");
    const std::int32_t seconds = readInt("Y");
    require(minutes >= 0 && minutes < 60 && seconds >= 0 && seconds < 60, "clock out of range");
    require(readDivision("B", 0) == minutes && readDivision("C", 0) == seconds, "hentDIV clock");
    require(readDivision("E", finalStep) == hours * 3600 + minutes * 60 + seconds,
            "hentDIV2 E at the final step differs from the clock");
}

// The parameters of a small tunnel that freezes, set at the start of every input.
void setBaseline()
{
    struct Parameter {
        const char* id;
        double verdi;
    };
    constexpr Parameter parameters[] = {
        {"A", 1.2},    {"B", 2.2},  {"C", 0.0},  {"D", 238.15}, {"E", 1.45},
        {"F", 1005.0}, {"H", 0.4},  {"I", 0.1},  {"J", 0.6},    {"K", 1050.0},
        {"L", 278.15}, {"M", 255.15}, {"P", 0.02}, {"Q", 0.02}, {"R", 0.03}};
    std::int32_t feil = feilSentinel;
    for (const Parameter& p : parameters) {
        frys(p.id, p.verdi, &feil);
        require(feil == TOVRIK_OK, "frys of the baseline");
    }
    frysINT("G", 1, &feil);
    frysINT("O", 1, &feil);
    frysINT("N", 16, &feil);
    for (std::int32_t vogn = 0; vogn < 10; ++vogn) {
        for (std::int32_t hylle = 0; hylle < 10; ++hylle) frysHASTIGHET("C", vogn, hylle, 4.0, &feil);
    }
    require(feil == TOVRIK_OK, "baseline counts and speeds");
}

} // namespace

// The property curves write a warning line per node for temperatures at or below
// absolute zero; this target reports through standard error only.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (std::freopen("/dev/null", "w", stdout) == nullptr) violated("cannot silence standard output");
    std::atexit([] {
        if (inputs == 0) return;
        std::fprintf(stderr, "c_api_fuzzer: %d runs of frysTunnel, %d frozen, %d not frozen\n",
                     runsFrozen + runsNotFrozen, runsFrozen, runsNotFrozen);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ++inputs;
    setBaseline();
    Reader in(data, size);
    int runs = 0;
    while (!in.done()) {
        const std::uint8_t call = in.byte();
        const CallFlags flags{(call >> 4) == 0xf, (call >> 4) == 0xe};
        if (call == runCall) {
            if (runs++ < maxRunsPerInput) callFrysTunnel(in);
            else in.byte();
            continue;
        }
        switch ((call & 0x0f) % 9) {
        case 0: callFrys(in, flags); break;
        case 1: callFrysINT(in, flags); break;
        case 2: callFrysHASTIGHET(in, flags); break;
        case 3: callHentDIV(in, flags, false); break;
        case 4: callHentDIV(in, flags, true); break;
        case 5: callFrysHentVariabelverdi(in, flags); break;
        case 6: callFrysHentVariabelverdiINT(in, flags); break;
        case 7: callFrysHentResultatVogn(in, flags); break;
        default: callFrysHentTempFelt(in, flags); break;
        }
    }
    return 0;
}
