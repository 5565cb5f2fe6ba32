// Opens and reads arbitrary bytes as a plan file.
#include "FuzzInput.h"
#include "kavlo/Kavlo_Server.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kavlo::fuzz::InputFile input(data, size, ".kvl");
    TDesigner* designer = CreateDesigner();
    const std::int32_t file = OpenDesignerFile(input.path());
    // The entries are asked for only after a successful read, while closing and destroying below
    // run for a refused input too.
    if (file != 0 && ReadDesignerFromFile(designer, file) == 1) {
        char a[1024], b[1024], c[1024];
        std::int32_t la, lb, lc, index;
        // Positions count from 1, and the loop goes one past the last: with three entries it asks
        // for 1 to 4, so a position without an entry is tried as well.
        for (std::size_t position = 1; position <= designer->Slides.size() + 1; ++position)
            GetDesignerParams(designer, static_cast<std::int32_t>(position), 15, a, b, c, &la, &lb, &lc, &index);
    }
    CloseDesignerFile(file);
    DestroyDesigner(designer);
    return 0;
}
