// A private office for office tests: its own scratch folder, profile and pipe, so that
// tests never touch an office or profile of the user. Decks are converted by the office
// itself from the flat-ODF fixtures, before it is started to accept connections.
//
//     kavlo::test::PrivateOffice office("main");
//     office.installMacro();
//     auto decks = office.convert({"deck.fodp"}, "pptx");
//     office.start();
//     kavlo::office::RegisterPowerPointClass(office.options());
#pragma once

#include "PowerPoint.h"

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kavlo::test {

class PrivateOffice {
public:
    explicit PrivateOffice(const std::string& name);
    ~PrivateOffice();
    PrivateOffice(const PrivateOffice&) = delete;
    PrivateOffice& operator=(const PrivateOffice&) = delete;

    const std::string& scratchDir() const { return scratch_; } // ends without '/'
    const std::string& profileDir() const { return profile_; }
    const std::string& pipeName() const { return pipe_; }
    static std::string officeProgram();                  // KAVLO_OFFICE or soffice
    static std::string fixture(const std::string& name); // path of a committed fixture

    // Options for the class that reach this office (pipe, profile, soffice).
    office::OfficeOptions options() const;

    // tools/install-office-macro on the profile. Only while the office is stopped.
    void installMacro() const;
    // The office converts the fixtures (file names in the fixture folder) into `format`
    // ("pptx", "ppt", "odp") in the scratch folder; the new paths in order. Only while
    // the office is stopped, since it uses the profile.
    std::vector<std::string> convert(const std::vector<std::string>& fixtures,
                                     const std::string& format) const;

    // Starts the office accepting on the pipe, and waits for its socket. The documents
    // are opened as a user opens them (with a window, for editing); the office may still
    // be loading them when this returns.
    void start(const std::vector<std::string>& documents = {});
    // Ends the office (its whole process group), waits until it is gone, and removes the
    // socket it leaves behind, also that of an office the class started on this pipe.
    void stop();
    pid_t launcher() const { return launcher_; }

private:
    std::string scratch_;
    std::string profile_;
    std::string pipe_;
    pid_t launcher_ = 0;
};

// Ends the office of that launcher (its whole process group), reaps the launcher and waits
// until the office process itself is gone.
void EndOfficeGroup(pid_t launcher);

// Runs a program to its end; its exit status (or -1). Output goes to /dev/null.
int RunProgram(const std::vector<std::string>& args);

// The ids of `ancestor`'s descendants whose command name is `name` (from /proc).
std::vector<pid_t> DescendantsNamed(pid_t ancestor, const std::string& name);

} // namespace kavlo::test
