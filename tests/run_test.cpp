// Whole runs of the C interface's configuration: the set-up, the step table and the
// clock, the product step, the driver with its stop test and its answers, and what a
// run leaves in the tables, also of a model that ran before. What the core does in a
// whole run (the air handed on, the heat balance, the supply air) is tunnel_run_test's.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "frysprodukt.h"
#include "testtunnel.h"

namespace {

using tovrik::modell;
using tovrik::test::Tunnel;

constexpr int nh = 10;
constexpr int nb = 50;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::unique_ptr<modell> modellFor(const Tunnel& t)
{
    auto m = tovrik::nyModell();
    EXPECT_EQ(tovrik::test::settTunnel(*m, t), 0);
    return m;
}

// Every (step, seconds) that a run reports.
struct Fremdriftslogg {
    std::vector<std::pair<int, std::int32_t>> steg;
    tovrik::Fremdrift lytter()
    {
        return [this](int s, std::int32_t sekunder) { steg.emplace_back(s, sekunder); };
    }
};

// The progress callback heard every computed step once, in order, with its seconds.
void hortHvertSteg(const modell& m, const Fremdriftslogg& logg)
{
    const int siste = m.simuleringstid.omganger;
    ASSERT_EQ(logg.steg.size(), static_cast<std::size_t>(siste - 1));
    for (int s = 2; s <= siste; ++s) {
        EXPECT_EQ(logg.steg[s - 2].first, s);
        EXPECT_EQ(logg.steg[s - 2].second, m.simuleringstid.total[s]) << s;
    }
}

// ---------------------------------------------------------------------------
// Step table and clock

TEST(StegGenerator, OneSecondLongerPerStepUpTo350)
{
    auto m = tovrik::nyModell();
    m->stegGenerator();
    const int start[] = {1, 1, 1, 2, 3};
    for (int s = 0; s < 5; ++s) EXPECT_EQ(m->tidsTab[s], start[s]) << s;
    for (int s = 2; s <= 350; ++s) ASSERT_EQ(m->tidsTab[s], s - 1) << s;
    EXPECT_EQ(m->tidsTab[350], 349);
    for (int s = 351; s < 800; ++s) ASSERT_EQ(m->tidsTab[s], 350) << s;
}

TEST(TidsOmgjorer, SplitsTheSecondsOfTheRun)
{
    struct Fall {
        std::int32_t sekunder;
        int Time, Min, Sek;
    };
    auto m = tovrik::nyModell();
    m->simuleringstid.omganger = 17;
    for (const Fall f : {Fall{3725, 1, 2, 5}, Fall{3600, 1, 0, 0}, Fall{59, 0, 0, 59}, Fall{0, 0, 0, 0},
                         Fall{3599, 0, 59, 59}, Fall{60, 0, 1, 0}, Fall{61075, 16, 57, 55},
                         Fall{218225, 60, 37, 5}}) {
        SCOPED_TRACE(f.sekunder);
        m->simuleringstid.total[17] = f.sekunder;
        m->simuleringstid.total[16] = 999999; // only the final step's seconds count
        m->tidsOmgjorer();
        EXPECT_EQ(m->simuleringstid.Time, f.Time);
        EXPECT_EQ(m->simuleringstid.Min, f.Min);
        EXPECT_EQ(m->simuleringstid.Sek, f.Sek);
    }
}

// ---------------------------------------------------------------------------
// Set-up

// The stop temperature: the required end temperature, unless the supply air is as warm
// as that or warmer; then 0.1 K above the air, since the ring nodes carry the air.
TEST(InitialBeregninger, StopTemperature)
{
    struct Fall {
        double temp, sluttemp, simstopp;
    };
    auto m = modellFor(Tunnel{});
    m->produkt.nodeh = nh;
    m->produkt.nodeb = nb;
    for (const Fall f : {Fall{240.0, 255.15, 255.15}, Fall{255.15, 255.15, 255.25},
                         Fall{258.15, 255.15, 258.25}, Fall{nan, 255.15, 255.15}}) {
        SCOPED_TRACE(::testing::Message() << f.temp << " / " << f.sluttemp);
        m->tunnel.temp = f.temp;
        m->produkt.sluttemp = f.sluttemp;
        m->initialBeregninger();
        EXPECT_NEAR(m->produkt.simstopp, f.simstopp, 1e-12);
    }
    m->tunnel.temp = 240.0;
    m->produkt.sluttemp = nan;
    m->initialBeregninger();
    EXPECT_TRUE(std::isnan(m->produkt.simstopp));
}

// Steps 0 and 1 of the products in use, and the air recorded for them, hold the
// start temperature; other trolleys, shelves and steps and the exit-air position are
// left alone.
TEST(InitialBeregninger, StartFieldOfTheProductsInUse)
{
    Tunnel t;
    t.antallVogner = 3;
    t.antallHOY = 2;
    auto m = modellFor(t);
    const double urort = 1.0;
    for (int v = 0; v < 5; ++v) {
        for (int h = 0; h < 4; ++h) {
            for (int s = 0; s < 3; ++s) {
                m->tunnel.tunTemp[v][h][s] = urort;
                for (auto& rad : m->temperaturfelt[v][h][s]) std::fill(std::begin(rad), std::end(rad), urort);
            }
        }
    }
    m->produkt.nodeh = nh;
    m->produkt.nodeb = nb;
    m->initialBeregninger();
    for (int v = 0; v < 5; ++v) {
        for (int h = 0; h < 4; ++h) {
            SCOPED_TRACE(::testing::Message() << v << ',' << h);
            const bool iBruk = v < 3 && h < 2;
            for (int s = 0; s < 3; ++s) {
                const double forventet = iBruk && s < 2 ? t.starttemp : urort;
                EXPECT_EQ(m->tunnel.tunTemp[v][h][s], forventet) << "step " << s;
                for (int i = 0; i < nh; ++i) {
                    for (int j = 0; j < nb; ++j) ASSERT_EQ(m->temperaturfelt[v][h][s][i][j], forventet) << s;
                }
            }
        }
    }
    const double volum = t.Hoyde * t.Bredde * t.Lengde;
    EXPECT_DOUBLE_EQ(m->varmestrom.entalpivarme,
                     (m->EntalpiAvTemperatur(t.starttemp) - m->EntalpiAvTemperatur(t.sluttemp)) * volum);
}

// ---------------------------------------------------------------------------
// Stop test

TEST(ProduktUnderStopp, EveryNodeStrictlyBelow)
{
    auto m = tovrik::nyModell();
    m->produkt.nodeh = nh;
    m->produkt.nodeb = nb;
    m->produkt.simstopp = 255.0;
    struct Fall {
        const char* navn;
        int i, j;
        double T;
        bool under;
    };
    for (const Fall f : {Fall{"all below", 4, 4, 254.0, true}, Fall{"one equal", 4, 17, 255.0, false},
                         Fall{"a corner equal", 9, 49, 255.0, false}, Fall{"a ring node above", 0, 3, 260.0, false},
                         Fall{"one not a number", 5, 30, nan, false},
                         Fall{"just below", 2, 2, std::nextafter(255.0, 0.0), true}}) {
        SCOPED_TRACE(f.navn);
        auto& felt = m->temperaturfelt[1][2][3];
        for (auto& rad : felt) std::fill(std::begin(rad), std::end(rad), 254.0);
        felt[f.i][f.j] = f.T;
        EXPECT_EQ(m->produktUnderStopp(1, 2, 3), f.under);
    }
}

// ---------------------------------------------------------------------------
// Product step

// One product step on trolley 1, which meets the air that trolley 0 left: the same
// bits as its parts called one by one in their order, with the conductances taken
// from the previous step (the two previous steps hold different fields here).
TEST(SimProduktFrys, PartsInTheirOrder)
{
    Tunnel t;
    t.antallVogner = 2;
    t.antallHOY = 2;
    constexpr int v = 1, h = 1, s = 9;
    const auto prepare = [&t](modell& m) {
        EXPECT_EQ(tovrik::test::settTunnel(m, t), 0);
        m.produkt.nodeh = nh;
        m.produkt.nodeb = nb;
        m.initialBeregninger();
        for (int i = 0; i < nh; ++i) {
            for (int j = 0; j < nb; ++j) {
                m.temperaturfelt[v][h][s - 2][i][j] = 268.0 + 0.5 * i + 0.1 * j;
                m.temperaturfelt[v][h][s - 1][i][j] = 262.0 - 0.3 * i + 0.05 * j;
            }
        }
        m.tunnel.tunTemp[v][h][s] = 231.0;
        m.varmestrom.varmeTotalPro[v][h][s - 1] = 5000.0;
    };
    auto steg = tovrik::nyModell();
    prepare(*steg);
    steg->simProduktFrys(v, h, s);

    auto deler = tovrik::nyModell();
    prepare(*deler);
    deler->arbeid.konvektivt = 25.0;
    deler->frysKonduktivitetsTabeller(v, h, s - 1);
    deler->testfelttunnel(231.0, v, h, s);
    deler->finnTempFelt(v, h, s);
    deler->VarmestromUT(v, h, s);
    const double utluft = deler->EndringTunnelTemp(v, h, s);

    EXPECT_EQ(steg->arbeid.konvektivt, 25.0);
    EXPECT_EQ(std::memcmp(steg->arbeid.konduktivitetX, deler->arbeid.konduktivitetX,
                          sizeof steg->arbeid.konduktivitetX), 0);
    EXPECT_EQ(std::memcmp(steg->arbeid.konduktivitetY, deler->arbeid.konduktivitetY,
                          sizeof steg->arbeid.konduktivitetY), 0);
    EXPECT_EQ(std::memcmp(steg->temperaturfelt[v][h][s], deler->temperaturfelt[v][h][s],
                          sizeof steg->temperaturfelt[v][h][s]), 0);
    EXPECT_EQ(std::memcmp(steg->arbeid.testfelt, deler->arbeid.testfelt, sizeof steg->arbeid.testfelt), 0);
    EXPECT_EQ(steg->varmestrom.varmeTab[v][h][s], deler->varmestrom.varmeTab[v][h][s]);
    EXPECT_EQ(steg->varmestrom.varmeTotalPro[v][h][s], deler->varmestrom.varmeTotalPro[v][h][s]);
    EXPECT_EQ(steg->tunnel.tunTemp[v + 1][h][s], utluft);
    // Trolley 1 keeps the air it was handed.
    EXPECT_EQ(steg->tunnel.tunTemp[v][h][s], 231.0);
    EXPECT_GT(steg->varmestrom.varmeTab[v][h][s], 0.0);
}

// ---------------------------------------------------------------------------
// Runs

// With no product the first computed step passes at once.
TEST(FrysTunnel, NoProductsEndAtTheFirstStep)
{
    auto m = modellFor(Tunnel{});
    for (const auto [vogner, hyller] : {std::array{0, 0}, {0, 3}, {3, 0}}) {
        SCOPED_TRACE(::testing::Message() << vogner << " x " << hyller);
        m->produkt.antallVogner = vogner;
        m->produkt.antallHOY = hyller;
        Fremdriftslogg logg;
        EXPECT_EQ(m->frysTunnel(logg.lytter()), 0);
        EXPECT_EQ(m->simuleringstid.omganger, 2);
        EXPECT_EQ(m->simuleringstid.total[2], 1);
        EXPECT_EQ(m->simuleringstid.Time, 0);
        EXPECT_EQ(m->simuleringstid.Min, 0);
        EXPECT_EQ(m->simuleringstid.Sek, 1);
        hortHvertSteg(*m, logg);
    }
}

// Three trolleys and two shelves, each with its own air speed; the host has left other
// values in the grid size, which the run sets itself.
class TreVognerToHyller : public ::testing::Test {
  protected:
    void SetUp() override
    {
        t.antallVogner = 3;
        t.antallHOY = 2;
        // Many products share the cross-section: little air each, which warms by some
        // tenths of a kelvin per trolley, so the trolleys freeze at different steps.
        t.antallPro = 200;
        m = modellFor(t);
        m->produkt.nodeh = 4;
        m->produkt.nodeb = 7;
        ASSERT_EQ(m->frysTunnel(logg.lytter()), 0);
        siste = m->simuleringstid.omganger;
    }

    Tunnel t;
    std::unique_ptr<modell> m;
    Fremdriftslogg logg;
    int siste = 0;
};

TEST_F(TreVognerToHyller, TimeAndStopTest)
{
    EXPECT_EQ(m->produkt.nodeh, nh);
    EXPECT_EQ(m->produkt.nodeb, nb);
    ASSERT_GT(siste, 20);
    ASSERT_LE(siste, 350);
    const auto& tid = m->simuleringstid;
    EXPECT_EQ(tid.total[0], 0);
    EXPECT_EQ(tid.total[1], 0);
    std::int32_t sum = 0;
    for (int s = 2; s <= siste; ++s) {
        sum += m->tidsTab[s];
        ASSERT_EQ(tid.total[s], sum) << s;
    }
    EXPECT_EQ(tid.total[siste], siste * (siste - 1) / 2);
    EXPECT_EQ(tid.Time * 3600 + tid.Min * 60 + tid.Sek, tid.total[siste]);
    EXPECT_LT(tid.Min, 60);
    EXPECT_LT(tid.Sek, 60);
    hortHvertSteg(*m, logg);

    // The run ends at the first step at which every node of every product is below
    // the stop temperature.
    int underForrige = 0;
    for (int v = 0; v < 3; ++v) {
        for (int h = 0; h < 2; ++h) {
            EXPECT_TRUE(m->produktUnderStopp(v, h, siste)) << v << ',' << h;
            if (m->produktUnderStopp(v, h, siste - 1)) ++underForrige;
        }
    }
    // The trolleys meet ever warmer air: the first passed before the last one did.
    EXPECT_LT(underForrige, 6);
    EXPECT_TRUE(m->produktUnderStopp(0, 0, siste - 1));
}

// Trolleys, shelves and steps past the run's reach keep what they held: here the
// zeros of a fresh model. The per-trolley heat tables are never written.
TEST_F(TreVognerToHyller, LeavesTheRestOfTheTables)
{
    for (int v = 0; v < 10; ++v) {
        for (int h = 0; h < 10; ++h) {
            const bool iBruk = v < 3 && h < 2;
            for (int s = 0; s < 800; ++s) {
                SCOPED_TRACE(::testing::Message() << v << ',' << h << ',' << s);
                if (!iBruk || s > siste) {
                    ASSERT_EQ(m->varmestrom.varmeTab[v][h][s], 0.0);
                    ASSERT_EQ(m->varmestrom.varmeTotalPro[v][h][s], 0.0);
                    ASSERT_EQ(m->temperaturfelt[v][h][s][4][20], 0.0);
                    ASSERT_EQ(m->temperaturfelt[v][h][s][0][0], 0.0);
                    const bool utluft = v == 3 && h < 2 && s >= 2 && s <= siste;
                    if (!utluft) {
                        ASSERT_EQ(m->tunnel.tunTemp[v][h][s], 0.0);
                    }
                }
            }
        }
        for (int s = 0; s < 800; ++s) {
            ASSERT_EQ(m->varmestrom.varmeTotalVogn[v][s], 0.0);
            ASSERT_EQ(m->varmestrom.varmeTabVogn[v][s], 0.0);
        }
    }
    for (int h = 0; h < 10; ++h) ASSERT_EQ(m->tunnel.tunTemp[10][h][5], 0.0);
}

// Runs that cannot freeze stop after step 799 with the state of that step and
// return 1; the clock shows the 60 h 37 min 5 s of the whole step table.
void stoppetVedSiste(const modell& m)
{
    EXPECT_EQ(m.simuleringstid.omganger, 799);
    EXPECT_EQ(m.simuleringstid.total[799], 218225);
    EXPECT_EQ(m.simuleringstid.Time, 60);
    EXPECT_EQ(m.simuleringstid.Min, 37);
    EXPECT_EQ(m.simuleringstid.Sek, 5);
}

// The pull-down curve falls only about 0.24 K per hour once its exponential has died
// away: with 210 K allowed, it is still above 231 K at step 799, and the air on the
// ring never gets below 220 K.
TEST(FrysTunnel, PullDownCurveNeverReachesTheEndTemperature)
{
    Tunnel t;
    t.type = 1;
    t.temp = 210.0;
    t.sluttemp = 220.0;
    auto m = modellFor(t);
    Fremdriftslogg logg;
    EXPECT_EQ(m->frysTunnel(logg.lytter()), 1);
    stoppetVedSiste(*m);
    hortHvertSteg(*m, logg);
    const auto& luft = m->tunnel.tunTemp[0][0];
    for (int s = 3; s < 800; ++s) ASSERT_LT(luft[s], luft[s - 1]) << s;
    // The curve 16.9 exp(-0.00046296 t) + 246.1 - 0.000066666 t at the end of the step,
    // evaluated in 30-digit decimal arithmetic.
    EXPECT_NEAR(luft[2], 262.99211112082562, 1e-9);   // 1 s
    EXPECT_NEAR(luft[85], 249.09867690625414, 1e-9);  // 3570 s, about an hour
    EXPECT_NEAR(luft[350], 242.02837405000887, 1e-9); // 61075 s
    EXPECT_NEAR(luft[799], 231.55181215, 1e-9);       // 218225 s
}

// Counts outside the tables, possible through the C++ state only: the run refuses and
// changes no byte of the model.
TEST(FrysTunnel, CountsOutsideTheTablesChangeNothing)
{
    auto m = modellFor(Tunnel{});
    std::vector<unsigned char> for_(sizeof(modell));
    for (const auto [vogner, hyller] : {std::array{11, 1}, {1, 11}, {-1, 1}, {1, -1},
                                        {std::numeric_limits<int>::min(), 2}}) {
        SCOPED_TRACE(::testing::Message() << vogner << " x " << hyller);
        m->produkt.antallVogner = vogner;
        m->produkt.antallHOY = hyller;
        std::memcpy(for_.data(), static_cast<const void*>(m.get()), sizeof(modell));
        bool kalt = false;
        EXPECT_EQ(m->frysTunnel([&kalt](int, std::int32_t) { kalt = true; }), -1);
        EXPECT_FALSE(kalt);
        EXPECT_EQ(std::memcmp(for_.data(), static_cast<const void*>(m.get()), sizeof(modell)), 0);
    }
}

// Ten trolleys, the capacity: the exit air goes to the eleventh position of the air
// table, where the host reads it as trolley 10.
TEST(FrysTunnel, TenTrolleysHandTheExitAirToPositionTen)
{
    Tunnel t;
    t.antallVogner = 10;
    // Already frozen, just above the end temperature: a few steps.
    t.starttemp = 257.15;
    auto m = modellFor(t);
    ASSERT_EQ(m->frysTunnel(), 0);
    const int siste = m->simuleringstid.omganger;
    ASSERT_GT(siste, 2);
    for (int s = 2; s <= siste; ++s) {
        SCOPED_TRACE(s);
        double lest = 0.0;
        std::int32_t feil = 1;
        m->frysHentResultatVogn("S", 10, 0, s, &lest, &feil);
        EXPECT_EQ(feil, 0);
        EXPECT_EQ(lest, m->tunnel.tunTemp[10][0][s]);
        EXPECT_DOUBLE_EQ(lest, m->tunnel.tunTemp[9][0][s] + m->varmestrom.varmeTab[9][0][s] /
                                                               (m->tunnel.luftMengde[9][0] * t.luftCP));
        EXPECT_GT(lest, m->tunnel.tunTemp[9][0][s]);
    }
    double lest = 1.0;
    std::int32_t feil = 0;
    m->frysHentResultatVogn("S", 11, 0, siste, &lest, &feil);
    EXPECT_EQ(feil, -102);
    EXPECT_EQ(lest, 0.0);
}

// The same parameters give the same bits: in two fresh models, and in a model that
// ran before with other parameters, for every trolley, shelf and step the run reaches.
TEST(FrysTunnel, ReproducibleToTheLastBit)
{
    Tunnel t;
    t.antallVogner = 2;
    const auto forste = modellFor(t);
    const auto andre = modellFor(t);

    // The earlier run: more trolleys and shelves, more steps, other sizes and
    // properties, the pull-down curve.
    Tunnel annen;
    annen.antallVogner = 3;
    annen.antallHOY = 2;
    annen.type = 1;
    annen.temp = 240.0;
    annen.Hoyde = 0.012;
    annen.Bredde = 0.08;
    annen.Tetthet = 990.0;
    annen.starttemp = 283.15;
    annen.sluttemp = 250.15;
    annen.over = 0.03;
    const auto brukt = modellFor(annen);
    ASSERT_EQ(brukt->frysTunnel(), 0);
    const int forrigeSiste = brukt->simuleringstid.omganger;
    ASSERT_EQ(tovrik::test::settTunnel(*brukt, t), 0);

    ASSERT_EQ(forste->frysTunnel(), 0);
    ASSERT_EQ(andre->frysTunnel(), 0);
    ASSERT_EQ(brukt->frysTunnel(), 0);
    ASSERT_GT(forrigeSiste, forste->simuleringstid.omganger);

    const int siste = forste->simuleringstid.omganger;
    for (const modell* m : {andre.get(), brukt.get()}) {
        SCOPED_TRACE(m == brukt.get() ? "model that ran before" : "second fresh model");
        const auto& a = *forste;
        const auto& b = *m;
        ASSERT_EQ(b.simuleringstid.omganger, siste);
        EXPECT_EQ(std::memcmp(a.simuleringstid.total, b.simuleringstid.total, sizeof(std::int32_t) * (siste + 1)), 0);
        EXPECT_EQ(a.simuleringstid.Time, b.simuleringstid.Time);
        EXPECT_EQ(a.simuleringstid.Min, b.simuleringstid.Min);
        EXPECT_EQ(a.simuleringstid.Sek, b.simuleringstid.Sek);
        EXPECT_EQ(std::memcmp(&a.produkt.simstopp, &b.produkt.simstopp, sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(&a.varmestrom.entalpivarme, &b.varmestrom.entalpivarme, sizeof(double)), 0);
        const std::size_t steg = sizeof(double) * (siste + 1);
        for (int h = 0; h < t.antallHOY; ++h) {
            // The exit-air position is reached from the first computed step on; its
            // steps 0 and 1 keep the earlier run's air.
            const auto& utA = a.tunnel.tunTemp[t.antallVogner][h];
            const auto& utB = b.tunnel.tunTemp[t.antallVogner][h];
            EXPECT_EQ(std::memcmp(utA + 2, utB + 2, sizeof(double) * (siste - 1)), 0) << "shelf " << h;
        }
        for (int v = 0; v < t.antallVogner; ++v) {
            for (int h = 0; h < t.antallHOY; ++h) {
                SCOPED_TRACE(::testing::Message() << v << ',' << h);
                EXPECT_EQ(std::memcmp(a.tunnel.tunTemp[v][h], b.tunnel.tunTemp[v][h], steg), 0);
                EXPECT_EQ(std::memcmp(&a.tunnel.luftMengde[v][h], &b.tunnel.luftMengde[v][h], sizeof(double)), 0);
                EXPECT_EQ(std::memcmp(a.varmestrom.varmeTab[v][h], b.varmestrom.varmeTab[v][h], steg), 0);
                EXPECT_EQ(std::memcmp(a.varmestrom.varmeTotalPro[v][h], b.varmestrom.varmeTotalPro[v][h], steg), 0);
                EXPECT_EQ(std::memcmp(a.temperaturfelt[v][h], b.temperaturfelt[v][h],
                                      sizeof a.temperaturfelt[v][h][0] * (siste + 1)),
                          0);
            }
        }
    }
}

} // namespace
