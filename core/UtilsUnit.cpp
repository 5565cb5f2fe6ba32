#include "UtilsUnit.h"

#include "TempFolder.h"

#include <QFile>
#include <QImage>

#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

constexpr std::string_view kModuleExtension = ".kavlo";

std::string_view folderPart(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

std::string_view namePart(std::string_view path) { return path.substr(folderPart(path).size()); }

std::string_view extensionOf(std::string_view path) {
    const std::string_view name = namePart(path);
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

// The folders of a folder part after its root: "/a/b/" gives a, b. Empty names from a
// doubled '/' are no folders.
std::vector<std::string_view> foldersOf(std::string_view folder) {
    std::vector<std::string_view> folders;
    std::size_t start = 0;
    while (start < folder.size()) {
        const auto slash = folder.find('/', start);
        if (slash == std::string_view::npos)
            break;
        if (slash > start)
            folders.push_back(folder.substr(start, slash - start));
        start = slash + 1;
    }
    return folders;
}

bool isAbsolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

} // namespace

std::string ExtractFilePath(std::string_view FileName) { return std::string(folderPart(FileName)); }

std::string ExtractFileName(std::string_view FileName) { return std::string(namePart(FileName)); }

std::string ExtractFileExt(std::string_view FileName) { return std::string(extensionOf(FileName)); }

std::string ExtractBaseName(std::string_view FileName) {
    const std::string_view name = namePart(FileName);
    return std::string(name.substr(0, name.size() - extensionOf(FileName).size()));
}

std::string GetDMFileName(std::string_view FileName) {
    return ExtractFilePath(FileName) + ExtractBaseName(FileName) + std::string(kModuleExtension);
}

std::string ExtractRelativePath(std::string_view BaseName, std::string_view DestName) {
    // The root '/' plays the part of a drive: paths on different "drives" stay as they are.
    if (isAbsolute(BaseName) != isAbsolute(DestName))
        return std::string(DestName);
    const auto base = foldersOf(folderPart(BaseName));
    const auto dest = foldersOf(folderPart(DestName));
    std::size_t common = 0;
    while (common < base.size() && common < dest.size() && base[common] == dest[common])
        ++common;
    std::string result;
    for (std::size_t i = common; i < base.size(); ++i)
        result += "../";
    for (std::size_t i = common; i < dest.size(); ++i)
        result.append(dest[i]).append("/");
    return result.append(namePart(DestName));
}

std::string GetTempDirectory() { return kavlo::system::PrivateTempFolder(); }

std::string GetTempSlideFileName() {
    static std::mt19937 generator{std::random_device{}()};
    constexpr int kNames = 1024;
    const std::string folder = GetTempDirectory();
    // A name is taken only by making its file, so nothing planted under it and no picture
    // of another user of the folder is ever written over. While names are in use, the
    // generator's next numbers pick among the names not tried yet; the first pick is the
    // generator's number itself.
    std::vector<int> untried(kNames);
    std::iota(untried.begin(), untried.end(), 0);
    while (!untried.empty()) {
        std::uniform_int_distribution<std::size_t> pick(0, untried.size() - 1);
        const std::size_t at = pick(generator);
        const std::string name = "kavlo" + std::to_string(untried[at]) + ".png";
        if (kavlo::system::CreatePrivateFile(folder, name))
            return folder + name;
        untried[at] = untried.back();
        untried.pop_back();
    }
    throw std::runtime_error("No slide picture can be made in the temporary folder " + folder + ": all " +
                             std::to_string(kNames) + " picture names in it are in use.");
}

std::unique_ptr<QImage> LoadPNGFromResource(int Name, int Type) {
    // Decoded once per process: every frame asks for the same fourteen pictures, and a
    // copy of a decoded picture costs nothing until one of them is changed.
    static std::map<std::pair<int, int>, QImage> decoded;
    if (auto known = decoded.find({Type, Name}); known != decoded.end())
        return std::make_unique<QImage>(known->second);
    const QString path = QStringLiteral(":/%1/%2").arg(Type).arg(Name);
    QFile resource(path);
    if (!resource.open(QIODevice::ReadOnly) || resource.size() == 0)
        return nullptr;
    auto picture = std::make_unique<QImage>();
    if (!picture->loadFromData(resource.readAll(), "PNG"))
        throw std::runtime_error("The picture " + path.toStdString() + " is no readable PNG.");
    decoded.emplace(std::make_pair(Type, Name), *picture);
    return picture;
}

std::int32_t ConvertPPTToDMFileName(const char* FileName, char* Destination) {
    // Read whole before writing: the two may be one buffer.
    const std::string moduleFile = GetDMFileName(FileName ? std::string_view(FileName) : std::string_view());
    if (Destination)
        std::memcpy(Destination, moduleFile.c_str(), moduleFile.size() + 1);
    return static_cast<std::int32_t>(moduleFile.size());
}
