// The save window converting with the real office.
#include "FinalSaveUnit.h"

#include "OfficeEnvironment.h"
#include "TestFiles.h"
#include "kavlo/Kavlo_Server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace kavlo::automation;
using kavlo::test::OfficeEnvironment;
using ::testing::Contains;
using ::testing::Not;
namespace fs = std::filesystem;

namespace {

std::int32_t SlideCount(const Variant& ppt, const std::string& path) {
    Variant name = path;
    Variant presentation =
        ppt.get("Presentations").call("Open", Variant::ByRef(name), Named("WithWindow", false));
    const std::int32_t count = presentation.get("Slides").get("Count").toInt();
    presentation.call("Close");
    return count;
}

TEST(SaveFormWithOffice, ConvertsAPresentationUsedTwiceAndClosesIt) {
    kavlo::test::TempDir dir;
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    const std::string deck = dir.file("Talk.pptx"), module = dir.file("Talk.kavlo");
    fs::copy_file(OfficeEnvironment::deck("deck", "pptx"), deck);
    TDesigner* designer = CreateDesigner();
    for (std::int32_t position : {1, 2}) {
        ASSERT_EQ(SetDesignerParams(designer, position, deck.c_str(), module.c_str(), "", position), 1);
        designer->Slides[static_cast<std::size_t>(position - 1)].Modified = true;
    }
    const Variant ppt = GetActiveOleObject("PowerPoint.Application");

    {
        TSaveForm form;
        form.InitTasks(ppt, designer);
        ASSERT_EQ(form.TaskCount(), 2);
        EXPECT_EQ(form.TaskText(1).toStdString(), "Convert Talk.pptx to Kavlo Module");
        form.RunTasks();
        EXPECT_EQ(form.ProgressText().toStdString(), "100%");
    }
    DestroyDesigner(designer);

    EXPECT_THAT(OfficeEnvironment::OpenPresentations(ppt), Not(Contains(deck)));
    const std::int32_t slides = SlideCount(ppt, deck);
    ASSERT_GT(slides, 1);
    const std::int32_t file = OpenDesignerModuleFile(module.c_str());
    ASSERT_NE(file, 0);
    const std::int32_t handle = CreateDesignerModule();
    ASSERT_EQ(ReadDesignerModuleFromFile(handle, file), 1);
    for (std::int32_t slide = 1; slide <= slides; ++slide)
        EXPECT_NE(FindSlideInfo(handle, slide), nullptr) << "slide " << slide;
    EXPECT_EQ(FindSlideInfo(handle, slides + 1), nullptr);
    CloseDesignerModuleFile(file);
    DestroyDesignerModule(handle);
}

} // namespace
