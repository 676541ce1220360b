#include "output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include <fmt/format.h>

namespace frysetunnel {
namespace {

namespace fs = std::filesystem;

// The temporary files not yet committed and the directories made for them, for the
// signal handler to remove. Lock-free atomics are what a handler may read; a file or
// directory beyond the last slot is only removed on the ordinary paths.
using Leftovers = std::array<std::atomic<const char*>, 256>;
Leftovers temporaryFiles{};
Leftovers createdDirectories{};
static_assert(std::atomic<const char*>::is_always_lock_free);

extern "C" void removeTemporaryFilesAndDie(int signal)
{
    for (std::atomic<const char*>& slot : temporaryFiles) {
        if (const char* file = slot.load()) unlink(file);
    }
    // Emptied of the temporary files, a directory the run made goes too; one that
    // holds anything else stays, since rmdir removes only an empty one.
    for (auto slot = createdDirectories.rbegin(); slot != createdDirectories.rend(); ++slot) {
        if (const char* dir = slot->load()) rmdir(dir);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Signals that end the program by default; one that the caller ignores (nohup) stays ignored.
void installSignalCleanup()
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction cleanup {};
        cleanup.sa_handler = removeTemporaryFilesAndDie;
        sigemptyset(&cleanup.sa_mask);
        sigaction(signal, &cleanup, nullptr);
    }
}

// Holds back the signals that remove temporary files while one is created and
// registered: a signal in between would leave a file that no one removes.
class SignalsHeld {
  public:
    SignalsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal);
        pthread_sigmask(SIG_BLOCK, &held, &previous_);
    }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

  private:
    sigset_t previous_;
};

int registerLeftover(Leftovers& slots, const char* path)
{
    static std::once_flag installed;
    std::call_once(installed, installSignalCleanup);
    for (std::size_t k = 0; k < slots.size(); ++k) {
        const char* empty = nullptr;
        if (slots[k].compare_exchange_strong(empty, path)) return static_cast<int>(k);
    }
    return -1;
}

void unregisterLeftover(Leftovers& slots, int slot)
{
    if (slot >= 0) slots[static_cast<std::size_t>(slot)].store(nullptr);
}

// The mode a new file gets from open(): 0666 less the umask.
mode_t newFileMode()
{
    static const mode_t mask = [] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return 0666 & ~mask;
}

std::string systemError()
{
    return std::strerror(errno);
}

// Opens a target that is not a regular file (a terminal, /dev/null, a FIFO) for
// writing. A FIFO is opened without waiting for a reader, which fails at once when
// there is none, and then written as a blocking file, at the reader's pace.
int openInPlace(const fs::path& file)
{
    const int fd = open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fd;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

fs::path fileNamedBy(const fs::path& target)
{
    // The system's own bound on the links of one path (Linux's MAXSYMLINKS).
    constexpr int maxLinks = 40;
    fs::path file = target;
    for (int k = 0; k < maxLinks; ++k) {
        std::error_code ec;
        if (!fs::is_symlink(file, ec)) return file;
        const fs::path next = fs::read_symlink(file, ec);
        if (ec) return file;
        file = next.is_absolute() ? next : file.parent_path() / next;
    }
    return file;
}

OutputFile::OutputFile(const fs::path& target) : target_(target), destination_(fileNamedBy(target))
{
    std::error_code ec;
    if (fs::exists(destination_, ec) && !fs::is_regular_file(destination_, ec)) {
        fd_ = openInPlace(destination_);
        if (fd_ < 0 && errno == ENXIO) {
            throw OutputError(fmt::format("cannot write {}: it is a FIFO that no process has open for reading",
                                          target_.string()));
        }
        if (fd_ < 0) throw OutputError(fmt::format("cannot write {}: {}", target_.string(), systemError()));
        return;
    }
    const fs::path directory = destination_.has_parent_path() ? destination_.parent_path() : fs::path(".");
    std::string name = (directory / fmt::format(".{}.XXXXXX", destination_.filename().string())).string();
    const SignalsHeld held;
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) throw OutputError(fmt::format("cannot create {}: {}", target_.string(), systemError()));
    temporary_ = name;
    slot_ = registerLeftover(temporaryFiles, temporary_.c_str());
    if (fchmod(fd_, newFileMode()) != 0) fail(systemError());
}

OutputFile::~OutputFile()
{
    discard();
}

void OutputFile::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(systemError());
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void OutputFile::finish()
{
    if (fd_ < 0) return;
    // A file system may report a failed write only when the data reach the disk or
    // the file is closed (NFS, a quota), so both are checked before the rename. A
    // device or pipe written directly has no disk to flush to.
    const int fd = std::exchange(fd_, -1);
    std::string why;
    if (!temporary_.empty() && fsync(fd) != 0) why = systemError();
    if (close(fd) != 0 && why.empty()) why = systemError();
    if (!why.empty()) fail(why);
}

void OutputFile::commit()
{
    finish();
    if (!temporary_.empty() && std::rename(temporary_.c_str(), destination_.c_str()) != 0) fail(systemError());
    unregisterLeftover(temporaryFiles, slot_);
    slot_ = -1;
    temporary_.clear();
}

void OutputFile::fail(const std::string& why)
{
    discard();
    throw OutputError(fmt::format("cannot write {}: {}", target_.string(), why));
}

void OutputFile::discard() noexcept
{
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) unlink(temporary_.c_str());
    unregisterLeftover(temporaryFiles, slot_);
    slot_ = -1;
    temporary_.clear();
}

OutputBatch::~OutputBatch()
{
    files_.clear();
    for (auto dir = createdDirectories_.rbegin(); dir != createdDirectories_.rend(); ++dir) {
        std::error_code ec;
        fs::remove((*dir)->path, ec);
        unregisterLeftover(createdDirectories, (*dir)->slot);
    }
}

void OutputBatch::createDirectory(const fs::path& dir)
{
    std::error_code ec;
    const SignalsHeld held;
    if (fs::create_directory(dir, ec)) {
        auto created = std::make_unique<CreatedDirectory>(CreatedDirectory{dir.string(), -1});
        created->slot = registerLeftover(createdDirectories, created->path.c_str());
        createdDirectories_.push_back(std::move(created));
    }
    if (ec) throw OutputError(fmt::format("cannot create the directory {}: {}", dir.string(), ec.message()));
}

void OutputBatch::add(const fs::path& file, std::string_view bytes)
{
    files_.push_back(std::make_unique<OutputFile>(file));
    files_.back()->write(bytes);
}

void OutputBatch::commit()
{
    for (const std::unique_ptr<OutputFile>& file : files_) file->finish();
    // A signal waits until every file is in place: the run's files are all there or none.
    const SignalsHeld held;
    for (const std::unique_ptr<OutputFile>& file : files_) file->commit();
    files_.clear();
    for (const std::unique_ptr<CreatedDirectory>& dir : createdDirectories_) {
        unregisterLeftover(createdDirectories, dir->slot);
    }
    createdDirectories_.clear();
}

void writeWholeFile(const fs::path& file, std::string_view bytes)
{
    OutputFile out(file);
    out.write(bytes);
    out.commit();
}

void writeStandardOutput(std::string_view text)
{
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        throw OutputError("cannot write to standard output");
    }
}

std::string creationProblem(const fs::path& directory)
{
    std::string probe = (directory / ".frysetunnel-check.XXXXXX").string();
    const SignalsHeld held;
    const int fd = mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) return systemError();
    close(fd);
    unlink(probe.c_str());
    return {};
}

void guardStandardStreams()
{
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free number is this one, since the ones before it are open.
        if (fd == STDIN_FILENO) open("/dev/null", O_RDONLY);
        else open(fd == STDOUT_FILENO ? "/dev/full" : "/dev/null", O_WRONLY);
    }
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace frysetunnel
