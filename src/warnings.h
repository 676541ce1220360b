// Where a model's one-line warnings go.
#ifndef TOVRIK_WARNINGS_H
#define TOVRIK_WARNINGS_H

namespace tovrik {

// `skriv` receives each line without its line end, together with `kontekst`; the model
// writes nowhere itself, so with `skriv` null a warning is dropped (the C interface
// gives a sink that prints to standard output). In a run on several threads `skriv`
// may be called from all of them at once.
struct varselmottaker {
    void (*skriv)(void* kontekst, const char* linje) noexcept;
    void* kontekst;

    void varsle(const char* linje) const
    {
        if (skriv != nullptr) skriv(kontekst, linje);
    }
};

} // namespace tovrik

#endif
