#include "ExportPPTToDMUnit.h"

#include "PPTUtils.h"
#include "ServerImport.h"
#include "UtilsUnit.h"

#include <unistd.h>

#include <stdexcept>
#include <utility>

using kavlo::automation::Variant;

namespace {

constexpr std::int32_t kUnbounded = 2147483647;
constexpr std::int32_t kAllSlidesShow = 1;

// One reference to the progress object for the length of the export.
class ProgressReference {
public:
    explicit ProgressReference(IProgressStatus* progress) : progress_(progress) {
        if (!progress_)
            throw std::invalid_argument("The module export needs a progress object.");
        progress_->AddRef();
    }
    ~ProgressReference() { progress_->Release(); }
    ProgressReference(const ProgressReference&) = delete;
    ProgressReference& operator=(const ProgressReference&) = delete;
    IProgressStatus* operator->() const { return progress_; }

private:
    IProgressStatus* progress_;
};

// The library's module and module file, and the slide picture of the moment. On the
// normal way out they are released in the export's own order; when a failure passes,
// here, so that no unfinished module or picture stays behind.
struct ExportResources {
    std::int32_t module = 0;
    std::int32_t moduleFile = 0;
    std::string picture;

    ~ExportResources() {
        if (!picture.empty())
            ::unlink(picture.c_str());
        if (moduleFile)
            CloseDesignerModuleFile(moduleFile);
        if (module)
            DestroyDesignerModule(module);
    }
};

// The export turns a refusal of the library into a failure that gives its reason, so that
// a module that could not be written whole is never taken for a converted one.
std::int32_t checked(std::int32_t result, const std::string& moduleFile) {
    if (result == 0)
        throw std::runtime_error(
            ServerFailureText("The designer module " + moduleFile + " could not be written"));
    return result;
}

std::int32_t slideCount(const Variant& presentation) { return presentation.get("Slides").get("Count").toInt(); }

void exportSlide(const Variant& presentation, std::int32_t i, const std::string& moduleFile, ExportResources& held,
                 ProgressReference& progress) {
    progress->ProcessMessages();
    const Variant slide = presentation.get("Slides").call("Item", i);
    ExportSlideImage(slide, held.picture);
    progress->ProcessMessages();
    std::int32_t info1 = 0, info2 = 0, info3 = 0;
    checked(WriteSlideToFile(held.moduleFile, held.picture.c_str(), &info1, &info2, &info3), moduleFile);
    ::unlink(held.picture.c_str());
    held.picture.clear();
    progress->ProcessMessages();
    const std::int32_t index = slide.get("SlideIndex").toInt();
    checked(SetSlideInfoParams(held.module, index, index, info1, info2, info3), moduleFile);
    checked(SetSlideShowInfoIndices(held.module, kAllSlidesShow, index, index), moduleFile);
    progress->SetStatus(i);
    progress->RefreshStatus();
}

} // namespace

void ExportPresToDesignerModule(Variant Presentation, std::string ModuleFile, IProgressStatus* Progress) {
    ProgressReference progress(Progress);
    ExportResources held;

    progress->SetParams(0, 0, slideCount(Presentation));
    held.module = checked(CreateDesignerModule(), ModuleFile);
    const std::string presentationPath =
        ExtractRelativePath(ModuleFile, Presentation.get("FullName").toString());
    const std::int32_t showCount = Presentation.get("SlideShowSettings").get("NamedSlideShows").get("Count").toInt() + 1;
    checked(SetDesignerModuleParams(held.module, kUnbounded, presentationPath.c_str(), slideCount(Presentation),
                                    showCount),
            ModuleFile);
    checked(SetSlideShowInfoParams(held.module, kAllSlidesShow, kUnbounded, "All slides", slideCount(Presentation), 1),
            ModuleFile);
    held.moduleFile = checked(CreateDesignerModuleFile(ModuleFile.c_str()), ModuleFile);
    checked(WriteDesignerModuleToFile(held.module, held.moduleFile), ModuleFile);

    const std::int32_t slides = slideCount(Presentation);
    for (std::int32_t i = 1; i <= slides; ++i)
        exportSlide(Presentation, i, ModuleFile, held, progress);

    checked(WriteDesignerModuleToFile(held.module, held.moduleFile), ModuleFile);
    checked(CloseDesignerModuleFile(std::exchange(held.moduleFile, 0)), ModuleFile);
    DestroyDesignerModule(std::exchange(held.module, 0));
}
