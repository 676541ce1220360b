#include "tables.h"

#include <cstring>

namespace tovrik::test {
namespace {

template <typename T>
Table table(const char* name, const T& value)
{
    return {name, &value, sizeof value};
}

} // namespace

std::vector<Table> resultTables(const modell& m)
{
    const auto& p = m.produkt;
    const auto& t = m.tunnel;
    const auto& s = m.simuleringstid;
    const auto& v = m.varmestrom;
    return {
        table("Hoyde", p.Hoyde), table("Bredde", p.Bredde), table("Lengde", p.Lengde),
        table("Tetthet", p.Tetthet), table("antallPro", p.antallPro),
        table("antallVogner", p.antallVogner), table("antallHOY", p.antallHOY),
        table("starttemp", p.starttemp), table("sluttemp", p.sluttemp),
        table("hast", t.hast), table("temp", t.temp), table("tunTemp", t.tunTemp),
        table("luftCP", t.luftCP), table("luftRHO", t.luftRHO), table("hoyde", t.hoyde),
        table("bredde", t.bredde), table("Time", s.Time), table("Min", s.Min),
        table("Sek", s.Sek), table("omganger", s.omganger), table("total", s.total),
        table("varmeTab", v.varmeTab), table("varmeTotalPro", v.varmeTotalPro),
        table("varmeTotalVogn", v.varmeTotalVogn), table("varmeTabVogn", v.varmeTabVogn),
        table("entalpivarme", v.entalpivarme), table("over", m.motstand.over),
        table("siden", m.motstand.siden), table("under", m.motstand.under),
        table("temperaturfelt", m.temperaturfelt), table("tidsTab", m.tidsTab),
        table("type", m.type), table("konveksjon.valg", m.konveksjon.kind),
        table("konveksjon.verdi", m.konveksjon.value), table("konveksjon.faktor", m.konveksjon.factor),
        table("konvektivtTab", m.konvektivtTab),
    };
}

std::vector<Table> workTables(const modell& m)
{
    const auto& p = m.produkt;
    return {
        table("arbeid", m.arbeid), table("flaterX", p.flaterX), table("flaterY", p.flaterY),
        table("nodematriseh", m.nodematriseh), table("nodematriseb", m.nodematriseb),
        table("simstopp", p.simstopp), table("luftMengde", m.tunnel.luftMengde),
        table("nodeh", p.nodeh), table("nodeb", p.nodeb),
    };
}

std::uint64_t digest(const std::vector<Table>& tables)
{
    std::uint64_t h = 14695981039346656037ull;
    for (const Table& t : tables) {
        const auto* b = static_cast<const unsigned char*>(t.data);
        for (std::size_t k = 0; k < t.bytes; ++k) {
            h ^= b[k];
            h *= 1099511628211ull;
        }
    }
    return h;
}

std::string firstDifference(const std::vector<Table>& a, const std::vector<Table>& b)
{
    if (a.size() != b.size()) return "different lists of tables";
    for (std::size_t n = 0; n < a.size(); ++n) {
        if (a[n].bytes != b[n].bytes) return std::string(a[n].name) + ": different sizes";
        if (std::memcmp(a[n].data, b[n].data, a[n].bytes) == 0) continue;
        const auto* x = static_cast<const unsigned char*>(a[n].data);
        const auto* y = static_cast<const unsigned char*>(b[n].data);
        std::size_t k = 0;
        while (x[k] == y[k]) ++k;
        return std::string(a[n].name) + ": first difference in element " +
               std::to_string(k / (a[n].bytes >= sizeof(double) ? sizeof(double) : a[n].bytes)) +
               " (byte " + std::to_string(k) + ")";
    }
    return "";
}

} // namespace tovrik::test
