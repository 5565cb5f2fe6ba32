// A file that is written under a temporary name in its folder and appears under its
// own name only when it is published: a crash or a failure never leaves a half file
// there. The temporary file is locked while its writer lives, so a leftover of a dead
// writer is told apart from one that another process is still writing.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace kavlo::server {

// What may stand under the target's name and be replaced: any regular file, or only a
// file of one kind (an SQLite file of that application id).
struct Replaceable {
    std::int32_t applicationId = 0; // 0: any regular file
    const char* kindName = "";      // names the kind in the refusal
};

class StagedFile {
public:
    // Creates <target>.partial anew, exclusively and for the user alone. A leftover of a
    // dead writer there (a regular file of the user's with no other link) is removed
    // first; anything else under that name (a folder, a link, another user's file, a file
    // that another process is writing) makes it fail, left as it is. A target that is a
    // symbolic link stands for the file it points to, which is staged beside itself and
    // replaced; the link stays. A target that stands and is not `replaceable` is refused.
    explicit StagedFile(std::string target, Replaceable replaceable = {});
    ~StagedFile(); // discards the temporary file unless it was published
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    const std::string& target() const { return target_; } // links followed
    const std::string& stagingPath() const { return staging_; }

    // Makes the written content durable and moves it under the target name, replacing
    // what stood there, which is checked again first. The writer must have closed its own
    // connection to the file.
    void publish();

private:
    // The permissions of what stands under the target name; 0 when nothing stands there.
    // Refuses a target that may not be replaced.
    mode_t checkTarget() const;

    std::string target_;
    Replaceable replaceable_;
    std::string staging_;
    int fd_ = -1;
    bool published_ = false;
};

} // namespace kavlo::server
