#include "platform/SingleInstance.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace Plumeria {

namespace {

int LockFd = -1;
int FolderLockFd = -1;
std::filesystem::path FolderLockPath;

/// A folder only we can write to, so nobody else can plant or hold our lock file.
bool PrivateFolder(const std::string& Folder)
{
    if (mkdir(Folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat Info
    {
    };
    return lstat(Folder.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode) && Info.st_uid == getuid() &&
           (Info.st_mode & 0077) == 0;
}

int OpenLockFile(const std::string& Path)
{
    // CLOEXEC: a program we start must not inherit, and so keep, our lock.
    return open(Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

std::string SessionRuntimeFolder()
{
    const char* Runtime = std::getenv("XDG_RUNTIME_DIR");
    return Runtime && Runtime[0] == '/' ? std::string(Runtime) : std::string();
}

std::string PrivateTmpFolder()
{
    return "/tmp/PlumeriaBridge-" + std::to_string(getuid());
}

/// The session's runtime folder when it is usable, else the private folder in /tmp.
int OpenLock()
{
    if (const std::string Runtime = SessionRuntimeFolder(); !Runtime.empty()) {
        const int Fd = OpenLockFile(Runtime + "/PlumeriaBridge.lock");
        if (Fd >= 0)
            return Fd;
    }
    const std::string Folder = PrivateTmpFolder();
    return PrivateFolder(Folder) ? OpenLockFile(Folder + "/PlumeriaBridge.lock") : -1;
}

/// Tries `flock` until it succeeds, fails for another reason than a holder, or `WaitMs` passed.
/// True when locked; `Busy` tells a holder from any other failure.
bool LockWithin(int Fd, int WaitMs, bool& Busy)
{
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
    for (;;) {
        if (flock(Fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        Busy = errno == EWOULDBLOCK;
        if ((errno != EWOULDBLOCK && errno != EINTR) ||
            std::chrono::steady_clock::now() >= Deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace

bool AcquireSingleInstance()
{
    if (LockFd >= 0)
        return true;
    const int Fd = OpenLock();
    if (Fd < 0)
        return false;
    bool Busy = false;
    if (LockWithin(Fd, SingleInstanceWaitMs, Busy)) {
        LockFd = Fd;
        return true;
    }
    close(Fd);
    return false;
}

void ReleaseSingleInstance()
{
    if (LockFd < 0)
        return;
    flock(LockFd, LOCK_UN);
    close(LockFd);
    LockFd = -1;
}

} // namespace Plumeria

namespace Plumeria {

bool SingleInstanceHeld()
{
    return LockFd >= 0;
}

TFolderLockResult AcquireDataFolderLock(const std::filesystem::path& DataFolder, int WaitMs)
{
    if (FolderLockFd >= 0)
        return TFolderLockResult::flTaken;
    const std::filesystem::path Path = DataFolder / "watch.lock";
    // Readable for all: a machine-wide data folder may be watched by another user's program,
    // which must still be able to open (and so meet) the lock. flock needs no write access.
    int Fd = open(Path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (Fd < 0 && errno == EACCES)
        Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (Fd < 0)
        return TFolderLockResult::flFailed;
    bool Busy = false;
    if (LockWithin(Fd, WaitMs, Busy)) {
        FolderLockFd = Fd;
        FolderLockPath = DataFolder;
        return TFolderLockResult::flTaken;
    }
    close(Fd);
    return Busy ? TFolderLockResult::flBusy : TFolderLockResult::flFailed;
}

void ReleaseDataFolderLock()
{
    if (FolderLockFd < 0)
        return;
    flock(FolderLockFd, LOCK_UN);
    close(FolderLockFd);
    FolderLockFd = -1;
    FolderLockPath.clear();
}

std::filesystem::path HeldDataFolderLock()
{
    return FolderLockPath;
}

} // namespace Plumeria

namespace Plumeria {

namespace {

/// Beside the lock: the runtime folder when it can be written, else the private folder.
std::string BellPath()
{
    if (const std::string Runtime = SessionRuntimeFolder();
        !Runtime.empty() && access(Runtime.c_str(), W_OK) == 0)
        return Runtime + "/PlumeriaBridge.bell";
    const std::string Folder = PrivateTmpFolder();
    return PrivateFolder(Folder) ? Folder + "/PlumeriaBridge.bell" : std::string();
}

bool BellAddress(sockaddr_un& Address)
{
    const std::string Path = BellPath();
    Address = {};
    Address.sun_family = AF_UNIX;
    if (Path.empty() || Path.size() >= sizeof(Address.sun_path))
        return false;
    std::memcpy(Address.sun_path, Path.c_str(), Path.size() + 1);
    return true;
}

} // namespace

struct TInstanceBell::TImpl
{
    int Listener = -1;
    int StopPipe[2] = {-1, -1};
    std::thread Thread;
};

TInstanceBell::TInstanceBell() = default;

TInstanceBell::~TInstanceBell()
{
    Stop();
}

bool TInstanceBell::Listen(std::function<void()> OnRing)
{
    Stop();
    sockaddr_un Address{};
    if (!BellAddress(Address))
        return false;
    auto Impl = std::make_unique<TImpl>();
    Impl->Listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Impl->Listener < 0)
        return false;
    // A bell left behind by a killed instance; only the lock's holder gets here.
    unlink(Address.sun_path);
    if (bind(Impl->Listener, reinterpret_cast<const sockaddr*>(&Address), sizeof(Address)) != 0 ||
        chmod(Address.sun_path, 0600) != 0 || listen(Impl->Listener, 4) != 0 ||
        pipe2(Impl->StopPipe, O_CLOEXEC) != 0) {
        close(Impl->Listener);
        return false;
    }
    const int Listener = Impl->Listener;
    const int StopRead = Impl->StopPipe[0];
    Impl->Thread = std::thread([Listener, StopRead, OnRing = std::move(OnRing)] {
        for (;;) {
            pollfd Waits[2] = {{Listener, POLLIN, 0}, {StopRead, POLLIN, 0}};
            if (poll(Waits, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (Waits[1].revents)
                return;
            const int Caller = accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (Caller < 0)
                continue;
            // The answer tells the caller that someone is here, not only a socket file.
            [[maybe_unused]] const ssize_t Sent = send(Caller, "1", 1, MSG_NOSIGNAL);
            close(Caller);
            OnRing();
        }
    });
    FImpl = std::move(Impl);
    return true;
}

void TInstanceBell::Stop()
{
    if (!FImpl)
        return;
    [[maybe_unused]] const ssize_t Written = write(FImpl->StopPipe[1], "x", 1);
    FImpl->Thread.join();
    sockaddr_un Address{};
    if (BellAddress(Address))
        unlink(Address.sun_path);
    close(FImpl->Listener);
    close(FImpl->StopPipe[0]);
    close(FImpl->StopPipe[1]);
    FImpl.reset();
}

bool RingRunningInstance()
{
    sockaddr_un Address{};
    if (!BellAddress(Address))
        return false;
    const int Fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Fd < 0)
        return false;
    bool Answered = false;
    if (connect(Fd, reinterpret_cast<const sockaddr*>(&Address), sizeof(Address)) == 0) {
        // A hung instance must not hang this start too.
        pollfd Wait{Fd, POLLIN, 0};
        char Answer = 0;
        Answered = poll(&Wait, 1, 2000) == 1 && recv(Fd, &Answer, 1, 0) == 1;
    }
    close(Fd);
    return Answered;
}

} // namespace Plumeria
