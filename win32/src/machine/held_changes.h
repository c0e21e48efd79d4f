// Changes the layer keeps in memory for a moment, to save a burst of them in
// one go (a program setting registry value after value). They reach the
// disk before the process does anything else another process could see:
// every such action (a file or path call, starting a program, a wait for the
// user, a trace line, the process's end or fork) calls SaveHeldChanges
// first. Another process thus never sees an effect without the changes
// made before it, and a process killed meanwhile leaves the machine as an
// earlier moment had it.
#pragma once

#include <atomic>

namespace win32::machine {

using HeldChangesSaver = void (*)();

// Set by the holder while it holds anything, cleared once all is saved.
inline constinit std::atomic<HeldChangesSaver> heldChangesSaver{nullptr};

inline void SaveHeldChanges() {
    if (HeldChangesSaver save = heldChangesSaver.load(std::memory_order_acquire)) save();
}

}  // namespace win32::machine
