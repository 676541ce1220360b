// The specified configuration of the core: 10 x 50 nodes, 10 trolleys x 10 shelves,
// the fixed step table of 800 steps and the fitted property curves, with the tables
// that the C interface reads (its parameters, results and whole temperature history)
// in one record, and the product step and set-up as member functions over them.
//
// Every table has its full capacity in the record, and so has the room the core runs
// in, so a run allocates nothing. The record is about 324 MB (the temperature history
// alone is 320 MB): make instances with nyModell(), never on the stack.
#ifndef TOVRIK_FRYSPRODUKT_H
#define TOVRIK_FRYSPRODUKT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "../assembly.h"
#include "../run.h"
#include "../scheme.h"
#include "../tunnel.h"
#include "../warnings.h"

namespace tovrik {

namespace termo {
struct kurveform;
}

// Capacities of the tables.
inline constexpr int maksVogner = 10;
inline constexpr int maksHyller = 10;
inline constexpr int maksSteg = 800;
inline constexpr int maksRader = 10;
inline constexpr int maksKolonner = 50;
// Trolley positions of the air table: one more than trolleys, for the exit air.
inline constexpr int maksLuftposisjoner = maksVogner + 1;

// Product parameters and per-product geometry. The product step's link conductivities,
// line solves' results and heat capacities are work tables (arbeidstabeller).
struct prod {
    double Hoyde;                                       // product height, m
    double Bredde;                                      // product width, m
    double Lengde;                                      // product length along the air flow, m
    double Tetthet;                                     // density, kg/m3
    int nodeh;                                          // node rows
    int nodeb;                                          // node columns
    double flaterX[maksKolonner];                       // control-volume width of column j, m
    double flaterY[maksRader];                          // control-volume height of row i, m
    int antallPro;                                      // products side by side in the tunnel
    int antallVogner;                                   // trolleys
    int antallHOY;                                      // shelves per trolley
    double starttemp;                                   // start temperature, K
    double sluttemp;                                    // required end temperature, K
    double simstopp;                                    // stop temperature of the run, K
};

// Simulated time.
struct tider {
    int Time;                     // whole hours of the run
    int Min;                      // remaining minutes
    int Sek;                      // remaining seconds
    int omganger;                 // final step
    std::int32_t total[maksSteg]; // seconds elapsed at the end of each step
};

// Tunnel and air.
struct tun {
    double hast[maksVogner][maksHyller];                    // air speed, m/s
    double temp;                                            // supply air, K
    double tunTemp[maksLuftposisjoner][maksHyller][maksSteg]; // air met, K
    double luftCP;                                          // air specific heat, J/(kg K)
    double luftRHO;                                         // air density, kg/m3
    double luftMengde[maksVogner][maksHyller];              // air mass flow per product, kg/s
    double hoyde;                                           // tunnel height, m
    double bredde;                                          // tunnel width, m
};

// Heat flows.
struct varme {
    double varmeTab[maksVogner][maksHyller][maksSteg];      // heat flow per product, W
    double varmeTotalPro[maksVogner][maksHyller][maksSteg]; // heat removed so far, J
    double varmeTotalVogn[maksVogner][maksSteg];            // per trolley; never written
    double varmeTabVogn[maksVogner][maksSteg];              // per trolley; never written
    double entalpivarme;                                    // heat from start to stop temperature, J
};

// Surface resistances of packaging and contact, m2 K/W, as the host sets them.
struct mot {
    double over;  // top face
    double siden; // both side faces
    double under; // bottom face
};

// Called once per computed step with the step index and the simulated seconds.
using Fremdrift = std::function<void(int steg, std::int32_t sekunder)>;

// The work tables that one product step overwrites. A model steps its products in its
// own (modell::arbeid); a thread that steps other products of the same model at the
// same time brings tables of its own.
struct arbeidstabeller {
    double konduktivitetX[maksRader][maksKolonner - 1]; // link (i,j)-(i,j+1), W/(m K)
    double konduktivitetY[maksRader - 1][maksKolonner]; // link (i,j)-(i+1,j), W/(m K)
    double regnHor[maksRader][maksKolonner];            // after the solves along the rows, K
    double regnVert[maksRader][maksKolonner];           // after the solves along the columns, K
    double C[maksRader][maksKolonner];                  // volumetric heat capacity, J/(m3 K)
    double testfelt[maksRader][maksKolonner];           // newest field, surface extrapolated, K
    // The tridiagonal system of the last line solved along each direction: below, on and above the
    // diagonal, and the right-hand side; X along a row, Y along a column.
    double forrigeX[maksKolonner], denneX[maksKolonner], nesteX[maksKolonner], kjentX[maksKolonner];
    double forrigeY[maksRader], denneY[maksRader], nesteY[maksRader], kjentY[maksRader];
    double konvektivt; // surface heat-transfer coefficient, W/(m2 K)
};

// The choice of scheme and schedule (stepping.h), and what they are set to. Zero is
// the fixed table whatever the product: the state at load, and always the C
// interface's.
struct stegstyring {
    SteppingChoice valg;
    double toleranse;   // K: the controlled schedule's largest change of a node per step
    double lengsteSteg; // s: its longest step
};

// What the last run stepped with.
struct stegbruk {
    bool styrt;             // the controlled scheme, by choice or because the fixed table is unstable
    double stabilitetstall; // the fixed table's stability number M of the product (stability.h)
};

// A parameter of the host interface: its one-letter identifier and the model field it
// sets, named as the field is spelt ("tunnel.bredde"); a count goes through frysINT,
// and table D reads back the parameters marked `lesesTilbake`.
struct Vertsparameter {
    char id;
    std::string_view felt;
    bool heltall;
    bool lesesTilbake;
};

// Every parameter of the host interface, the one table of its identifiers.
std::span<const Vertsparameter> vertsparametere();

// The whole state of one tunnel model. Zero-initialised it is the state at load.
struct modell {
    prod produkt;
    tun tunnel;
    tider simuleringstid;
    varme varmestrom;
    mot motstand;
    SurfaceCoefficientRule konveksjon;
    double temperaturfelt[maksVogner][maksHyller][maksSteg][maksRader][maksKolonner];
    int tidsTab[maksSteg];
    double nodematriseh[maksRader][maksKolonner];
    double nodematriseb[maksRader][maksKolonner];
    arbeidstabeller arbeid; // of the member functions without an arbeidstabeller argument
    int type;
    double konvektivtTab[maksVogner][maksHyller][maksSteg]; // konvektivt of every product step, W/(m2 K)
    WarningSink varsler; // zero: warnings to standard output (mottaker())
    const termo::kurveform* kurver; // zero: the model's own property curves
    stegstyring styring; // zero: the fixed table, always
    stegbruk brukt;      // of the last run
    // The room the core runs in: three time levels of every product and the tables of
    // every thread that steps shelves (the first one's are `arbeid`).
    double kjerne[runRoom(rectangleShape(maksRader, maksKolonner), maksVogner * maksHyller, maksHyller, false)];

    // Instances come from zeroed pages: the operating system hands them out already
    // zero and maps them when first touched, so a fresh model costs nothing until used
    // (clearing 324 MB by hand would take a third of a second).
    static void* operator new(std::size_t bytes);
    static void operator delete(void* p) noexcept;

    // Sends the model's warnings to `skriv` with `kontekst`; a null `skriv` sends them
    // to standard output again.
    void settVarselmottaker(void (*skriv)(void* kontekst, const char* linje) noexcept,
                            void* kontekst);
    // The sink the model's warnings go to: `varsler`, or with none set one that writes
    // each line and a line end to standard output, as the library has always printed them.
    const WarningSink& mottaker() const;

    // Host interface: set parameters and read results by one-letter identifier.
    void frys(const char* id, double verdi, std::int32_t* feil);
    void frysINT(const char* id, std::int32_t verdi, std::int32_t* feil);
    // Sets the parameter whose model field is `felt` ("tunnel.bredde"), through the
    // setter of its identifier, a count truncated toward zero; TOVRIK_FRYS_UNKNOWN_ID
    // for a field the host interface does not set.
    void settFelt(std::string_view felt, double verdi, std::int32_t* feil);
    void frysHASTIGHET(const char* id, std::int32_t vogn, std::int32_t hylle, double verdi,
                       std::int32_t* feil);
    void hentDIV(const char* id, std::int32_t steg, std::int32_t* verdi, std::int32_t* feil) const;
    void hentDIV2(const char* id, std::int32_t steg, std::int32_t* verdi, std::int32_t* feil) const;
    void frysHentVariabelverdi(const char* id, double* verdi, std::int32_t* feil) const;
    void frysHentVariabelverdiINT(const char* id, std::int32_t* verdi, std::int32_t* feil) const;
    void frysHentResultatVogn(const char* id, std::int32_t vogn, std::int32_t hylle,
                              std::int32_t steg, double* verdi, std::int32_t* feil) const;
    void frysHentTempFelt(const char* id, std::int32_t vogn, std::int32_t hylle, std::int32_t steg,
                          std::int32_t xret, std::int32_t yret, double* verdi,
                          std::int32_t* feil) const;

    // Run: 0 when frozen, 1 when not frozen by the last step, -1 (nothing
    // changed) when the counts of trolleys or shelves lie outside 0..10 or the surface
    // coefficient's choice cannot be used (varmeovergangBrukbar).
    // `paaSteg`, if set, hears of every computed step, on the caller's thread.
    // frysTunnelParallell (frysparallell.h) makes the same run with the shelves on
    // separate threads: it gives `kjor`, which runs `run` with `deltakere` stepping
    // shelves at once.
    using Kjorer = bool (*)(Run& run, int deltakere);
    std::int32_t frysTunnel(const Fremdrift& paaSteg = {});
    std::int32_t frysTunnel(const Fremdrift& paaSteg, int deltakere, Kjorer kjor);
    void simProduktFrys(int vogn, int hylle, int flytparameter);
    bool produktUnderStopp(int vogn, int hylle, int steg) const;
    bool antallITabellene() const;
    bool kanKjores() const;
    // Whether the choice in `konveksjon` can be used: a known choice; a finite, positive
    // fixed value; for the correlation a finite, positive factor, and every trolley's
    // and shelf's air speed within the correlation's range at the coldest and the
    // warmest supply air of the run (luft::korrelasjonGjelder).
    bool varmeovergangBrukbar() const;
    void startKjoring();

    // The product step and its parts in the work tables `a`: they write nothing shared
    // but the tables of trolley `vogn`, shelf `hylle`, step `steg` (and the air met by
    // trolley `vogn` + 1 there), so products of different shelves may be stepped at
    // the same time, each in tables of its own.
    void simProduktFrys(arbeidstabeller& a, int vogn, int hylle, int steg);
    void frysKonduktivitetsTabeller(arbeidstabeller& a, int vogn, int hylle, int steg) const;
    void finnTempFelt(arbeidstabeller& a, int vogn, int hylle, int steg);
    void VarmestromUT(const arbeidstabeller& a, int vogn, int hylle, int steg);

    // Set-up, step table and clock.
    void initialBeregninger();
    void stegGenerator();
    void startVerdier(double start, int vogn, int hylle);
    void tidsOmgjorer();

    // Node network and control volumes.
    void frysNodenettverk(int nodehoyde, int nodebredde, int typenettverk);
    void frysKontrollvolumflater(int nodehoyde, int nodebredde);

    // Conductances.
    double frysKonduktivitet(double temp1, double temp2) const;
    void frysKonduktivitetsTabeller(int vogn, int hylle, int steg);

    // Temperature field solver.
    void finnTempFelt(int vogn, int hylle, int steg);

    // Air and heat balance.
    void LuftBeregning();
    double frysVarmeovergangstall(double hastighet, double temp) const;
    void testfelttunnel(double temp, int vogn, int hylle, int steg);
    void VarmestromUT(int vogn, int hylle, int steg);
    double EndringTunnelTemp(int vogn, int hylle, int steg) const;
    double varmeUTfraENTALPIdiff() const;

    // Property curves of the product (volumetric, from the density).
    double EntalpiAvTemperatur(double temp) const;
    double CpAvTemperatur(double temp) const;
    double KonduktivitetAvTemperatur(double temp) const;
    double TemperaturKorrigering(double entalpi) const;

    // What a run of the parameters as they stand is built of (assembly.h): the
    // record's product on 10 x 50 nodes with the fitted curves, stepped by `styring`.
    TunnelSpec oppsett() const;
    // The rectangle of nodeh x nodeb nodes over the control volumes flaterY and flaterX,
    // as a product step reads it.
    GridTables gridTables() const;

    // The tunnel, the product and the step tables `a` as the core sees them.
    TunnelLayout tunnelform() const;
    ProductSpec produktform() const;
    // The host's packaging resistances as the core's faces.
    FaceResistances flateMotstand() const;
    static StepTables tabellerAv(arbeidstabeller& a);
};

// A fresh model in its state at load (all zero), on the heap.
std::unique_ptr<modell> nyModell();

} // namespace tovrik

#endif
