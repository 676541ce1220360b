// End to end: a host loads libtovrik.so with dlopen, sets a tunnel of 3 trolleys and
// 2 shelves through the exported C functions only, runs it and reads every result;
// the same tunnel run on a C++ model must give the same bits.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "frysprodukt.h"
#include "../testtunnel.h"

namespace {

// The ten exported functions, looked up by name as a host does.
struct Bibliotek {
    void* handle = nullptr;
    std::int32_t (*frysTunnel)();
    void (*frys_)(const char*, double, std::int32_t*);
    void (*frysINT_)(const char*, std::int32_t, std::int32_t*);
    void (*frysHASTIGHET_)(const char*, std::int32_t, std::int32_t, double, std::int32_t*);
    void (*hentDIV)(const char*, std::int32_t, std::int32_t*, std::int32_t*);
    void (*hentDIV2)(const char*, std::int32_t, std::int32_t*, std::int32_t*);
    void (*frysHentVariabelverdi)(const char*, double*, std::int32_t*);
    void (*frysHentVariabelverdiINT)(const char*, std::int32_t*, std::int32_t*);
    void (*frysHentResultatVogn)(const char*, std::int32_t, std::int32_t, std::int32_t, double*,
                                 std::int32_t*);
    void (*frysHentTempFelt)(const char*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                             std::int32_t, double*, std::int32_t*);

    // The setters under the names that tovrik::test::settTunnel calls.
    void frys(const char* id, double verdi, std::int32_t* feil) { frys_(id, verdi, feil); }
    void frysINT(const char* id, std::int32_t verdi, std::int32_t* feil) { frysINT_(id, verdi, feil); }
    void frysHASTIGHET(const char* id, std::int32_t v, std::int32_t h, double verdi, std::int32_t* feil)
    {
        frysHASTIGHET_(id, v, h, verdi, feil);
    }
};

template <typename Funksjon>
void slaaOpp(void* handle, const char* navn, Funksjon& f)
{
    f = reinterpret_cast<Funksjon>(dlsym(handle, navn));
    ASSERT_NE(f, nullptr) << navn << ": " << dlerror();
}

class EndeTilEnde : public ::testing::Test {
  protected:
    void SetUp() override
    {
        lib.handle = dlopen(TOVRIK_BIBLIOTEK, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib.handle, nullptr) << dlerror();
        slaaOpp(lib.handle, "frysTunnel", lib.frysTunnel);
        slaaOpp(lib.handle, "frys", lib.frys_);
        slaaOpp(lib.handle, "frysINT", lib.frysINT_);
        slaaOpp(lib.handle, "frysHASTIGHET", lib.frysHASTIGHET_);
        slaaOpp(lib.handle, "hentDIV", lib.hentDIV);
        slaaOpp(lib.handle, "hentDIV2", lib.hentDIV2);
        slaaOpp(lib.handle, "frysHentVariabelverdi", lib.frysHentVariabelverdi);
        slaaOpp(lib.handle, "frysHentVariabelverdiINT", lib.frysHentVariabelverdiINT);
        slaaOpp(lib.handle, "frysHentResultatVogn", lib.frysHentResultatVogn);
        slaaOpp(lib.handle, "frysHentTempFelt", lib.frysHentTempFelt);
    }

    void TearDown() override
    {
        if (lib.handle != nullptr) dlclose(lib.handle);
    }

    Bibliotek lib;
};

// Bit for bit: a NaN, should one appear, compares equal to itself.
bool sammeBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST_F(EndeTilEnde, ThreeTrolleysTwoShelvesAsInTheModel)
{
    tovrik::test::Tunnel t;
    t.antallVogner = 3;
    t.antallHOY = 2;

    // The library is zero at load.
    std::int32_t heltall = -1;
    std::int32_t feil = -1;
    lib.hentDIV("D", 0, &heltall, &feil);
    EXPECT_EQ(feil, 0);
    EXPECT_EQ(heltall, 0);

    ASSERT_EQ(tovrik::test::settTunnel(lib, t), 0);
    ASSERT_EQ(lib.frysTunnel(), 0);

    auto m = tovrik::nyModell();
    ASSERT_EQ(tovrik::test::settTunnel(*m, t), 0);
    int hort = 0;
    ASSERT_EQ(m->frysTunnel([&hort](int, std::int32_t) { ++hort; }), 0);
    const int siste = m->simuleringstid.omganger;
    EXPECT_EQ(hort, siste - 1);

    // Final step and time.
    lib.hentDIV("D", 0, &heltall, &feil);
    EXPECT_EQ(feil, 0);
    EXPECT_EQ(heltall, siste);
    const struct {
        const char* id;
        int verdi;
    } tider[] = {{"V", siste},
                 {"W", m->simuleringstid.Time},
                 {"X", m->simuleringstid.Min},
                 {"Y", m->simuleringstid.Sek}};
    for (const auto& tid : tider) {
        lib.frysHentVariabelverdiINT(tid.id, &heltall, &feil);
        EXPECT_EQ(feil, 0);
        EXPECT_EQ(heltall, tid.verdi) << tid.id;
    }
    for (int s = 0; s <= siste; ++s) {
        lib.hentDIV2("E", s, &heltall, &feil);
        ASSERT_EQ(feil, 0);
        ASSERT_EQ(heltall, m->simuleringstid.total[s]) << s;
        lib.hentDIV("A", s, &heltall, &feil);
        ASSERT_EQ(heltall, m->tidsTab[s]) << s;
    }
    double dobbelt = 0.0;
    lib.frysHentVariabelverdi("Z", &dobbelt, &feil);
    EXPECT_EQ(feil, 0);
    EXPECT_TRUE(sammeBits(dobbelt, m->varmestrom.entalpivarme));

    // Heat flows, running totals and air of every product at every step, the exit air
    // of each shelf, and every node of every field.
    for (int v = 0; v <= t.antallVogner; ++v) {
        for (int h = 0; h < t.antallHOY; ++h) {
            for (int s = 0; s <= siste; ++s) {
                SCOPED_TRACE(::testing::Message() << "trolley " << v << ", shelf " << h << ", step " << s);
                lib.frysHentResultatVogn("S", v, h, s, &dobbelt, &feil);
                ASSERT_EQ(feil, 0);
                ASSERT_TRUE(sammeBits(dobbelt, m->tunnel.tunTemp[v][h][s]));
                if (v == t.antallVogner) continue;
                lib.frysHentResultatVogn("Q", v, h, s, &dobbelt, &feil);
                ASSERT_EQ(feil, 0);
                ASSERT_TRUE(sammeBits(dobbelt, m->varmestrom.varmeTab[v][h][s]));
                lib.frysHentResultatVogn("R", v, h, s, &dobbelt, &feil);
                ASSERT_EQ(feil, 0);
                ASSERT_TRUE(sammeBits(dobbelt, m->varmestrom.varmeTotalPro[v][h][s]));
                for (int i = 0; i < 10; ++i) {
                    for (int j = 0; j < 50; ++j) {
                        lib.frysHentTempFelt("TEMP", v, h, s, j, i, &dobbelt, &feil);
                        ASSERT_EQ(feil, 0);
                        ASSERT_TRUE(sammeBits(dobbelt, m->temperaturfelt[v][h][s][i][j])) << i << ',' << j;
                    }
                }
            }
        }
    }
    // The exit air is the air of the last trolley warmed by its product, and the
    // shelves' air streams, with their different speeds, end at different temperatures.
    double ut0 = 0.0, ut1 = 0.0;
    lib.frysHentResultatVogn("S", 3, 0, siste, &ut0, &feil);
    lib.frysHentResultatVogn("S", 3, 1, siste, &ut1, &feil);
    EXPECT_GT(ut0, t.temp);
    EXPECT_NE(ut0, ut1);

    // The boundary's own checks, as a host meets them.
    dobbelt = 5.0;
    lib.frysHentResultatVogn("S", 4, 0, siste, &dobbelt, &feil);
    EXPECT_EQ(feil, -102);
    EXPECT_EQ(dobbelt, 0.0);
    dobbelt = 5.0;
    lib.frysHentTempFelt("temp", 0, 0, siste, 1, 1, &dobbelt, &feil);
    EXPECT_EQ(feil, -112);
    EXPECT_EQ(dobbelt, 5.0);
}

} // namespace
