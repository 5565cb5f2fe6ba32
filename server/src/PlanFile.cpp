#include "Objects.h"

#include <limits>

namespace kavlo::server {
namespace {

const FileKind kPlanKind{
    0x4b564c31, // "KVL1"
    1,
    4096,
    "CREATE TABLE entry("
    " position INTEGER PRIMARY KEY,"
    " presentation_file TEXT NOT NULL,"
    " module_file TEXT NOT NULL,"
    " extra_text TEXT NOT NULL,"
    " slide_index INTEGER NOT NULL,"
    " modified INTEGER NOT NULL)",
};

} // namespace

std::unique_ptr<PlanFile> PlanFile::create(const std::string& path) {
    std::unique_ptr<PlanFile> file(new PlanFile);
    file->path_ = path;
    file->staged_ = std::make_unique<StagedFile>(path);
    // Nothing of a staged file survives a crash, so it needs no journal beside it; it is
    // made durable when it is published.
    file->db_ = Database::create(file->staged_->stagingPath(), kPlanKind, Database::Mode::Staging);
    return file;
}

std::unique_ptr<PlanFile> PlanFile::open(const std::string& path) {
    std::unique_ptr<PlanFile> file(new PlanFile);
    file->path_ = path;
    file->db_ = Database::open(path, kPlanKind, Database::Mode::Durable);
    return file;
}

Database& PlanFile::db() {
    if (!db_)
        db_ = staged_ ? Database::open(staged_->stagingPath(), kPlanKind, Database::Mode::Staging)
                      : Database::open(path_, kPlanKind, Database::Mode::Durable);
    return *db_;
}

void PlanFile::write(const TDesigner& designer) {
    Database& database = db();
    database.transaction([&] {
        database.exec("DELETE FROM entry");
        Statement insert(database.handle(), "INSERT INTO entry VALUES (?, ?, ?, ?, ?, ?)");
        std::int64_t position = 0;
        for (const TDesignerSlide& slide : designer.Slides) {
            insert.bind(1, ++position)
                .bind(2, slide.PresentationFile)
                .bind(3, slide.ModuleFile)
                .bind(4, slide.ExtraText)
                .bind(5, slide.SlideIndex)
                .bind(6, slide.Modified ? 1 : 0)
                .run();
            insert.reset();
        }
    });
    if (staged_) {
        // The first write of a new plan: only now does it replace what stood under its name.
        db_.reset();
        staged_->publish();
        staged_.reset();
    }
}

std::vector<TDesignerSlide> PlanFile::read() {
    Statement select(db().handle(), "SELECT position, presentation_file, module_file, extra_text, "
                                    "slide_index FROM entry ORDER BY position");
    std::vector<TDesignerSlide> slides;
    while (select.step()) {
        const auto position = select.integer(0);
        if (position < 1 || position > kMaxPosition)
            throw Failure("position out of range");
        slides.resize(static_cast<std::size_t>(position));
        TDesignerSlide& slide = slides.back();
        slide.PresentationFile = select.text(1);
        slide.ModuleFile = select.text(2);
        slide.ExtraText = select.text(3);
        slide.SlideIndex = select.int32(4);
        // The flag is written for older readers but never restored: a position changed in
        // an earlier run is converted again only when its module is missing or stale.
        slide.Modified = false;
    }
    return slides;
}

} // namespace kavlo::server
