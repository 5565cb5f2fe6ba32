// Records shared by the planner and the designer server library. The library allocates
// and frees them; the planner reads and writes entries of a designer in place between
// calls. Both are built by the same toolchain, so std::string and std::vector cross.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One grid position of a plan.
struct TDesignerSlide {
    std::string PresentationFile; // empty when the position holds no slide
    std::string ModuleFile;       // set and emptied together with PresentationFile
    std::string ExtraText;        // kept and stored; the planner never uses it
    std::int32_t SlideIndex = 0;  // from 1; 0 in an emptied entry
    bool Modified = false;
};

// A plan. Entry i belongs to grid position i + 1.
struct TDesigner {
    std::int32_t Signature = 0; // the library's own
    std::int32_t Serial = 0;    // the library's own
    std::vector<TDesignerSlide> Slides;
};

// One slide of a designer module. Info2 and Info3 identify the slide's picture in the
// module file and are handed unchanged to ExtractSlideFromFile.
struct TSlideInfo {
    std::int32_t Info1 = 0; // the picture's size in bytes
    std::int32_t Info2 = 0; // the picture's number in the module file
    std::int32_t Info3 = 0; // the picture's check value
    std::int32_t SlideIndex = 0;
    std::int32_t SlideIndex2 = 0;
};
