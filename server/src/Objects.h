// What the library keeps behind its handles: designers, plan files, modules and
// module files, and the tables that tell a live handle from any other number.
#pragma once

#include "kavlo/DesignerTypes.h"
#include "Sqlite.h"
#include "StagedFile.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace kavlo::server {

// Far more positions than any grid holds (the largest has 15), yet so few that a crafted
// file or call makes the library build and write back only a few hundred KB.
constexpr std::int32_t kMaxPosition = 4096;
constexpr std::size_t kTextBuffer = 1024;
constexpr std::size_t kMaxPicture = 256u << 20;

class Designers {
public:
    TDesigner* create();
    void destroy(TDesigner* designer);
    TDesigner& get(TDesigner* designer) const; // refuses null and unknown pointers

private:
    std::set<TDesigner*> live_;
    std::int32_t serial_ = 0;
};

class PlanFile {
public:
    static std::unique_ptr<PlanFile> create(const std::string& path);
    static std::unique_ptr<PlanFile> open(const std::string& path);

    void write(const TDesigner& designer);
    std::vector<TDesignerSlide> read();

private:
    PlanFile() = default;
    Database& db();

    std::string path_;
    std::unique_ptr<StagedFile> staged_; // until the first write completes
    std::unique_ptr<Database> db_;
};

struct SlideShow {
    std::int32_t reserved = 0;
    std::string name;
    std::int32_t slideCount = 0;
    std::int32_t flags = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> slides;
};

struct Module {
    std::int32_t reserved = 0;
    std::string presentationPath;
    std::int32_t slideCount = 0;
    std::int32_t slideShowCount = 0;
    std::map<std::int32_t, TSlideInfo> slides; // nodes stay put: FindSlideInfo hands out pointers
    std::map<std::int32_t, SlideShow> shows;
};

struct PictureInfo {
    std::int32_t size;
    std::int32_t number;
    std::int32_t check;
};

class ModuleFile {
public:
    static std::unique_ptr<ModuleFile> create(const std::string& path);
    static std::unique_ptr<ModuleFile> open(const std::string& path);

    void write(const Module& module);
    Module read();
    PictureInfo addPicture(const std::string& pngFile);
    void extractPicture(const std::string& pngFile, std::int32_t number, std::int32_t check);
    // A new file is complete once the module was written again after its pictures: at
    // least twice, and last after the last picture. A conversion that stopped after its
    // first write is thus never taken for a whole one.
    bool close();

private:
    ModuleFile() = default;

    std::unique_ptr<StagedFile> staged_;
    std::unique_ptr<Database> db_;
    int moduleWrites_ = 0;
    bool pictureSinceWrite_ = false;
    std::vector<unsigned char> buffer_; // kept: pictures are read one after another
};

// Handles: positive numbers, never reused, each of one kind.
class Handles {
public:
    using Object = std::variant<std::unique_ptr<PlanFile>, std::unique_ptr<Module>, std::unique_ptr<ModuleFile>>;

    std::int32_t add(Object object);
    template <typename T> T& get(std::int32_t handle) const {
        auto it = objects_.find(handle);
        if (it == objects_.end() || !std::holds_alternative<std::unique_ptr<T>>(it->second))
            throw Failure("unknown handle");
        return *std::get<std::unique_ptr<T>>(it->second);
    }
    template <typename T> std::unique_ptr<T> take(std::int32_t handle) {
        get<T>(handle);
        auto node = objects_.extract(handle);
        return std::move(std::get<std::unique_ptr<T>>(node.mapped()));
    }

private:
    std::map<std::int32_t, Object> objects_;
    std::int32_t next_ = 1;
};

struct Library {
    Designers designers;
    Handles handles;
};

Library& TheLibrary();

} // namespace kavlo::server
