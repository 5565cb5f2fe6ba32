/*
 * Keeps a module and its pictures together in one SQLite database. A new file is built under a
 * staging path and takes its final name in close(), provided the calls came in the right order:
 * write the module, add the pictures, write the module again. Two members record that order, a
 * count of writes and a flag for pictures added since the last one. An existing file is changed in
 * place and has no such condition. Pictures are stored by number, and that number with the check
 * value is needed to extract them.
 */
#include "Objects.h"
#include "Png.h"

#include <limits>

namespace kavlo::server {
namespace {

// Database::verify compares this schema with the text recorded in a file, so even a reworded
// column makes existing files fail to open. The CHECK holds the module table to one row. `number`
// is the picture table's rowid, on which both the insert and the blob access rely.
const FileKind kModuleKind{
    0x4b564d31, // "KVM1"
    1,
    16384, // larger pages suit pictures of a few hundred KB
    "CREATE TABLE module("
    " id INTEGER PRIMARY KEY CHECK (id = 1),"
    " reserved INTEGER NOT NULL,"
    " presentation_path TEXT NOT NULL,"
    " slide_count INTEGER NOT NULL,"
    " slide_show_count INTEGER NOT NULL);"
    "CREATE TABLE slide("
    " slide_index INTEGER PRIMARY KEY,"
    " slide_index2 INTEGER NOT NULL,"
    " info1 INTEGER NOT NULL,"
    " info2 INTEGER NOT NULL,"
    " info3 INTEGER NOT NULL);"
    "CREATE TABLE slide_show("
    " show INTEGER PRIMARY KEY,"
    " reserved INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " slide_count INTEGER NOT NULL,"
    " flags INTEGER NOT NULL);"
    "CREATE TABLE slide_show_entry("
    " show INTEGER NOT NULL,"
    " position INTEGER NOT NULL,"
    " slide_index INTEGER NOT NULL,"
    " slide_index2 INTEGER NOT NULL,"
    " PRIMARY KEY (show, position));"
    "CREATE TABLE picture("
    " number INTEGER PRIMARY KEY,"
    " check_value INTEGER NOT NULL,"
    " data BLOB NOT NULL)",
};

// Takes 64 bits because SQLite integers are that wide: a stored 2147483648 is refused here instead
// of turning negative in the cast.
std::int32_t checkedIndex(std::int64_t value) {
    if (value < 1 || value > std::numeric_limits<std::int32_t>::max())
        throw Failure("index out of range");
    return static_cast<std::int32_t>(value);
}

// Expects the module tables to be empty, since the fixed id 1 would otherwise collide; write()
// clears them in the same transaction.
void writeModule(sqlite3* db, const Module& module) {
    Statement(db, "INSERT INTO module VALUES (1, ?, ?, ?, ?)")
        .bind(1, module.reserved)
        .bind(2, module.presentationPath)
        .bind(3, module.slideCount)
        .bind(4, module.slideShowCount)
        .run();
    Statement slide(db, "INSERT INTO slide VALUES (?, ?, ?, ?, ?)");
    for (const auto& [index, info] : module.slides) {
        slide.bind(1, index).bind(2, info.SlideIndex2).bind(3, info.Info1).bind(4, info.Info2).bind(5, info.Info3);
        slide.run();
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        slide.reset();
    }
    Statement show(db, "INSERT INTO slide_show VALUES (?, ?, ?, ?, ?)");
    Statement entry(db, "INSERT INTO slide_show_entry VALUES (?, ?, ?, ?)");
    for (const auto& [number, s] : module.shows) {
        show.bind(1, number).bind(2, s.reserved).bind(3, s.name).bind(4, s.slideCount).bind(5, s.flags).run();
        show.reset();
        // Numbered from 1 within its show. Slides 5, 2, 5 become positions 1, 2, 3, so both the
        // order and the repetition survive.
        std::int64_t position = 0;
        for (const auto& [index, index2] : s.slides) {
            entry.bind(1, number).bind(2, ++position).bind(3, index).bind(4, index2).run();
            entry.reset();
        }
    }
}

} // namespace

std::unique_ptr<ModuleFile> ModuleFile::create(const std::string& path) {
    // The constructor is private, which rules out make_unique.
    std::unique_ptr<ModuleFile> file(new ModuleFile);
    // Only a designer module is ever replaced by one: a name that leads to any other file
    // of the user's leaves that file as it is.
    file->staged_ =
        std::make_unique<StagedFile>(path, Replaceable{kModuleKind.applicationId, "designer module"});
    // Nothing of a staged file survives a crash, so it needs no sync until it is published.
    file->db_ = Database::create(file->staged_->stagingPath(), kModuleKind, Database::Mode::Staging);
    return file;
}

// Without a staged file, changes go straight to the named file and close() has nothing to publish.
std::unique_ptr<ModuleFile> ModuleFile::open(const std::string& path) {
    std::unique_ptr<ModuleFile> file(new ModuleFile);
    file->db_ = Database::open(path, kModuleKind, Database::Mode::Durable);
    return file;
}

// Replaces the module's rows as a whole but leaves the pictures alone.
void ModuleFile::write(const Module& module) {
    db_->transaction([&] {
        db_->exec("DELETE FROM slide_show_entry; DELETE FROM slide_show; DELETE FROM slide; DELETE FROM module");
        writeModule(db_->handle(), module);
    });
    // Reached only when the transaction went through, so a failed write does not count towards a
    // complete file.
    ++moduleWrites_;
    pictureSinceWrite_ = false;
}

Module ModuleFile::read() {
    sqlite3* db = db_->handle();
    Module module;
    Statement meta(db, "SELECT reserved, presentation_path, slide_count, slide_show_count FROM module");
    // A file whose module was not written yet has no row here, and the defaults stay.
    if (meta.step()) {
        module.reserved = meta.int32(0);
        module.presentationPath = meta.text(1);
        module.slideCount = meta.int32(2);
        module.slideShowCount = meta.int32(3);
    }
    Statement slide(db, "SELECT slide_index, slide_index2, info1, info2, info3 FROM slide");
    while (slide.step()) {
        TSlideInfo info;
        info.SlideIndex = checkedIndex(slide.integer(0));
        info.SlideIndex2 = slide.int32(1);
        info.Info1 = slide.int32(2);
        info.Info2 = slide.int32(3);
        info.Info3 = slide.int32(4);
        module.slides[info.SlideIndex] = info;
    }
    Statement show(db, "SELECT show, reserved, name, slide_count, flags FROM slide_show");
    while (show.step()) {
        SlideShow& s = module.shows[checkedIndex(show.integer(0))];
        s.reserved = show.int32(1);
        s.name = show.text(2);
        s.slideCount = show.int32(3);
        s.flags = show.int32(4);
    }
    // The order matters, because the slides are appended as they arrive. The shows must have been
    // read before, as an entry for a missing show is refused.
    Statement entry(db, "SELECT show, slide_index, slide_index2 FROM slide_show_entry ORDER BY show, position");
    while (entry.step()) {
        auto it = module.shows.find(checkedIndex(entry.integer(0)));
        if (it == module.shows.end())
            throw Failure("slide of an unknown show");
        it->second.slides.emplace_back(checkedIndex(entry.integer(1)), entry.int32(2));
    }
    return module;
}

PictureInfo ModuleFile::addPicture(const std::string& pngFile) {
    // The size limit also keeps the byte count within 32 bits for the result.
    const auto bytes = ReadWholeFile(pngFile, kMaxPicture);
    if (!IsPng(bytes))
        throw Failure(pngFile + " is not a PNG picture");
    const std::int32_t check = PictureCheck(bytes.data(), bytes.size());
    std::int64_t number = 0;
    db_->transaction([&] {
        Statement(db_->handle(), "INSERT INTO picture (check_value, data) VALUES (?, ?)")
            .bind(1, check)
            .bindBlob(2, bytes.data(), bytes.size())
            .run();
        // Taken right after the insert, before another one on this connection can change it.
        number = sqlite3_last_insert_rowid(db_->handle());
        if (number > std::numeric_limits<std::int32_t>::max())
            throw Failure("too many pictures");
    });
    // From here on, a new file needs another write() before close() will publish it.
    pictureSinceWrite_ = true;
    return {static_cast<std::int32_t>(bytes.size()), static_cast<std::int32_t>(number), check};
}

void ModuleFile::extractPicture(const std::string& pngFile, std::int32_t number, std::int32_t check) {
    // The blob interface reads the picture straight into our buffer, without a statement.
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(db_->handle(), "main", "picture", "data", number, 0, &blob) != SQLITE_OK) {
        // Closing a null blob does nothing, so this holds for every way the opening can fail.
        sqlite3_blob_close(blob);
        throw Failure("no such picture");
    }
    const int size = sqlite3_blob_bytes(blob);
    buffer_.resize(static_cast<std::size_t>(size));
    const int rc = sqlite3_blob_read(blob, buffer_.data(), size, 0);
    sqlite3_blob_close(blob);
    if (rc != SQLITE_OK)
        throw Failure("the picture cannot be read");
    // The check value that the module recorded must be the one of these very bytes.
    if (PictureCheck(buffer_.data(), buffer_.size()) != check)
        throw Failure("the picture is damaged");
    // Reached only with a matching check value; a missing or damaged picture leaves whatever
    // stands under `pngFile` untouched.
    WriteWholeFile(pngFile, buffer_.data(), buffer_.size());
}

bool ModuleFile::close() {
    // The database is closed first, so that the staged file is finished before it is published.
    db_.reset();
    if (!staged_)
        return true;
    // Write, picture, write passes. A single write fails on the count, and write, write, picture
    // fails on the flag.
    if (moduleWrites_ < 2 || pictureSinceWrite_)
        return false; // the staged file goes with it
    staged_->publish();
    return true;
}

} // namespace kavlo::server
