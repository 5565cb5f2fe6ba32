// Hands fuzzer bytes to the library as a file, the only way it takes input.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kavlo::fuzz {

// Owns the files of one fuzzer run: the constructor writes the input and the destructor removes
// what the run left, so the next input starts from an empty folder.
class InputFile {
public:
    InputFile(const std::uint8_t* data, std::size_t size, const char* extension) {
        // Made once per process, so fuzzers running side by side don't meet. Within a process the
        // names repeat, so two objects must not be alive at once.
        static const std::string folder = [] {
            char pattern[] = "/tmp/kavlo-fuzz-XXXXXX";
            return std::string(mkdtemp(pattern));
        }();
        path_ = folder + "/input" + extension;
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        picture_ = folder + "/out.png";
    }
    ~InputFile() {
        std::remove(path_.c_str());
        // SQLite would take a leftover journal as belonging to the next database of that name.
        std::remove((path_ + "-journal").c_str());
        std::remove(picture_.c_str());
    }
    const char* path() const { return path_.c_str(); }
    const char* picture() const { return picture_.c_str(); }

private:
    std::string path_, picture_;
};

} // namespace kavlo::fuzz
