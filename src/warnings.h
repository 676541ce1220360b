// Where a model's one-line warnings go.
#ifndef TOVRIK_WARNINGS_H
#define TOVRIK_WARNINGS_H

namespace tovrik {

// `write` receives each line without its line end, together with `context`; the model
// writes nowhere itself, so with `write` null a warning is dropped (the C interface
// gives a sink that prints to standard output). In a run on several threads `write`
// may be called from all of them at once.
struct WarningSink {
    void (*write)(void* context, const char* line) noexcept;
    void* context;

    void warn(const char* line) const
    {
        if (write != nullptr) write(context, line);
    }
};

} // namespace tovrik

#endif
