// The program's entry: the named object that marks a running planner, the application
// object, the main window and its message loop. The exit code is 0 in every case.
#include "Application.h"
#include "MainUnit.h"
#include "NamedMutex.h"
#include "ProcessShare.h"
#include "TerminationSignals.h"

#ifdef KAVLO_WITH_OFFICE
#include "PowerPoint.h"
#endif

#include <memory>
#include <string>
#include <vector>

namespace {

TMainForm::TProcessCheck OfficeProcessCheck() {
#ifdef KAVLO_WITH_OFFICE
    return [](const kavlo::automation::Variant& PowerPoint, pid_t Process) {
        const pid_t launcher = kavlo::office::LauncherProcessId(PowerPoint);
        return launcher != 0 && kavlo::office::DescendsFrom(Process, launcher);
    };
#else
    return {};
#endif
}

// Planners on one pipe share its office. Joined before the office is reached, so that a
// planner ending at the same time leaves it running.
std::unique_ptr<kavlo::system::ProcessShare> OfficeShare() {
#ifdef KAVLO_WITH_OFFICE
    return std::make_unique<kavlo::system::ProcessShare>("KavloOffice." +
                                                         kavlo::office::DefaultOfficeOptions().pipeName);
#else
    return {};
#endif
}

} // namespace

int main(int argc, char** argv) {
    PlannerMutex = std::make_unique<kavlo::system::NamedMutex>("KavloPlanner");
    {
        kavlo::widgets::Application application(argc, argv);
        kavlo::widgets::Application::SetTitle(QStringLiteral("Kavlo Planner"));
#ifdef KAVLO_WITH_OFFICE
        kavlo::office::RegisterPowerPointClass(kavlo::office::DefaultOfficeOptions());
#endif
        std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
        // Asked to end by a signal, the program still shuts down in order: every event
        // loop ends, also one that starts later (start-up's message box, the main loop),
        // a save stops at its next step, and the main window's destruction follows.
        kavlo::widgets::Application::EndOnRequest(kavlo::system::TerminationSignalDescriptor());
        auto mainForm =
            std::make_unique<TMainForm>(std::move(arguments), OfficeProcessCheck(), OfficeShare());
        if (!kavlo::widgets::Application::Terminated()) {
            if (kavlo::widgets::Application::ShowMainForm())
                mainForm->show();
            application.exec();
        }
    }
    PlannerMutex.reset();
    return 0;
}
