/*
 * Takes an exclusive flock by polling until a deadline, and names the process in the way by
 * matching the file's device and inode against /proc/locks.
 */
#include "platform/core/file_lock.h"

#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

namespace shiver {

bool lockFile(int fd, std::chrono::milliseconds wait) {
    const auto giveUp = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        // Checked after the attempt, so a wait of zero still tries once.
        if (std::chrono::steady_clock::now() >= giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// /proc/locks lists every lock as "1: FLOCK ADVISORY WRITE <pid> <major>:<minor>:<inode> 0 EOF",
// the device numbers in hexadecimal.
std::string lockHolder(int fd) {
    struct stat file {};
    if (fstat(fd, &file) != 0) return "another process";
    // Padded as the kernel prints it: major 8, minor 2 and inode 131 give "08:02:131".
    const std::string id = fmt::format("{:02x}:{:02x}:{}", major(file.st_dev), minor(file.st_dev), file.st_ino);
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, type, mode, access, pid, where;
        fields >> number >> type >> mode >> access >> pid >> where;
        // A waiter's line has "->" before its type and so fails this test, which leaves the
        // holder's line.
        if (type != "FLOCK" || where != id) continue;
        std::string name;
        std::getline(std::ifstream("/proc/" + pid + "/comm"), name);
        return name.empty() ? fmt::format("process {}", pid) : fmt::format("process {} ({})", pid, name);
    }
    return "another process";
}

}  // namespace shiver
