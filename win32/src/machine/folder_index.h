// The names of host folders, kept between calls so that a lookup without
// case does not read its folder again.
//
// A folder is read once; after that the kernel reports every change made to
// it, by this process or any other (inotify), and the index follows. A
// folder is known by its identity (device and inode), checked with one stat
// per call, so a path that comes to name another folder gets that folder's
// names. Should the folder's modification time change with no change
// reported (a file system that reports none), it is read again.
#pragma once

#include <filesystem>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace win32::machine {

// A folder as the index holds it.
struct IndexedFolder;

// The host name in `folder` that equals the ANSI name `ansi` without case:
// the first such in byte order, or nothing. Returns false, leaving `found`
// alone, when the folder cannot be indexed; the caller reads it itself.
bool FindNoCase(const std::filesystem::path& folder, std::string_view ansi, std::optional<std::string>& found);

// A walk down a path, component by component, that answers from the index
// without asking the file system: it starts at a folder checked with one
// stat, and goes on only into real sub folders (no links) on file systems
// that report every change, so that every folder on the way is watched.
// Once it cannot answer it stays so, and the caller asks the file system.
class FolderWalk {
  public:
    explicit FolderWalk(const std::string& folder);
    // A start at a folder whose identity the caller has just checked.
    FolderWalk(const std::string& folder, dev_t device, ino_t inode);
    bool usable() const { return usable_; }
    // The identity of the current folder; meaningful while usable.
    std::pair<dev_t, ino_t> current() const { return current_; }
    // The host name in the current folder that is `wanted` (the host form
    // of the name as written), else the first in byte order that equals
    // the ANSI name without case, else nothing. False when it cannot say.
    bool Find(std::string_view wanted, std::string_view ansi, std::optional<std::string>& found);
    // Goes on into the entry `name` of the current folder, whose host path
    // is `folder`.
    void Enter(const std::string& name, std::string_view folder);
    // The walk holds the index from its start to its end, so that a step
    // takes no lock: it lets go before anything else asks the index.
    void Release() {
        if (lock_.owns_lock()) lock_.unlock();
    }

  private:
    void Hold();
    void Started();

    std::unique_lock<std::mutex> lock_;
    std::pair<dev_t, ino_t> current_{};
    // The index's entry for the current folder, valid while no folder has
    // left the index since (epoch_): a step then finds no folder by identity.
    IndexedFolder* folder_ = nullptr;
    uint64_t epoch_ = 0;
    // How many folders down from the start, and whether the step there was
    // answered as the last walk's was (then Enter need not look either).
    // The name the last Find was asked, kept by Enter with its answer.
    std::string_view wanted_, ansi_;
    size_t chain_ = 0;
    size_t depth_ = 0;
    bool repeated_ = false;
    bool usable_ = false;
};

// The host names in `folder` that start with `prefix`, or nothing when the
// folder cannot be indexed. With the folder's identity as a FolderWalk just
// found it, the folder is not asked again (nor is its path taken apart).
std::optional<std::vector<std::string>> NamesStartingWith(const std::string& folder, std::string_view prefix,
                                                          std::optional<std::pair<dev_t, ino_t>> identity = {});

// A watch on every folder of an absolute host path, from the host's root
// down: while none of them is moved or removed, a path of real folders (no
// links) leads where it led, without asking the file system. (A mount over
// one of them is not reported.) WatchPath gives a token, 0 when the path
// cannot be watched so (a link, a file system that does not report every
// change); PathUnchanged tells whether the token still holds. Watch, then
// check the path once: a change after the watch shows in the token.
uint64_t WatchPath(const std::string& path);
bool PathUnchanged(uint64_t token);

// One call of a file function: while it lives, the kernel's reports are
// read once on this thread, at the first lookup, not at every lookup the
// call makes. A change another process makes meanwhile races with the call
// either way.
class OneCall {
  public:
    OneCall();
    ~OneCall();
    OneCall(const OneCall&) = delete;
    OneCall& operator=(const OneCall&) = delete;
};

// The number of the outermost call this thread is in (each a new one), or
// 0 outside any: what a call has checked once it need not check again.
uint64_t CurrentCall();

// Stops the index for the rest of the process: lookups then ask the
// folders themselves. Called at the process's end, so that the kernel's
// reports are let go of before the exit closes them.
void StopFolderIndex();

}  // namespace win32::machine
