// Where a model's one-line warnings go.
#ifndef TOVRIK_WARNINGS_H
#define TOVRIK_WARNINGS_H

namespace tovrik {

// `skriv` receives each line without its line end, together with `kontekst`; with
// `skriv` null the line and a line end go to standard output, as the library has
// always printed them. In a run on several threads `skriv` may be called from all of
// them at once.
struct varselmottaker {
    void (*skriv)(void* kontekst, const char* linje) noexcept;
    void* kontekst;

    void varsle(const char* linje) const;
};

} // namespace tovrik

#endif
