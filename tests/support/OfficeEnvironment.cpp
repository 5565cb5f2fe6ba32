/*
 * Sets up one office shared by the whole test program and hands out the paths of its decks. SetUp
 * fills the file-scope office and path map; the static accessors read them, so they are usable
 * only after it has run. Conversion has to finish before the office starts, because both work on
 * the same profile.
 */
#include "OfficeEnvironment.h"

#include <filesystem>
#include <memory>

namespace kavlo::test {
namespace {

std::unique_ptr<PrivateOffice> theOffice;
std::map<std::string, std::string> decks;

} // namespace

void OfficeEnvironment::SetUp() {
    theOffice = std::make_unique<PrivateOffice>("main");
    theOffice->installMacro();
    const std::vector<std::string> fixtures = {"deck", "plain", "lines"};
    // Each format is one office run over all fixtures. The results come back in source order, so
    // for "pptx" files[0] is stored under "deck.pptx".
    for (const char* format : {"pptx", "ppt", "odp"}) {
        std::vector<std::string> sources;
        for (const std::string& fixture : fixtures)
            sources.push_back(fixture + ".fodp");
        const auto files = theOffice->convert(sources, format);
        for (std::size_t i = 0; i < fixtures.size(); ++i)
            decks[fixtures[i] + "." + format] = files[i];
    }
    // Documents that the user has open in this office: a presentation, and a text
    // document before it.
    decks["users-deck.odp"] = theOffice->scratchDir() + "/users-deck.odp";
    decks["users-letter.fodt"] = theOffice->scratchDir() + "/users-letter.fodt";
    std::filesystem::copy_file(decks.at("deck.odp"), decks.at("users-deck.odp"));
    std::filesystem::copy_file(PrivateOffice::fixture("letter.fodt"), decks.at("users-letter.fodt"));
    theOffice->start({decks.at("users-letter.fodt"), decks.at("users-deck.odp")});
    office::RegisterPowerPointClass(theOffice->options());
}

void OfficeEnvironment::TearDown() {
    // The destructor stops the office and deletes its scratch folder, so the paths still in the
    // map then lead nowhere.
    theOffice.reset();
}

PrivateOffice& OfficeEnvironment::office() {
    return *theOffice;
}

std::string OfficeEnvironment::deck(const std::string& name, const std::string& format) {
    // A pair that SetUp did not store throws std::out_of_range; "users-deck" with "odp" gives the
    // opened copy.
    return decks.at(name + "." + format);
}

std::vector<std::string> OfficeEnvironment::OpenPresentations(const automation::Variant& powerPoint) {
    std::vector<std::string> names;
    const std::int32_t count = powerPoint.get("Presentations").get("Count").toInt();
    for (std::int32_t i = 1; i <= count; ++i)
        names.push_back(powerPoint.get("Presentations").call("Item", i).get("FullName").toString());
    return names;
}

} // namespace kavlo::test
