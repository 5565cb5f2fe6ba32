#include "PPTUtils.h"

#include "FileSystem.h"
#include "UtilsUnit.h"

#include <algorithm>
#include <array>
#include <string_view>

using kavlo::automation::Variant;

namespace {

// In the order they are tried.
constexpr std::array<std::string_view, 9> kPresentationExtensions = {
    ".ppt", ".pps", ".pot", ".pptx", ".pptm", ".ppsx", ".ppsm", ".potx", ".potm"};

std::string asciiLower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

std::string searchKey(const std::string& fileName) {
    const std::string extension = asciiLower(ExtractFileExt(fileName));
    const bool known = std::find(kPresentationExtensions.begin(), kPresentationExtensions.end(), extension) !=
                       kPresentationExtensions.end();
    return known ? ExtractBaseName(fileName) : fileName;
}

// The office gives a document that was never saved its window title as full name, and
// that names no file; a saved one has the full path of its file.
bool isFileOf(const std::string& fullName, const std::string& fileName) {
    return !fullName.empty() && fullName.front() == '/' && kavlo::system::SameFile(fileName, fullName);
}

} // namespace

void FindOpenPresentation(Variant PowerPoint, std::string FileName, Variant& Presentation) {
    Presentation = Variant();
    const std::string key = searchKey(FileName);
    const std::int32_t count = PowerPoint.get("Presentations").get("Count").toInt();
    for (std::int32_t i = 1; i <= count; ++i) {
        const std::string fullName =
            PowerPoint.get("Presentations").call("Item", i).get("FullName").toString();
        // The base name is a quick test; only the very file counts, since the office may
        // hold decks of one name from several folders open at once.
        if (ExtractBaseName(fullName) == key && isFileOf(fullName, FileName)) {
            Presentation = PowerPoint.get("Presentations").call("Item", i);
            return;
        }
    }
}

void ExportSlideImage(const Variant& Slide, std::string& FileName) {
    FileName = GetTempSlideFileName();
    try {
        Variant file(FileName);
        Slide.call("Export", Variant::ByRef(file), "png");
    } catch (...) {
        // The file was made for this picture alone; the name goes with it, so that no
        // caller deletes it again once another picture may have taken it.
        kavlo::system::DeleteFile(FileName);
        FileName.clear();
        throw;
    }
}
