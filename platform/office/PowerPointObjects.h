// The application object of "PowerPoint.Application" over one office connection. The
// other objects of the model (presentations, slides, shapes, ...) live in the .cpp.
#pragma once

#include "Automation.h"
#include "OfficeConnection.h"

#include <map>
#include <string>
#include <sys/types.h>

namespace kavlo::office {

class Application : public automation::Dispatch {
public:
    Application(ConnectionPtr connection, pid_t launcher);
    ~Application() override;

    automation::Variant invoke(std::string_view member, automation::CallFlags flags,
                               std::span<automation::Variant> positional,
                               std::span<const automation::NamedArgument> named) override;

    pid_t launcher() const { return launcher_; }

private:
    automation::Variant run(std::span<automation::Variant> positional);
    std::string scriptUri(const std::string& macro);

    ConnectionPtr connection_;
    pid_t launcher_;
    std::map<std::string, std::string> scriptUris_;
};

} // namespace kavlo::office
