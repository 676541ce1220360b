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

void modell::frys(const char* id, double verdi, std::int32_t* feil)
{
    if (feil == nullptr) return;
    *feil = TOVRIK_OK;
    switch (forsteTegn(id)) {
    case 'A': tunnel.bredde = verdi; break;
    case 'B': tunnel.hoyde = verdi; break;
    case 'C': type = tilHeltall(verdi); break;
    case 'D': tunnel.temp = verdi; break;
    case 'E': tunnel.luftRHO = verdi; break;
    case 'F': tunnel.luftCP = verdi; break;
    case 'H': produkt.Bredde = verdi; break;
    case 'I': produkt.Hoyde = verdi; break;
    case 'J': produkt.Lengde = verdi; break;
    case 'K': produkt.Tetthet = verdi; break;
    case 'L': produkt.starttemp = verdi; break;
    case 'M': produkt.sluttemp = verdi; break;
    case 'P': motstand.over = verdi; break;
    case 'Q': motstand.siden = verdi; break;
    case 'R': motstand.under = verdi; break;
    default: *feil = TOVRIK_FRYS_UNKNOWN_ID; break;
    }
}

void modell::frysINT(const char* id, std::int32_t verdi, std::int32_t* feil)
{
    if (feil == nullptr) return;
    *feil = TOVRIK_OK;
    switch (forsteTegn(id)) {
    case 'G':
        if (iOmraade(verdi, 0, maksVogner)) produkt.antallVogner = verdi;
        else *feil = TOVRIK_FRYSINT_COUNT_OUT_OF_RANGE;
        break;
    case 'N': produkt.antallPro = verdi; break;
    case 'O':
        if (iOmraade(verdi, 0, maksHyller)) produkt.antallHOY = verdi;
        else *feil = TOVRIK_FRYSINT_COUNT_OUT_OF_RANGE;
        break;
    default: *feil = TOVRIK_FRYSINT_UNKNOWN_ID; break;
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
    const double* felt = nullptr;
    switch (forsteTegn(id)) {
    case 'A': felt = &tunnel.bredde; break;
    case 'B': felt = &tunnel.hoyde; break;
    case 'D': felt = &tunnel.temp; break;
    case 'E': felt = &tunnel.luftRHO; break;
    case 'F': felt = &tunnel.luftCP; break;
    case 'H': felt = &produkt.Bredde; break;
    case 'I': felt = &produkt.Hoyde; break;
    case 'J': felt = &produkt.Lengde; break;
    case 'K': felt = &produkt.Tetthet; break;
    case 'L': felt = &produkt.starttemp; break;
    case 'M': felt = &produkt.sluttemp; break;
    case 'Z': felt = &varmestrom.entalpivarme; break;
    default: break;
    }
    if (felt == nullptr || verdi == nullptr) *feil = TOVRIK_GETDOUBLE_UNKNOWN_ID;
    else *verdi = *felt;
}

void modell::frysHentVariabelverdiINT(const char* id, std::int32_t* verdi, std::int32_t* feil) const
{
    if (feil == nullptr) return;
    *feil = TOVRIK_OK;
    const int* felt = nullptr;
    switch (forsteTegn(id)) {
    case 'G': felt = &produkt.antallVogner; break;
    case 'N': felt = &produkt.antallPro; break;
    case 'O': felt = &produkt.antallHOY; break;
    case 'V': felt = &simuleringstid.omganger; break;
    case 'W': felt = &simuleringstid.Time; break;
    case 'X': felt = &simuleringstid.Min; break;
    case 'Y': felt = &simuleringstid.Sek; break;
    default: break;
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
