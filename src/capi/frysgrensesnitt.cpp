// The host interface of the model: parameters and results addressed by a one-letter
// identifier, with a status per call. Every index and count from a host is checked
// against the tables before it is used, so that no call reads or writes outside them.
#include <algorithm>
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

// The parameters a host sets, by identifier, each with the model field it sets: the
// one map of letters to fields, for the setters, the getters of tables D and E and the
// setting of a field by its name. Table D reads back every double parameter but the
// supply-air mode and the three resistances.
constexpr Vertsparameter parametere[] = {
    {'A', "tunnel.bredde", false, true},      {'B', "tunnel.hoyde", false, true},
    {'C', "type", false, false},              {'D', "tunnel.temp", false, true},
    {'E', "tunnel.luftRHO", false, true},     {'F', "tunnel.luftCP", false, true},
    {'G', "produkt.antallVogner", true, true}, {'H', "produkt.Bredde", false, true},
    {'I', "produkt.Hoyde", false, true},      {'J', "produkt.Lengde", false, true},
    {'K', "produkt.Tetthet", false, true},    {'L', "produkt.starttemp", false, true},
    {'M', "produkt.sluttemp", false, true},   {'N', "produkt.antallPro", true, true},
    {'O', "produkt.antallHOY", true, true},   {'P', "motstand.over", false, false},
    {'Q', "motstand.siden", false, false},    {'R', "motstand.under", false, false},
};

const Vertsparameter* parameterAv(char tegn)
{
    for (const Vertsparameter& p : parametere) {
        if (p.id == tegn) return &p;
    }
    return nullptr;
}

// The double field of a parameter, by the field's name; null for the supply-air mode,
// an integer, and for a name that is no double parameter.
template <typename Modell>
auto reellFelt(Modell& m, std::string_view felt) -> decltype(&m.tunnel.bredde)
{
    if (felt == "tunnel.bredde") return &m.tunnel.bredde;
    if (felt == "tunnel.hoyde") return &m.tunnel.hoyde;
    if (felt == "tunnel.temp") return &m.tunnel.temp;
    if (felt == "tunnel.luftRHO") return &m.tunnel.luftRHO;
    if (felt == "tunnel.luftCP") return &m.tunnel.luftCP;
    if (felt == "produkt.Bredde") return &m.produkt.Bredde;
    if (felt == "produkt.Hoyde") return &m.produkt.Hoyde;
    if (felt == "produkt.Lengde") return &m.produkt.Lengde;
    if (felt == "produkt.Tetthet") return &m.produkt.Tetthet;
    if (felt == "produkt.starttemp") return &m.produkt.starttemp;
    if (felt == "produkt.sluttemp") return &m.produkt.sluttemp;
    if (felt == "motstand.over") return &m.motstand.over;
    if (felt == "motstand.siden") return &m.motstand.siden;
    if (felt == "motstand.under") return &m.motstand.under;
    return nullptr;
}

// The count field of a parameter, by the field's name; null for a name that is no count.
template <typename Modell>
auto heltallFelt(Modell& m, std::string_view felt) -> decltype(&m.produkt.antallPro)
{
    if (felt == "produkt.antallVogner") return &m.produkt.antallVogner;
    if (felt == "produkt.antallPro") return &m.produkt.antallPro;
    if (felt == "produkt.antallHOY") return &m.produkt.antallHOY;
    return nullptr;
}

// The trolleys and shelves must fit the tables; antallPro is stored as given.
bool antallGodtas(std::string_view felt, std::int32_t verdi)
{
    if (felt == "produkt.antallVogner") return iOmraade(verdi, 0, maksVogner);
    if (felt == "produkt.antallHOY") return iOmraade(verdi, 0, maksHyller);
    return true;
}

} // namespace

std::span<const Vertsparameter> vertsparametere()
{
    return parametere;
}

void modell::frys(const char* id, double verdi, std::int32_t* feil)
{
    if (feil == nullptr) return;
    *feil = TOVRIK_OK;
    const Vertsparameter* p = parameterAv(forsteTegn(id));
    if (p == nullptr || p->heltall) {
        *feil = TOVRIK_FRYS_UNKNOWN_ID;
    } else if (double* felt = reellFelt(*this, p->felt)) {
        *felt = verdi;
    } else {
        type = tilHeltall(verdi);
    }
}

void modell::frysINT(const char* id, std::int32_t verdi, std::int32_t* feil)
{
    if (feil == nullptr) return;
    *feil = TOVRIK_OK;
    const Vertsparameter* p = parameterAv(forsteTegn(id));
    int* felt = p == nullptr ? nullptr : heltallFelt(*this, p->felt);
    if (felt == nullptr) {
        *feil = TOVRIK_FRYSINT_UNKNOWN_ID;
    } else if (!antallGodtas(p->felt, verdi)) {
        *feil = TOVRIK_FRYSINT_COUNT_OUT_OF_RANGE;
    } else {
        *felt = verdi;
    }
}

void modell::settFelt(std::string_view felt, double verdi, std::int32_t* feil)
{
    if (feil == nullptr) return;
    const auto p = std::find_if(std::begin(parametere), std::end(parametere),
                                [felt](const Vertsparameter& q) { return q.felt == felt; });
    if (p == std::end(parametere)) {
        *feil = TOVRIK_FRYS_UNKNOWN_ID;
        return;
    }
    const char id[2] = {p->id, '\0'};
    if (p->heltall) frysINT(id, tilHeltall(verdi), feil);
    else frys(id, verdi, feil);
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
    const Vertsparameter* p = parameterAv(tegn);
    const double* felt = tegn == 'Z'                  ? &varmestrom.entalpivarme
                         : p != nullptr && p->lesesTilbake ? reellFelt(*this, p->felt)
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
    default: {
        const Vertsparameter* p = parameterAv(forsteTegn(id));
        felt = p == nullptr ? nullptr : heltallFelt(*this, p->felt);
        break;
    }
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
