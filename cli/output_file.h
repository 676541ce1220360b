// Files that are whole or absent: every file frysetunnel writes goes to a temporary
// file beside its target and is renamed over it only once every byte is written and
// the file closed without error, so that a failure (a full disk, an interrupt) leaves
// the target as it was and no partial file behind.
#ifndef FRYSETUNNEL_OUTPUT_FILE_H
#define FRYSETUNNEL_OUTPUT_FILE_H

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace frysetunnel {

// An output file that could not be written.
class OutputError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The file that writing to `target` replaces: the end of the chain of symbolic links
// that `target` starts, which need not exist yet (a dangling link), or `target`
// itself. After 40 links (a loop) it gives up and returns the last link.
std::filesystem::path fileNamedBy(const std::filesystem::path& target);

// One output file on its way to its target. The temporary file is ".NAME.XXXXXX" in
// the target's directory (the directory of the file a symbolic link names, so that
// the link stays); commit() renames it over the target. Destroyed before commit(), or
// when SIGINT, SIGTERM or SIGHUP ends the program, it removes the temporary file.
// A target that exists and is not a regular file (a terminal, /dev/null, a FIFO)
// cannot be replaced by a rename; it is written directly. A FIFO that no process
// reads is an error, not a wait.
class OutputFile {
  public:
    // Creates the temporary file. Throws OutputError naming the target.
    explicit OutputFile(const std::filesystem::path& target);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Throws OutputError naming the target.
    void write(std::string_view bytes);
    // Flushes the file to the disk and closes it. Throws OutputError naming the
    // target; the temporary file is then removed.
    void finish();
    // Finishes the file unless it is finished, and renames it over the target. Throws
    // OutputError naming the target; the temporary file is then removed.
    void commit();

  private:
    [[noreturn]] void fail(const std::string& why);
    void discard() noexcept;

    std::filesystem::path target_;      // as the user named it, for messages
    std::filesystem::path destination_; // the file the rename replaces
    std::filesystem::path temporary_;   // empty when writing the target directly
    int fd_ = -1;
    int slot_ = -1; // in the list of temporary files that a signal removes
};

// The files of one command, written together: each goes to its temporary file as it
// is added, and commit() renames them all over their targets once every one is
// written. Destroyed before commit(), or when SIGINT, SIGTERM or SIGHUP ends the
// program, it removes the temporary files and the directories it created, so that a
// failure leaves every target as it was.
class OutputBatch {
  public:
    OutputBatch() = default;
    OutputBatch(const OutputBatch&) = delete;
    OutputBatch& operator=(const OutputBatch&) = delete;
    ~OutputBatch();

    // Creates `dir` unless it exists. Throws OutputError.
    void createDirectory(const std::filesystem::path& dir);
    // Throws OutputError.
    void add(const std::filesystem::path& file, std::string_view bytes);
    // Throws OutputError.
    void commit();

  private:
    // Kept where it is made, so that the signal handler's pointer to its name stays good.
    struct CreatedDirectory {
        std::string path;
        int slot; // in the list of directories that a signal removes
    };
    std::vector<std::unique_ptr<OutputFile>> files_;
    std::vector<std::unique_ptr<CreatedDirectory>> createdDirectories_;
};

// Writes `bytes` to `file` through an OutputFile. Throws OutputError.
void writeWholeFile(const std::filesystem::path& file, std::string_view bytes);

// Writes `text` to standard output. Throws OutputError.
void writeStandardOutput(std::string_view text);

// Why a file could not be created in `directory`, or an empty string: creates a
// temporary file there and removes it again, so that a read-only or missing
// directory is found before a run, not after it.
std::string creationProblem(const std::filesystem::path& directory);

// Standard input, output and error that are closed when the program starts are
// opened on /dev/null, and standard output on /dev/full, so that no file the program
// opens takes their numbers and what is meant for standard output fails as a write
// to it. Also ignores SIGPIPE: a reader that goes away makes a write fail, which the
// program reports, and the files asked for are still written.
void guardStandardStreams();

} // namespace frysetunnel

#endif
