#include "numeric/OutputFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>

namespace {

namespace fs = std::filesystem;

std::string Reason(int error) { return std::strerror(error); }

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file size limit (ulimit -f) kills a writer with SIGXFSZ by default; while
// an output is written the signal is ignored, so the write fails with EFBIG
// like any other and the old file stays in place of a dead program.
class TNoSizeLimitSignal {
public:
    TNoSizeLimitSignal() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        Saved = ::sigaction(SIGXFSZ, &ignore, &Previous) == 0;
    }
    ~TNoSizeLimitSignal() {
        if (Saved) ::sigaction(SIGXFSZ, &Previous, nullptr);
    }
    TNoSizeLimitSignal(const TNoSizeLimitSignal&) = delete;
    TNoSizeLimitSignal& operator=(const TNoSizeLimitSignal&) = delete;

private:
    struct sigaction Previous {};
    bool Saved = false;
};

bool WriteAll(int fd, const std::string& bytes, int& error) {
    const TNoSizeLimitSignal noSignal;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        if (n == 0) {  // should not happen for files; never loop for ever
            error = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A name no other writer uses: the user's own "x.tmp" must never be
// overwritten or deleted, and two writers of one file must not share it.
std::string TemporaryName(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    // Seeded from the clock and the process: std::random_device may throw
    // where no entropy source is available, and the name needs no secrecy.
    static thread_local std::mt19937_64 random(
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<std::uint64_t>(::getpid()) << 32));
    const std::string folder = FolderOf(target);
    return (folder == "/" ? "" : folder) + "/." + NameOf(target) + "." + std::to_string(::getpid()) + "-" +
           std::to_string(counter++) + "-" + std::to_string(random() % 1000000000u) + ".tmp";
}

// Devices and pipes take the bytes as they come; a rename would replace them.
bool WriteDirectly(const std::string& path, const std::string& bytes, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        error = Reason(errno) + " (opening " + path + ")";
        return false;
    }
    int writeError = 0;
    const bool written = WriteAll(fd, bytes, writeError);
    const int closed = ::close(fd);
    if (!written || closed != 0) {
        error = Reason(written ? errno : writeError) + " (writing " + path + ")";
        return false;
    }
    return true;
}

}  // namespace

bool ResolveLinks(const std::string& path, std::string& target, std::string& error) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            target = current;
            return true;
        }
        std::string link(4096, '\0');
        const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<std::size_t>(n) >= link.size()) {
            error = (n < 0 ? Reason(errno) : std::string("the link is too long")) + " (reading the link " + current + ")";
            return false;
        }
        link.resize(static_cast<std::size_t>(n));
        const std::string folder = FolderOf(current);
        current = link.front() == '/' ? link : (folder == "/" ? "/" : folder + "/") + link;
    }
    error = "the symbolic links of " + path + " go round in a loop";
    return false;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string& error) {
    if (path.empty()) {
        error = "no file name";
        return false;
    }
    std::string target;
    if (!ResolveLinks(path, target, error)) return false;

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists) {
        if (S_ISDIR(old.st_mode)) {
            error = target + " is a folder";
            return false;
        }
        if (!S_ISREG(old.st_mode)) return WriteDirectly(target, bytes, error);
        // The rename needs only the folder's permission: a file the user has
        // made read-only stays as it is.
        if (::access(target.c_str(), W_OK) != 0) {
            error = Reason(errno) + " (" + target + " is not writable; it is left as it was)";
            return false;
        }
    } else if (errno != ENOENT) {
        error = Reason(errno) + " (looking up " + target + ")";
        return false;
    }

    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = TemporaryName(target);
        // 0666 lets the umask decide a new file's permissions, as for any file.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = Reason(errno) + " (creating a file in the folder " + FolderOf(target) + ")";
        return false;
    }

    const auto fail = [&](const std::string& step, int code) {
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        error = Reason(code) + " (" + step + (exists ? "; the old file is kept)" : ")");
        return false;
    };
    if (exists) {
        // Owner and group are kept where allowed (root, or a group of the
        // user's); the permission bits always.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            [[maybe_unused]] const int groupOnly = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        }
        if (::fchmod(fd, old.st_mode & 07777) != 0) return fail("keeping the permissions of " + target, errno);
    }
    int code = 0;
    if (!WriteAll(fd, bytes, code)) return fail("writing " + target, code);
    // Flushed before the rename, so that a crash shows the old or the new
    // file, never an empty one. File systems without fsync say EINVAL.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) return fail("writing " + target, errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return fail("writing " + target, errno);
    if (::rename(temporary.c_str(), target.c_str()) != 0) return fail("replacing " + target, errno);
    return true;
}

bool SamePath(const std::string& a, const std::string& b) {
    std::string ra, rb, error;
    if (!ResolveLinks(a, ra, error) || !ResolveLinks(b, rb, error)) return a == b;
    std::error_code ec;
    if (fs::equivalent(ra, rb, ec) && !ec) return true;
    const fs::path ca = fs::weakly_canonical(fs::absolute(ra, ec), ec);
    if (ec) return ra == rb;
    const fs::path cb = fs::weakly_canonical(fs::absolute(rb, ec), ec);
    if (ec) return ra == rb;
    return ca == cb;
}
