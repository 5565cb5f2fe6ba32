// A writer killed with SIGKILL in the middle of a write: the plan keeps its last complete
// content, and no module stands under its name unless it was complete.
#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

extern char** environ;

using namespace kavlo::test;
namespace fs = std::filesystem;

namespace {

// Starts the writer, waits for its first word, lets it work `delay`, then kills it.
void runAndKill(const std::vector<std::string>& args, std::chrono::microseconds delay) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    // posix_spawn takes pointers to writable characters, so program and copies own the strings
    // that argv points into. Both must stay alive and unchanged until the spawn returns.
    std::string program = KAVLO_CRASH_CHILD;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (auto& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // With this end left open, the pipe would still have a writer in this process, and a child
    // that dies before its first word would leave read() waiting instead of returning 0.
    close(out[1]);
    char word[8] = {};
    // Six bytes are "ready" and its newline.
    ASSERT_GT(read(out[0], word, 6), 0) << "the writer did not start";
    std::this_thread::sleep_for(delay);
    // SIGKILL cannot be caught, so the writer gets no chance to tidy up. A writer that has already
    // finished stays a zombie until waitpid, so the pid still belongs to it.
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // The read end is kept until the child is gone; closed earlier, a late "done" would hit a pipe
    // without a reader and raise SIGPIPE in the writer.
    close(out[0]);
}

// Every entry of a plan written by the writer carries one generation number.
std::set<std::int32_t> generationsIn(const std::string& plan, std::size_t& entries) {
    TDesigner* designer = CreateDesigner();
    const std::int32_t file = OpenDesignerFile(plan.c_str());
    // EXPECT and not ASSERT here, because a failing ASSERT returns without a value and this
    // function has one to return.
    EXPECT_NE(file, 0) << "the plan no longer opens";
    EXPECT_EQ(ReadDesignerFromFile(designer, file), 1);
    CloseDesignerFile(file);
    // A whole plan gives a set of one number; entries left from generation 4 among those of
    // generation 5 would give two.
    std::set<std::int32_t> generations;
    for (const TDesignerSlide& slide : designer->Slides) {
        generations.insert(slide.SlideIndex);
        EXPECT_NE(slide.PresentationFile.find("generation-" + std::to_string(slide.SlideIndex)), std::string::npos);
    }
    entries = designer->Slides.size();
    DestroyDesigner(designer);
    return generations;
}

// The writer counts from 1, so finding generation 0 after a kill means that the earlier content
// still stands.
void writeGenerationZero(const std::string& plan, int entries) {
    TDesigner* designer = CreateDesigner();
    const std::string text = "/talks/generation-0";
    for (int position = 1; position <= entries; ++position)
        SetDesignerParams(designer, position, text.c_str(), text.c_str(), nullptr, 0);
    const std::int32_t file = CreateDesignerFile(plan.c_str());
    WriteDesignerToFile(designer, file);
    CloseDesignerFile(file);
    DestroyDesigner(designer);
}

// The steps run from a kill right after the first word to one 40 ms later, so that kills land at
// different points of the work.
const std::chrono::microseconds kDelays[] = {
    std::chrono::microseconds(0),    std::chrono::microseconds(300),  std::chrono::microseconds(1000),
    std::chrono::microseconds(2500), std::chrono::microseconds(6000), std::chrono::microseconds(15000),
    std::chrono::microseconds(40000)};

TEST(CrashTest, APlanRewrittenInPlaceKeepsAWholeVersion) {
    for (auto delay : kDelays) {
        TempDir dir;
        const std::string plan = dir.file("Show.kvl");
        // The old plan is as long as the rewritten ones, so the expected entry count holds
        // whichever version survives.
        writeGenerationZero(plan, kLargestPosition);
        runAndKill({"plan-rewrite", plan}, delay);
        std::size_t entries = 0;
        const auto generations = generationsIn(plan, entries);
        EXPECT_EQ(generations.size(), 1u) << "killed after " << delay.count() << " us";
        EXPECT_EQ(entries, static_cast<std::size_t>(kLargestPosition));
    }
}

TEST(CrashTest, APlanCreatedOverAnotherReplacesItWholeOrNotAtAll) {
    for (auto delay : kDelays) {
        TempDir dir;
        const std::string plan = dir.file("Show.kvl");
        writeGenerationZero(plan, 10);
        runAndKill({"plan-create", plan}, delay);
        std::size_t entries = 0;
        const auto generations = generationsIn(plan, entries);
        ASSERT_EQ(generations.size(), 1u) << "killed after " << delay.count() << " us";
        // Two outcomes pass: generation 0 with its 10 entries, or generation 1 with the full
        // count. The check above must be an ASSERT, since begin() of an empty set cannot be
        // dereferenced.
        EXPECT_EQ(entries, *generations.begin() == 0 ? 10u : static_cast<std::size_t>(kLargestPosition));
    }
}

TEST(CrashTest, AKilledConversionLeavesNoModuleUnderItsName) {
    for (auto delay : kDelays) {
        TempDir dir;
        const std::string picture = dir.file("slide.png");
        WriteFile(picture, MakePng(200, 200, 3));
        const std::string fresh = dir.file("Fresh.kavlo");
        runAndKill({"module-convert", fresh, picture}, delay);
        // The writer stores the module once, before its first slide, so no delay is long enough
        // for a complete module to appear here.
        EXPECT_FALSE(fs::exists(fresh)) << "killed after " << delay.count() << " us";

        // Over an existing module: the old one stands whole.
        const std::string existing = dir.file("Existing.kavlo");
        WriteModule(dir, existing, 2);
        const auto old = ReadFile(existing);
        runAndKill({"module-convert", existing, picture}, delay);
        EXPECT_EQ(ReadFile(existing), old);

        // The leftover is replaced by the next conversion of that name.
        WriteModule(dir, fresh, 1);
        EXPECT_TRUE(fs::exists(fresh));
        EXPECT_FALSE(fs::exists(fresh + ".partial"));
    }
}

} // namespace
