// The designer server library against the plain file work it stands for.
#include "TestFiles.h"
#include "TestPictures.h"
#include "kavlo/Kavlo_Server.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

using kavlo::test::MakePng;
using kavlo::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Both whole-file benchmarks write this same set of pictures, so their byte rates compare like
// with like; changing the count or the side changes both alike.
constexpr int kPictures = 100;
constexpr std::uint32_t kPictureSide = 452; // 452 x 452 grey noise: about 200 KB

// Made on the first call and kept until the program exits, so every benchmark works in the same
// folder, and files left by one run can be found by the next.
TempDir& scratch() {
    static TempDir dir;
    return dir;
}

// The files are made once, on the first call, and then shared. Each picture is seeded with its
// index, so no picture is just a repeat of another's seed.
const std::vector<std::string>& pictures() {
    static const std::vector<std::string> files = [] {
        std::vector<std::string> names;
        for (int i = 0; i < kPictures; ++i) {
            names.push_back(scratch().file("picture" + std::to_string(i) + ".png"));
            kavlo::test::WriteFile(names.back(), MakePng(kPictureSide, kPictureSide, static_cast<std::uint32_t>(i)));
        }
        return names;
    }();
    return files;
}

// The modulo spreads the entries over 37 decks and slides 1 to 50: position 1 gives deck-1 at
// slide 2, position 1000 gives deck-1 at slide 1. As 37 and 50 share no factor, a deck and slide
// pair recurs only after 1850 positions, so a plan of 1000 entries has no duplicates. The caller
// must destroy the designer.
TDesigner* planOf(int entries) {
    TDesigner* designer = CreateDesigner();
    for (int position = 1; position <= entries; ++position) {
        const std::string deck = "../talks/deck-" + std::to_string(position % 37) + ".pptx";
        SetDesignerParams(designer, position, deck.c_str(), (deck + ".kavlo").c_str(), nullptr, position % 50 + 1);
    }
    return designer;
}

// Creating and closing the file stay outside the loop, so only the write is timed; from the second
// pass on it writes a plan over the one already in the open file.
void BM_WritePlan(benchmark::State& state) {
    TDesigner* designer = planOf(static_cast<int>(state.range(0)));
    const std::int32_t file = CreateDesignerFile(scratch().file("bench.kvl").c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(WriteDesignerToFile(designer, file));
    CloseDesignerFile(file);
    DestroyDesigner(designer);
}
BENCHMARK(BM_WritePlan)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_ReadPlan(benchmark::State& state) {
    TDesigner* designer = planOf(static_cast<int>(state.range(0)));
    std::int32_t file = CreateDesignerFile(scratch().file("bench.kvl").c_str());
    WriteDesignerToFile(designer, file);
    CloseDesignerFile(file);
    // Closed and opened again, so that the reads go through a handle from the opening call and not
    // the one that wrote the plan. Each pass reads into the same designer, which already holds the
    // entries.
    file = OpenDesignerFile(scratch().file("bench.kvl").c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadDesignerFromFile(designer, file));
    CloseDesignerFile(file);
    DestroyDesigner(designer);
}
BENCHMARK(BM_ReadPlan)->Arg(1000)->Unit(benchmark::kMillisecond);

// A small crafted plan whose one entry stands at `position`, as an attacker would make
// it; the library either refuses it or reads every position up to it.
std::string craftedPlan(std::int32_t position) {
    const std::string name = scratch().file("crafted-" + std::to_string(position) + ".kvl");
    // The benchmark library may call a benchmark function several times while it settles the
    // number of iterations, and the read and write benchmarks use the same positions; a file
    // already made is reused.
    if (fs::exists(name))
        return name;
    TDesigner* designer = planOf(1);
    const std::int32_t file = CreateDesignerFile(name.c_str());
    WriteDesignerToFile(designer, file);
    CloseDesignerFile(file);
    DestroyDesigner(designer);
    sqlite3* db = nullptr;
    sqlite3_open(name.c_str(), &db);
    // The plan file is an SQLite database, so its row is changed directly once the library has
    // closed it. No WHERE clause is needed because planOf(1) left a single entry.
    sqlite3_exec(db, ("UPDATE entry SET position = " + std::to_string(position)).c_str(), nullptr, nullptr,
                 nullptr);
    sqlite3_close(db);
    return name;
}

void BM_ReadCraftedPlan(benchmark::State& state) {
    const std::string name = craftedPlan(static_cast<std::int32_t>(state.range(0)));
    TDesigner* designer = CreateDesigner();
    const std::int32_t file = OpenDesignerFile(name.c_str());
    std::int32_t read = 0;
    for (auto _ : state)
        read = ReadDesignerFromFile(designer, file);
    // The last read's return value and the number of entries then in memory are shown beside the
    // time, so that a quick refusal can be told from a quick full read.
    state.counters["accepted"] = read;
    state.counters["entries"] = static_cast<double>(designer->Slides.size());
    CloseDesignerFile(file);
    DestroyDesigner(designer);
}
BENCHMARK(BM_ReadCraftedPlan)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// The save that follows such a read writes back every entry the read made.
void BM_WriteCraftedPlan(benchmark::State& state) {
    const std::string name = craftedPlan(static_cast<std::int32_t>(state.range(0)));
    TDesigner* designer = CreateDesigner();
    std::int32_t file = OpenDesignerFile(name.c_str());
    // Read once before the timing; the loop then measures only writing what this read left in the
    // designer.
    ReadDesignerFromFile(designer, file);
    CloseDesignerFile(file);
    const std::string out = scratch().file("crafted-out.kvl");
    file = CreateDesignerFile(out.c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(WriteDesignerToFile(designer, file));
    CloseDesignerFile(file);
    // Taken after the file is closed, so the size is that of the finished file.
    state.counters["bytes"] = static_cast<double>(fs::file_size(out));
    DestroyDesigner(designer);
}
BENCHMARK(BM_WriteCraftedPlan)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole conversion's library work: the module, then every picture, then the module again.
void BM_WriteModule(benchmark::State& state) {
    // Fetched before the loop, so that making the pictures is not timed.
    const auto& files = pictures();
    const std::string target = scratch().file("bench.kavlo");
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const std::int32_t module = CreateDesignerModule();
        SetDesignerModuleParams(module, 2147483647, "bench.pptx", kPictures, 1);
        SetSlideShowInfoParams(module, 1, 2147483647, "All slides", kPictures, 1);
        const std::int32_t file = CreateDesignerModuleFile(target.c_str());
        WriteDesignerModuleToFile(module, file);
        for (int i = 0; i < kPictures; ++i) {
            std::int32_t a, b, c;
            // The three values come back only once the picture is in the file, and the module's
            // slide entry needs them. That is why the module is written a second time after this
            // loop. Slides count from 1, so i = 99 fills slide 100.
            WriteSlideToFile(file, files[i].c_str(), &a, &b, &c);
            SetSlideInfoParams(module, i + 1, i + 1, a, b, c);
            SetSlideShowInfoIndices(module, 1, i + 1, i + 1);
            bytes += a;
        }
        WriteDesignerModuleToFile(module, file);
        // Closing reports whether the module was completed, so its result must be checked here;
        // anything but 1 marks the run as failed.
        if (CloseDesignerModuleFile(file) != 1)
            state.SkipWithError("the module did not complete");
        DestroyDesignerModule(module);
    }
    state.SetBytesProcessed(bytes);
}
// Wall-clock time is used because waiting for the disk costs little processor time and would
// otherwise flatter the byte rate.
BENCHMARK(BM_WriteModule)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes into one plain file, made durable and put in place the same way.
void BM_WritePlainFile(benchmark::State& state) {
    const auto& files = pictures();
    // The staging file lies beside the target, so the rename stays within one file system and
    // replaces the target in one step.
    const std::string target = scratch().file("bench.plain"), staging = target + ".partial";
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const int out = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        for (const std::string& name : files) {
            // Reading the picture is timed too, since WriteSlideToFile is likewise given only a
            // file name.
            const auto data = kavlo::test::ReadFile(name);
            if (::write(out, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
                state.SkipWithError("write failed");
            bytes += static_cast<std::int64_t>(data.size());
        }
        ::fsync(out);
        ::close(out);
        ::rename(staging.c_str(), target.c_str());
        // The rename is an entry in the folder, so the folder is synced as well; syncing the file
        // alone would not make its new name durable.
        const int dir = ::open(scratch().path().c_str(), O_RDONLY | O_DIRECTORY);
        ::fsync(dir);
        ::close(dir);
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WritePlainFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExtractPicture(benchmark::State& state) {
    const std::string moduleName = scratch().file("extract.kavlo");
    const std::int32_t module = CreateDesignerModule();
    std::int32_t file = CreateDesignerModuleFile(moduleName.c_str());
    WriteDesignerModuleToFile(module, file);
    std::int32_t a, b, c;
    // The values b and c returned here are what ExtractSlideFromFile later needs to find this
    // picture, and a gives the bytes counted per extraction.
    WriteSlideToFile(file, pictures()[0].c_str(), &a, &b, &c);
    WriteDesignerModuleToFile(module, file);
    CloseDesignerModuleFile(file);
    file = OpenDesignerModuleFile(moduleName.c_str());
    if (file == 0)
        state.SkipWithError("the module did not complete");
    const std::string out = scratch().file("extracted.png");
    for (auto _ : state) {
        if (ExtractSlideFromFile(file, out.c_str(), b, c) != 1)
            state.SkipWithError("extraction failed");
        fs::remove(out); // as its users do, right after use
    }
    state.SetBytesProcessed(state.iterations() * a);
    CloseDesignerModuleFile(file);
    DestroyDesignerModule(module);
}
BENCHMARK(BM_ExtractPicture)->Unit(benchmark::kMicrosecond);

// The baseline for the extraction: the same first picture, with the removal inside the timed loop
// in both.
void BM_CopyPictureFile(benchmark::State& state) {
    const std::string out = scratch().file("copied.png");
    for (auto _ : state) {
        fs::copy_file(pictures()[0], out, fs::copy_options::overwrite_existing);
        fs::remove(out);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(pictures()[0])));
}
BENCHMARK(BM_CopyPictureFile)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
