// The exported C functions: each forwards to the one model of the process.
#include "tovrik.h"

#include "frysprodukt.h"

namespace {

// Zero at load: the static record lives in zero-initialised storage.
tovrik::modell instans;

} // namespace

extern "C" {

TOVRIK_API int32_t frysTunnel(void)
{
    return instans.frysTunnel();
}

TOVRIK_API void frys(const char* id, double verdi, int32_t* feil)
{
    instans.frys(id, verdi, feil);
}

TOVRIK_API void frysINT(const char* id, int32_t verdi, int32_t* feil)
{
    instans.frysINT(id, verdi, feil);
}

TOVRIK_API void frysHASTIGHET(const char* id, int32_t vogn, int32_t hylle, double verdi, int32_t* feil)
{
    instans.frysHASTIGHET(id, vogn, hylle, verdi, feil);
}

TOVRIK_API void hentDIV(const char* id, int32_t steg, int32_t* verdi, int32_t* feil)
{
    instans.hentDIV(id, steg, verdi, feil);
}

TOVRIK_API void hentDIV2(const char* id, int32_t steg, int32_t* verdi, int32_t* feil)
{
    instans.hentDIV2(id, steg, verdi, feil);
}

TOVRIK_API void frysHentVariabelverdi(const char* id, double* verdi, int32_t* feil)
{
    instans.frysHentVariabelverdi(id, verdi, feil);
}

TOVRIK_API void frysHentVariabelverdiINT(const char* id, int32_t* verdi, int32_t* feil)
{
    instans.frysHentVariabelverdiINT(id, verdi, feil);
}

TOVRIK_API void frysHentResultatVogn(const char* id, int32_t vogn, int32_t hylle, int32_t steg,
                                     double* verdi, int32_t* feil)
{
    instans.frysHentResultatVogn(id, vogn, hylle, steg, verdi, feil);
}

TOVRIK_API void frysHentTempFelt(const char* id, int32_t vogn, int32_t hylle, int32_t steg,
                                 int32_t xret, int32_t yret, double* verdi, int32_t* feil)
{
    instans.frysHentTempFelt(id, vogn, hylle, steg, xret, yret, verdi, feil);
}

} // extern "C"
