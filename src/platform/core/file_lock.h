#pragma once
// One writer at a time: an exclusive lock on an open file, held until the file
// is closed. Other runs of the game that lock the same file wait a short time
// and then say which process holds it.
#include <chrono>
#include <string>

namespace shiver {

inline constexpr std::chrono::milliseconds kFileLockWait{1000};

/// Locks the open file `fd`, waiting up to `wait` for its holder to let go.
/// Returns false if the lock stayed taken.
bool lockFile(int fd, std::chrono::milliseconds wait = kFileLockWait);

/// Who holds the lock on the file of `fd`: "process 1234 (shiver)", or
/// "another process" when the system does not say.
std::string lockHolder(int fd);

}  // namespace shiver
