// The host interface of the model: parameters and results addressed by a one-letter
// identifier, with a status per call. Every index and count from a host is checked
// against the tables before it is used, so that no call reads or writes outside them.
#include <cmath>
#include <cstring>
#include <limits>

#include "frysprodukt.h"
#include "tovrik.h"

namespace tovrik {
namespace {

// The identifier's first character; a null or empty identifier matches nothing.
char forsteTegn(const char* id)
{
    return id == nullptr ? '\0' : id[0];
}

bool iOmraade(std::int32_t verdi, std::int32_t minst, std::int32_t hoyst)
{
    return verdi >= minst && verdi <= hoyst;
}

bool stegITabellen(std::int32_t steg)
{
    return iOmraade(steg, 0, maksSteg - 1);
}

// Truncation toward zero, with a NaN as 0 and the values beyond the 32-bit range as
// its nearest end (the plain conversion of such a value is undefined).
int tilHeltall(double verdi)
{
    if (std::isnan(verdi)) return 0;
    constexpr double minst = std::numeric_limits<std::int32_t>::min();
    constexpr double hoyst = std::numeric_limits<std::int32_t>::max();
    if (verdi <= minst) return std::numeric_limits<std::int32_t>::min();
    if (verdi >= hoyst) return std::numeric_limits<std::int32_t>::max();
    return static_cast<int>(verdi);
}

} // namespace

namespace {

// The double parameters of table A but the supply-air mode, by identifier: the one map
// of letters to fields for the setter and for the getter of table D.
template <typename Modell>
auto reellParameter(Modell& m, char tegn) -> decltype(&m.tunnel.bredde)
{
    switch (tegn) {
    case 'A': return &m.tunnel.bredde;
    case 'B': return &m.tunnel.hoyde;
    case 'D': return &m.tunnel.temp;
    case 'E': return &m.tunnel.luftRHO;
    case 'F': return &m.tunnel.luftCP;
    case 'H': return &m.produkt.Bredde;
    case 'I': return &m.produkt.Hoyde;
    case 'J': return &m.produkt.Lengde;
    case 'K': return &m.produkt.Tetthet;
    case 'L': return &m.produkt.starttemp;
    case 'M': return &m.produkt.sluttemp;
    case 'P': return &m.motstand.over;
    case 'Q': return &m.motstand.siden;
    case 'R': return &m.motstand.under;
    default: return nullptr;
    }
}

// Table D reads back the parameters of table A but the three resistances.
bool lesesTilbake(char tegn)
{
    return tegn != 'P' && tegn != 'Q' && tegn != 'R';
}

// The counts of table B, by identifier, for the setter and for the getter of table E.
template <typename Modell>
auto heltallParameter(Modell& m, char tegn) -> decltype(&m.produkt.antallPro)
{
    switch (tegn) {
    case 'G': return &m.produkt.antallVogner;
    case 'N': return &m.produkt.antallPro;
    case 'O': return &m.produkt.antallHOY;
    default: return nullptr;
    }
}

// The trolleys (G) and shelves (O) must fit the tables; antallPro is stored as given.
bool antallGodtas(char tegn, std::int32_t verdi)
{
    if (tegn == 'G') return iOmraade(verdi, 0, maksVogner);
    if (tegn == 'O') return iOmraade(verdi, 0, maksHyller);
    return true;
}

} // namespace

void modell::frys(const char* id, double verdi, std::int32_t* feil)
{
    if (feil == nullptr) return;
    *feil = TOVRIK_OK;
    const char tegn = forsteTegn(id);
    if (tegn == 'C') {
        type = tilHeltall(verdi);
    } else if (double* felt = reellParameter(*this, tegn)) {
        *felt = verdi;
    } else {
        *feil = TOVRIK_FRYS_UNKNOWN_ID;
    }
}

void modell::frysINT(const char* id, std::int32_t verdi, std::int32_t* feil)
{
    if (feil == nullptr) return;
    *feil = TOVRIK_OK;
    const char tegn = forsteTegn(id);
    int* felt = heltallParameter(*this, tegn);
    if (felt == nullptr) {
        *feil = TOVRIK_FRYSINT_UNKNOWN_ID;
    } else if (!antallGodtas(tegn, verdi)) {
        *feil = TOVRIK_FRYSINT_COUNT_OUT_OF_RANGE;
    } else {
        *felt = verdi;
    }
}

void modell::frysHASTIGHET(const char* id, std::int32_t vogn, std::int32_t hylle, double verdi,
                           std::int32_t* feil)
{
    if (feil == nullptr) return;
    *feil = TOVRIK_OK;
    if (forsteTegn(id) != 'C') {
        *feil = TOVRIK_HASTIGHET_UNKNOWN_ID;
    } else if (!iOmraade(vogn, 0, maksVogner - 1) || !iOmraade(hylle, 0, maksHyller - 1)) {
        *feil = TOVRIK_HASTIGHET_INDEX_OUT_OF_RANGE;
    } else {
        tunnel.hast[vogn][hylle] = verdi;
    }
}

void modell::hentDIV(const char* id, std::int32_t steg, std::int32_t* verdi, std::int32_t* feil) const
{
    if (feil == nullptr) return;
    *feil = TOVRIK_OK;
    const char tegn = forsteTegn(id);
    if (tegn != 'A' && tegn != 'B' && tegn != 'C' && tegn != 'D') {
        *feil = TOVRIK_HENTDIV_UNKNOWN_ID;
    } else if (verdi == nullptr || (tegn == 'A' && !stegITabellen(steg))) {
        *feil = TOVRIK_HENTDIV_STEP_OUT_OF_RANGE;
    } else if (tegn == 'A') {
        *verdi = tidsTab[steg];
    } else if (tegn == 'B') {
        *verdi = simuleringstid.Min;
    } else if (tegn == 'C') {
        *verdi = simuleringstid.Sek;
    } else {
        *verdi = simuleringstid.omganger;
    }
}

void modell::hentDIV2(const char* id, std::int32_t steg, std::int32_t* verdi, std::int32_t* feil) const
{
    if (feil == nullptr) return;
    *feil = TOVRIK_OK;
    if (forsteTegn(id) != 'E') {
        *feil = TOVRIK_HENTDIV_UNKNOWN_ID;
    } else if (verdi == nullptr || !stegITabellen(steg)) {
        *feil = TOVRIK_HENTDIV_STEP_OUT_OF_RANGE;
    } else {
        *verdi = simuleringstid.total[steg];
    }
}

void modell::frysHentVariabelverdi(const char* id, double* verdi, std::int32_t* feil) const
{
    if (feil == nullptr) return;
    *feil = TOVRIK_OK;
    const char tegn = forsteTegn(id);
    const double* felt = tegn == 'Z' ? &varmestrom.entalpivarme
                         : lesesTilbake(tegn) ? reellParameter(*this, tegn)
                                              : nullptr;
    if (felt == nullptr || verdi == nullptr) *feil = TOVRIK_GETDOUBLE_UNKNOWN_ID;
    else *verdi = *felt;
}

void modell::frysHentVariabelverdiINT(const char* id, std::int32_t* verdi, std::int32_t* feil) const
{
    if (feil == nullptr) return;
    *feil = TOVRIK_OK;
    const int* felt = nullptr;
    switch (forsteTegn(id)) {
    case 'V': felt = &simuleringstid.omganger; break;
    case 'W': felt = &simuleringstid.Time; break;
    case 'X': felt = &simuleringstid.Min; break;
    case 'Y': felt = &simuleringstid.Sek; break;
    default: felt = heltallParameter(*this, forsteTegn(id)); break;
    }
    if (felt == nullptr || verdi == nullptr) *feil = TOVRIK_GETINT_UNKNOWN_ID;
    else *verdi = *felt;
}

// The trolley check comes first and answers 0.0; the position equal to the number of
// trolleys is accepted, since the air table holds the exit air there.
void modell::frysHentResultatVogn(const char* id, std::int32_t vogn, std::int32_t hylle,
                                  std::int32_t steg, double* verdi, std::int32_t* feil) const
{
    if (feil == nullptr) return;
    if (vogn > produkt.antallVogner || vogn < 0) {
        *feil = TOVRIK_RESULT_TROLLEY_OUT_OF_RANGE;
        if (verdi != nullptr) *verdi = 0.0;
        return;
    }
    *feil = TOVRIK_OK;
    const char tegn = forsteTegn(id);
    if (tegn < 'Q' || tegn > 'U') {
        *feil = TOVRIK_RESULT_UNKNOWN_ID;
        return;
    }
    const bool iTabellene = verdi != nullptr && iOmraade(hylle, 0, maksHyller - 1) &&
                            stegITabellen(steg) &&
                            vogn < (tegn == 'S' ? maksLuftposisjoner : maksVogner);
    if (!iTabellene) {
        *feil = TOVRIK_RESULT_INDEX_OUT_OF_RANGE;
        return;
    }
    switch (tegn) {
    case 'Q': *verdi = varmestrom.varmeTab[vogn][hylle][steg]; break;
    case 'R': *verdi = varmestrom.varmeTotalPro[vogn][hylle][steg]; break;
    case 'S': *verdi = tunnel.tunTemp[vogn][hylle][steg]; break;
    case 'T': *verdi = varmestrom.varmeTotalVogn[vogn][steg]; break;
    default: *verdi = varmestrom.varmeTabVogn[vogn][steg]; break;
    }
}

void modell::frysHentTempFelt(const char* id, std::int32_t vogn, std::int32_t hylle,
                              std::int32_t steg, std::int32_t xret, std::int32_t yret,
                              double* verdi, std::int32_t* feil) const
{
    if (feil == nullptr) return;
    if (id == nullptr || std::strcmp(id, "TEMP") != 0) {
        *feil = TOVRIK_TEMPFELT_UNKNOWN_ID;
        return;
    }
    const bool iTabellene = verdi != nullptr && iOmraade(vogn, 0, maksVogner - 1) &&
                            iOmraade(hylle, 0, maksHyller - 1) && stegITabellen(steg) &&
                            iOmraade(yret, 0, maksRader - 1) && iOmraade(xret, 0, maksKolonner - 1);
    if (!iTabellene) {
        *feil = TOVRIK_TEMPFELT_INDEX_OUT_OF_RANGE;
        return;
    }
    *verdi = temperaturfelt[vogn][hylle][steg][yret][xret];
    *feil = TOVRIK_OK;
}

} // namespace tovrik
