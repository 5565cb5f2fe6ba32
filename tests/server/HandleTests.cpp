/*
 * Tries handles that should be refused on the functions for plan files, modules and module files.
 * A table pairs each one-handle function with the kind of handle it wants, and the test runs the
 * whole table with zero, negative, unknown, closed and wrong-kind numbers, expecting 0 each time.
 * Since the table also holds the close and destroy functions, the live handles are used again
 * afterwards to show that none of them was closed by a call of another kind. Functions that take
 * two handles are checked separately after the loop.
 */
#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>

using namespace kavlo::test;

namespace {

// The three kinds share one number type, std::int32_t, so the compiler cannot catch a handle
// passed to the wrong function.
enum class Kind { PlanFile, Module, ModuleFile };

// One row of the table: run calls the function with the given handle and valid other arguments, so
// that a 0 can be put down to the handle.
struct Call {
    const char* name;
    Kind wants;
    std::function<std::int32_t(std::int32_t handle, const TempDir&)> run;
};


// The first two lambdas capture the designer pointer itself, so the designer must live as long as
// the returned rows are used.
std::vector<Call> calls(TDesigner* designer) {
    return {
        {"ReadDesignerFromFile", Kind::PlanFile, [=](auto h, auto&) { return ReadDesignerFromFile(designer, h); }},
        {"WriteDesignerToFile", Kind::PlanFile, [=](auto h, auto&) { return WriteDesignerToFile(designer, h); }},
        {"CloseDesignerFile", Kind::PlanFile, [](auto h, auto&) { return CloseDesignerFile(h); }},
        {"SetDesignerModuleParams", Kind::Module,
         [](auto h, auto&) { return SetDesignerModuleParams(h, 0, "x", 1, 1); }},
        {"SetSlideShowInfoParams", Kind::Module,
         [](auto h, auto&) { return SetSlideShowInfoParams(h, 1, 0, "x", 1, 1); }},
        {"SetSlideInfoParams", Kind::Module, [](auto h, auto&) { return SetSlideInfoParams(h, 1, 1, 1, 1, 1); }},
        {"SetSlideShowInfoIndices", Kind::Module, [](auto h, auto&) { return SetSlideShowInfoIndices(h, 1, 1, 1); }},
        {"FindSlideInfo", Kind::Module,
         [](auto h, auto&) {
             // With a live module this makes slide 1 exist, so the lookup would give 1; a 0 then
             // comes from the handle and not from a missing slide.
             SetSlideInfoParams(h, 1, 1, 1, 1, 1);
             return FindSlideInfo(h, 1) ? 1 : 0;
         }},
        {"DestroyDesignerModule", Kind::Module, [](auto h, auto&) { return DestroyDesignerModule(h); }},
        {"WriteSlideToFile", Kind::ModuleFile,
         [](auto h, auto& dir) {
             std::int32_t a, b, c;
             return WriteSlideToFile(h, dir.file("p.png").c_str(), &a, &b, &c);
         }},
        {"ExtractSlideFromFile", Kind::ModuleFile,
         [](auto h, auto& dir) { return ExtractSlideFromFile(h, dir.file("out.png").c_str(), 1, 0); }},
        {"CloseDesignerModuleFile", Kind::ModuleFile, [](auto h, auto&) { return CloseDesignerModuleFile(h); }},
    };
}

// Every handle-taking function refuses numbers that are not a live handle of its kind,
// and the live handles of other kinds survive the attempt.
TEST(HandleTest, RefusesUnknownClosedAndWrongKindHandles) {
    TempDir dir;
    // The picture is a real PNG, so WriteSlideToFile has no other reason to refuse than the
    // handle.
    WriteFile(dir.file("p.png"), MakePng(4, 4, 1));
    TDesigner* designer = CreateDesigner();

    // The live handles are all made before the first close, so none of them can have been given a
    // closed handle's number.
    const std::int32_t planFile = CreateDesignerFile(dir.file("a.kvl").c_str());
    const std::int32_t module = CreateDesignerModule();
    const std::int32_t moduleFile = CreateDesignerModuleFile(dir.file("a.kavlo").c_str());
    const std::int32_t closedPlan = CreateDesignerFile(dir.file("b.kvl").c_str());
    CloseDesignerFile(closedPlan);
    const std::int32_t closedModule = CreateDesignerModule();
    DestroyDesignerModule(closedModule);
    const std::int32_t closedModuleFile = CreateDesignerModuleFile(dir.file("b.kavlo").c_str());
    CloseDesignerModuleFile(closedModuleFile);
    // A failed create gives 0, which would turn the wrong-kind checks below into repeats of the
    // zero check.
    ASSERT_TRUE(planFile > 0 && module > 0 && moduleFile > 0);

    const std::map<Kind, std::int32_t> live = {
        {Kind::PlanFile, planFile}, {Kind::Module, module}, {Kind::ModuleFile, moduleFile}};
    for (const Call& call : calls(designer)) {
        std::vector<std::int32_t> bad = {0, -1, std::numeric_limits<std::int32_t>::min(), 999999,
                                         closedPlan, closedModule, closedModuleFile};
        // Adds the two live handles of the other kinds, so that each function is tried with nine
        // numbers.
        for (const auto& [kind, handle] : live)
            if (kind != call.wants)
                bad.push_back(handle);
        for (std::int32_t handle : bad)
            EXPECT_EQ(call.run(handle, dir), 0) << call.name << " with " << handle;
    }
    // The live handles still work.
    EXPECT_EQ(WriteDesignerToFile(designer, planFile), 1);
    EXPECT_EQ(WriteDesignerModuleToFile(module, moduleFile), 1);
    // The second write without a slide in between is what completes the module, so the close
    // further down can answer 1.
    EXPECT_EQ(WriteDesignerModuleToFile(module, moduleFile), 1);
    // Both handles are live but swapped, so each is of the wrong kind for its place.
    EXPECT_EQ(WriteDesignerModuleToFile(moduleFile, module), 0);
    EXPECT_EQ(ReadDesignerModuleFromFile(planFile, moduleFile), 0);
    EXPECT_EQ(WriteDesignerToFile(nullptr, planFile), 0);

    // Every call refuses its bad arguments too.
    EXPECT_EQ(SetSlideInfoParams(module, 0, 0, 1, 1, 1), 0);
    // Show 0 is refused because shows, like slides, count from 1.
    EXPECT_EQ(SetSlideShowInfoParams(module, 0, 0, "x", 1, 1), 0);
    EXPECT_EQ(SetSlideShowInfoIndices(module, 1, 0, 0), 0);
    EXPECT_EQ(SetDesignerModuleParams(module, 0, "x", -1, 1), 0);

    EXPECT_EQ(CloseDesignerFile(planFile), 1);
    // The handle ends with the first close; the same number is then refused like an unknown one.
    EXPECT_EQ(CloseDesignerFile(planFile), 0);
    EXPECT_EQ(CloseDesignerModuleFile(moduleFile), 1);
    EXPECT_EQ(DestroyDesignerModule(module), 1);
    DestroyDesigner(designer);
}

} // namespace
