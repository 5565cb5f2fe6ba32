// A per-user named object that exists while any copy of the program runs: a lock file
// in the user's private runtime folder (or, when that cannot be used, the planner's data
// folder; see PrivateLockFolder), held with a shared lock, so that a second copy starts
// normally beside the first.
#pragma once

#include <string>

namespace kavlo::system {

class NamedMutex {
public:
    // Opens (or makes) "<private lock folder><name>" and takes a shared lock on it.
    // Never raises: when that fails the object is simply not open, as it is for a name that
    // holds a '/' (it would leave the folder).
    explicit NamedMutex(const std::string& name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // The lock file; empty when the name or the folder cannot be used.
    const std::string& fileName() const { return fileName_; }
    void close();

    // Trades this object's shared lock for an exclusive one when no other object of the
    // name is held, so that none can be opened until close(); false, and the object
    // closed, when another one is held.
    bool LockAlone();

    // True while some process of this user holds the object of that name.
    static bool IsHeld(const std::string& name);

private:
    std::string fileName_;
    int fd_ = -1;
};

} // namespace kavlo::system
