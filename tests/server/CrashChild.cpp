// Writes plans and modules until it is killed; the crash tests kill it mid-write.
#include "ServerTestSupport.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Long texts keep each write of the largest plan big enough to be killed half-way.
void fillPlan(TDesigner* designer, int entries, int generation) {
    // The generation goes into both texts and into the slide index, so a reader can hold one
    // against the other: generation 2 gives index 2 and texts that begin with
    // "/talks/generation-2", followed directly by 1000 x's.
    const std::string text = "/talks/generation-" + std::to_string(generation) + std::string(1000, 'x');
    for (int position = 1; position <= entries; ++position)
        SetDesignerParams(designer, position, text.c_str(), text.c_str(), nullptr, generation);
}

void ready(const char* word) {
    std::printf("%s\n", word);
    // Stdout is a pipe in the crash tests, and stdio buffers a pipe in blocks; without the flush
    // the waiting parent would not see the word in time.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    const std::string mode = argv[1];
    const char* file = argv[2];
    TDesigner* designer = CreateDesigner();
    if (mode == "plan-rewrite") {
        const std::int32_t plan = OpenDesignerFile(file);
        for (int generation = 1;; ++generation) {
            fillPlan(designer, kavlo::test::kLargestPosition, generation);
            if (WriteDesignerToFile(designer, plan) != 1)
                return 1;
            // The word follows the first finished write, so the kill falls into or between the
            // later rewrites through the same handle.
            if (generation == 1)
                ready("ready");
        }
    }
    if (mode == "plan-create") {
        fillPlan(designer, kavlo::test::kLargestPosition, 1);
        const std::int32_t plan = CreateDesignerFile(file);
        // Sent before the write, so that the kill can land inside this single write.
        ready("ready");
        WriteDesignerToFile(designer, plan);
        ready("done");
        return 0;
    }
    if (mode == "module-convert" && argc == 4) {
        const std::int32_t module = CreateDesignerModule();
        const std::int32_t moduleFile = CreateDesignerModuleFile(file);
        if (moduleFile == 0)
            return 1;
        WriteDesignerModuleToFile(module, moduleFile);
        // The module itself is not written again after its slides, so this conversion stays
        // unfinished however long the loop runs.
        for (int slide = 1;; ++slide) {
            std::int32_t a, b, c;
            if (WriteSlideToFile(moduleFile, argv[3], &a, &b, &c) != 1)
                return 1;
            SetSlideInfoParams(module, slide, slide, a, b, c);
            if (slide == 1)
                ready("ready");
        }
    }
    return 2;
}
