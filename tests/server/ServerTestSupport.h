// Helpers for the designer server library's tests.
#pragma once

#include "TestFiles.h"
#include "TestModules.h"
#include "TestPictures.h"
#include "kavlo/Kavlo_Server.h"

#include <sqlite3.h>

#include <functional>
#include <ostream>
#include <string>

namespace kavlo::test {

// The largest position the library takes, in a call or from a plan file.
constexpr std::int32_t kLargestPosition = 4096;

// A plan entry as the tests compare it.
struct Entry {
    std::string presentation, module, extra;
    std::int32_t slideIndex;
    bool modified;
    bool operator==(const Entry&) const = default;
};

inline std::vector<Entry> EntriesOf(const TDesigner* designer) {
    std::vector<Entry> entries;
    for (const TDesignerSlide& s : designer->Slides)
        entries.push_back({s.PresentationFile, s.ModuleFile, s.ExtraText, s.SlideIndex, s.Modified});
    return entries;
}

// A way to damage a file: makes `path` from a valid file of the kind under test.
struct Damage {
    const char* name;
    std::function<void(const TempDir&, const std::string& valid, const std::string& path)> make;
};

inline void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

// Runs SQL on a file directly, as a damaged or foreign writer would.
inline void ExecOnFile(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "?";
        sqlite3_free(error);
        sqlite3_close(db);
        throw std::runtime_error(message);
    }
    sqlite3_close(db);
}


} // namespace kavlo::test
