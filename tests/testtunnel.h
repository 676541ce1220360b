// A tunnel for the run tests, set through the host interface so that the C++ model
// and the shared library can be given exactly the same parameters.
#ifndef TOVRIK_TESTS_TESTTUNNEL_H
#define TOVRIK_TESTS_TESTTUNNEL_H

#include <cstdint>

namespace tovrik::test {

// A thin product in cold air: it freezes in about 60 steps, so that whole runs stay
// cheap in the sanitizer build. Every field is a parameter of the host interface.
struct Tunnel {
    double bredde = 1.2;       // tunnel width, m
    double hoyde = 2.2;        // tunnel height, m
    int type = 0;              // supply-air mode
    double temp = 223.15;      // supply air, K
    double luftRHO = 1.45;     // kg/m3
    double luftCP = 1005.0;    // J/(kg K)
    double Bredde = 0.1;       // product width, m
    double Hoyde = 0.01;       // product height, m
    double Lengde = 0.3;       // product length, m
    double Tetthet = 1050.0;   // kg/m3
    double starttemp = 278.15; // K
    double sluttemp = 255.15;  // K
    double over = 0.01;        // m2 K/W
    double siden = 0.01;       // m2 K/W
    double under = 0.02;       // m2 K/W
    int antallVogner = 1;
    int antallHOY = 1;
    int antallPro = 16;
    // Air speed on trolley v, shelf h, m/s: different on every trolley and shelf, so
    // that a mix-up of the two indices shows in the mass flows.
    double hastighet(int v, int h) const { return 3.0 + 0.5 * v + 1.25 * h; }
};

// Sets every parameter of `t` through `m`'s setters: a tovrik::modell, or anything
// else with the same three setter functions. Returns the first non-zero status, or 0.
template <typename Setter>
std::int32_t settTunnel(Setter& m, const Tunnel& t)
{
    std::int32_t status = 0;
    const auto husk = [&status](std::int32_t feil) {
        if (status == 0) status = feil;
    };
    std::int32_t feil = 0;
    const struct {
        const char* id;
        double verdi;
    } dobbelt[] = {{"A", t.bredde},    {"B", t.hoyde},   {"C", double(t.type)},
                   {"D", t.temp},      {"E", t.luftRHO}, {"F", t.luftCP},
                   {"H", t.Bredde},    {"I", t.Hoyde},   {"J", t.Lengde},
                   {"K", t.Tetthet},   {"L", t.starttemp}, {"M", t.sluttemp},
                   {"P", t.over},      {"Q", t.siden},   {"R", t.under}};
    for (const auto& d : dobbelt) {
        m.frys(d.id, d.verdi, &feil);
        husk(feil);
    }
    m.frysINT("G", t.antallVogner, &feil);
    husk(feil);
    m.frysINT("O", t.antallHOY, &feil);
    husk(feil);
    m.frysINT("N", t.antallPro, &feil);
    husk(feil);
    for (int v = 0; v < t.antallVogner; ++v) {
        for (int h = 0; h < t.antallHOY; ++h) {
            m.frysHASTIGHET("C", v, h, t.hastighet(v, h), &feil);
            husk(feil);
        }
    }
    return status;
}

} // namespace tovrik::test

#endif
