// Mutexes (CreateMutexA, OpenMutexA, ReleaseMutex), WaitForSingleObject
// and Sleep. Each kind of kernel object says how it is waited for. Waiting
// on a file's handle is not provided: like a handle that stands for
// nothing, it fails with ERROR_INVALID_HANDLE.
//
// A mutex is owned by a thread, which may wait on it again and must
// release it as often. One that its owner leaves without releasing (the
// thread ends, or its process) is abandoned: the next waiter gets it with
// WAIT_ABANDONED.
//
// A named mutex is one for every process of the machine. Each process keeps
// one object per name, and the machine folder keeps two files per name
// under mutexes/: "<name>.open", on which every process with a handle holds
// a shared lock (so a name exists while anybody has it open), and
// "<name>.lock", whose exclusive lock its owner holds. The owner marks the
// lock file while it owns it and clears it when it releases; the kernel
// lets the lock go when a process dies, and the mark it left tells the next
// owner that the mutex was abandoned. mutexes.lock serialises the making
// and opening of names, so that "created" and "already exists" are told
// apart as on Windows.
#include <windows.h>

#include "kernel32/kernel_objects.h"
#include "machine/atomic_file.h"
#include "machine/held_changes.h"
#include "machine/root.h"
#include "machine/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace win32::kernel32 {
namespace {

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;
using machine::UniqueFd;

Deadline DeadlineOf(DWORD milliseconds) {
    if (milliseconds == INFINITE) return std::nullopt;
    return Clock::now() + std::chrono::milliseconds(milliseconds);
}

// The exclusive lock on fd, waiting at most until the deadline. flock has
// no timeout: a bounded wait asks again at growing intervals.
bool LockBefore(int fd, const Deadline& deadline) {
    if (!deadline) {
        while (flock(fd, LOCK_EX) != 0)
            if (errno != EINTR) return false;
        return true;
    }
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        auto now = Clock::now();
        if (now >= *deadline) return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, *deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

class Mutex;

// The mutexes a thread owns, abandoned when it ends.
struct Owned {
    std::vector<std::shared_ptr<Mutex>> mutexes;
    ~Owned();
};

thread_local Owned t_owned;

class Mutex : public KernelObject, public std::enable_shared_from_this<Mutex> {
  public:
    Mutex() = default;
    // A named mutex: the files of its name (see above).
    Mutex(UniqueFd lock, UniqueFd open) : lock_(std::move(lock)), open_(std::move(open)) {}

    DWORD Wait(DWORD milliseconds) override {
        Deadline deadline = DeadlineOf(milliseconds);
        auto self = std::this_thread::get_id();
        std::unique_lock guard(mutex_);
        if (taken_ && owner_ == self) {
            ++count_;
            return WAIT_OBJECT_0;
        }
        auto free = [this] { return !taken_; };
        if (!deadline) {
            changed_.wait(guard, free);
        } else if (!changed_.wait_until(guard, *deadline, free)) {
            return WAIT_TIMEOUT;
        }
        // Taken for this thread; between the processes it is ours only
        // with the lock, which is waited for without holding the others up.
        taken_ = true;
        bool abandoned = abandoned_;
        if (lock_.get() >= 0) {
            guard.unlock();
            bool locked = LockBefore(lock_.get(), deadline);
            char mark = 0;
            if (locked) {
                abandoned = abandoned || pread(lock_.get(), &mark, 1, 0) == 1;
                // Left unmarked (a full disk), a death would pass for a release.
                [[maybe_unused]] ssize_t marked = pwrite(lock_.get(), "1", 1, 0);
            }
            guard.lock();
            if (!locked) {
                taken_ = false;
                changed_.notify_one();
                return WAIT_TIMEOUT;
            }
        }
        abandoned_ = false;
        owner_ = self;
        count_ = 1;
        t_owned.mutexes.push_back(shared_from_this());
        return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
    }

    // False when the calling thread does not own it.
    bool Release() {
        std::lock_guard guard(mutex_);
        if (!taken_ || owner_ != std::this_thread::get_id()) return false;
        if (--count_ > 0) return true;
        if (lock_.get() >= 0) {
            // Left marked, the next owner is told it was abandoned.
            [[maybe_unused]] int cleared = ftruncate(lock_.get(), 0);
            flock(lock_.get(), LOCK_UN);
        }
        LetGo();
        auto& owned = t_owned.mutexes;
        owned.erase(std::find(owned.begin(), owned.end(), shared_from_this()));
        return true;
    }

    // The owning thread ends: the mark stays in the lock file.
    void Abandon() {
        std::lock_guard guard(mutex_);
        if (!taken_ || owner_ != std::this_thread::get_id()) return;
        if (lock_.get() >= 0) flock(lock_.get(), LOCK_UN);
        abandoned_ = true;
        LetGo();
    }

    void Forget() {
        lock_.reset();
        open_.reset();
        taken_ = false;
        count_ = 0;
    }

  private:
    void LetGo() {
        taken_ = false;
        owner_ = {};
        count_ = 0;
        changed_.notify_one();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    // Owned, or being taken, by a thread of this process.
    bool taken_ = false;
    std::thread::id owner_;
    unsigned count_ = 0;
    bool abandoned_ = false;
    UniqueFd lock_;
    UniqueFd open_;
};

Owned::~Owned() {
    for (auto& mutex : mutexes) mutex->Abandon();
}

// ---- names

// The named mutexes of this process, one object per name.
struct Names {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<Mutex>> open;
};

Names& NamesOfProcess() {
    static Names* names = new Names;
    return *names;
}

Names& TheNames() {
    static bool registered = [] {
        // A child of fork shares the parent's locks; they are none of its own.
        pthread_atfork(nullptr, nullptr, [] {
            Names& names = NamesOfProcess();
            for (auto& [name, weak] : names.open)
                if (auto mutex = weak.lock()) mutex->Forget();
            names.open.clear();
        });
        return true;
    }();
    (void)registered;
    return NamesOfProcess();
}

// The file name of a mutex name: letters, digits, '-' and '_' as they are,
// every other byte as %XX. A name too long for one file name keeps its
// start and a hash of the whole.
std::string FileNameOf(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
            out += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }
    if (out.size() > 200) {
        uint64_t hash = 14695981039346656037ull;
        for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
        char tail[24];
        std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
        out = out.substr(0, 180) + tail;
    }
    return out;
}

int OpenFile(const fs::path& path) {
    return open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// The mutex of a name in this process: the one it has open, or, with
// `create`, a new one (`created` tells which). Null with the last error
// set when there is none.
std::shared_ptr<Mutex> NamedMutex(const std::string& name, bool create, bool initialOwner, bool& created) {
    created = false;
    Names& names = TheNames();
    std::lock_guard guard(names.mutex);
    if (auto mutex = names.open[name].lock()) return mutex;
    auto root = machine::Root();
    if (!root) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    fs::path folder = *root / "mutexes";
    struct stat st;
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    machine::FileLock making(*root / "mutexes.lock");
    std::string file = FileNameOf(name);
    UniqueFd open(OpenFile(folder / (file + ".open")));
    UniqueFd lock(OpenFile(folder / (file + ".lock")));
    if (open.get() < 0 || lock.get() < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // Nobody else holds the name open when its lock can be had whole.
    bool exists = flock(open.get(), LOCK_EX | LOCK_NB) != 0;
    if (!exists && !create) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    while (flock(open.get(), LOCK_SH) != 0 && errno == EINTR) {
    }
    // A new mutex: what an owner long gone marked is no abandonment of it.
    if (!exists && ftruncate(lock.get(), 0) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto mutex = std::make_shared<Mutex>(std::move(lock), std::move(open));
    names.open[name] = mutex;
    created = !exists;
    // Made and owned in one step: nobody can wait on it before.
    if (created && initialOwner) mutex->Wait(INFINITE);
    return mutex;
}

// The name a mutex is known by, or nothing when it has none; the last
// error is set when the name cannot be one. "Local\" is the session's
// namespace, which is the machine's only one besides "Global\".
std::optional<std::string> MutexName(LPCSTR lpName, bool& valid) {
    valid = true;
    if (!lpName || !*lpName) return std::nullopt;
    std::string name = lpName;
    if (name.rfind("Local\\", 0) == 0) name.erase(0, 6);
    std::string rest = name.rfind("Global\\", 0) == 0 ? name.substr(7) : name;
    if (rest.find('\\') != std::string::npos) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        valid = false;
    }
    return name;
}

}  // namespace
}  // namespace win32::kernel32

using win32::kernel32::Mutex;

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCSTR lpName) {
    bool valid;
    auto name = win32::kernel32::MutexName(lpName, valid);
    if (!valid) return NULL;
    std::shared_ptr<Mutex> mutex;
    bool created = true;
    if (name) {
        mutex = win32::kernel32::NamedMutex(*name, true, bInitialOwner != FALSE, created);
        if (!mutex) return NULL;
    } else {
        mutex = std::make_shared<Mutex>();
        if (bInitialOwner) mutex->Wait(INFINITE);
    }
    HANDLE handle = win32::kernel32::AddObject(mutex);
    SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return handle;
}

HANDLE WINAPI OpenMutexA(DWORD, BOOL, LPCSTR lpName) {
    if (!lpName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    bool valid;
    auto name = win32::kernel32::MutexName(lpName, valid);
    if (!valid) return NULL;
    if (!name) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return NULL;
    }
    bool created;
    auto mutex = win32::kernel32::NamedMutex(*name, false, false, created);
    return mutex ? win32::kernel32::AddObject(mutex) : NULL;
}

BOOL WINAPI ReleaseMutex(HANDLE hMutex) {
    auto mutex = win32::kernel32::FindObjectOf<Mutex>(hMutex);
    if (!mutex) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!mutex->Release()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    auto object = win32::kernel32::FindObject(hHandle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    // The process waited for may need the registry this one holds in memory.
    win32::machine::SaveHeldChanges();
    // The handle may be closed while this waits: the object stays alive.
    return object->Wait(dwMilliseconds);
}

void WINAPI Sleep(DWORD dwMilliseconds) {
    win32::machine::SaveHeldChanges();
    if (dwMilliseconds == INFINITE) {
        for (;;) pause();
    }
    timespec rest{static_cast<time_t>(dwMilliseconds / 1000), static_cast<long>(dwMilliseconds % 1000) * 1000000};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}
