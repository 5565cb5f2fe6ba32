// A file that is written under a temporary name in its folder and appears under its
// own name only when it is published: a crash or a failure never leaves a half file
// there. The temporary file is locked while its writer lives, so a leftover of a dead
// writer is told apart from one that another process is still writing.
#pragma once

#include <string>

namespace kavlo::server {

class StagedFile {
public:
    // Claims <target>.partial, emptying a leftover; fails when another process holds it.
    // A target that is a symbolic link stands for the file it points to, which is staged
    // beside itself and replaced; the link stays.
    explicit StagedFile(std::string target);
    ~StagedFile(); // discards the temporary file unless it was published
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    const std::string& target() const { return target_; } // links followed
    const std::string& stagingPath() const { return staging_; }

    // Makes the written content durable and moves it under the target name, replacing
    // what stood there. The writer must have closed its own connection to the file.
    void publish();

private:
    std::string target_;
    std::string staging_;
    int fd_ = -1;
    bool published_ = false;
};

} // namespace kavlo::server
