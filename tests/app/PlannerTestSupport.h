// What the planner's window tests share: a fixture that gives each test a private runtime
// folder, a short splash and a fresh application state with empty answer queues; a plan
// with a picture; and a user's choice in the slide selection dialog.
#pragma once

#include "Application.h"
#include "Dialogs.h"
#include "MainUnit.h"
#include "SelectPPTUnit.h"
#include "ServerImport.h"
#include "SplashUnit.h"
#include "TerminationSignals.h"
#include "TestFiles.h"
#include "ThumbnailFrameUnit.h"
#include "UtilsUnit.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace kavlo::test {

class PlannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        TSplashForm::SetShowTime(50);
        setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
        widgets::Application::ResetTermination();
        widgets::MessageBox::clearAnswers();
        widgets::MessageBox::clearShown();
        widgets::FileDialog::clearAnswers();
        widgets::FileDialog::clearShown();
    }
    void TearDown() override {
        TSplashForm::SetShowTime(5000);
        widgets::Application::ResetTermination();
    }

    TempDir dir;
};

// Writes the plan file Plan, whose one entry, at Position, is slide 1 of the module Module,
// a module that holds Picture for that slide.
inline void WritePicturePlan(const std::string& Plan, int Position, const std::string& Module,
                             const QImage& Picture) {
    const std::string png = Module + ".png";
    ASSERT_TRUE(Picture.save(QString::fromStdString(png), "PNG"));
    const std::int32_t module = CreateDesignerModule();
    SetDesignerModuleParams(module, 2147483647, "Deck.pptx", 1, 1);
    SetSlideShowInfoParams(module, 1, 2147483647, "All slides", 1, 1);
    const std::int32_t moduleFile = CreateDesignerModuleFile(Module.c_str());
    ASSERT_NE(moduleFile, 0);
    WriteDesignerModuleToFile(module, moduleFile);
    std::int32_t a = 0, b = 0, c = 0;
    ASSERT_EQ(WriteSlideToFile(moduleFile, png.c_str(), &a, &b, &c), 1);
    SetSlideInfoParams(module, 1, 1, a, b, c);
    WriteDesignerModuleToFile(module, moduleFile);
    CloseDesignerModuleFile(moduleFile);
    DestroyDesignerModule(module);

    TDesigner* designer = CreateDesigner();
    SetDesignerParams(designer, Position, "Deck.pptx", Module.c_str(), nullptr, 1);
    const std::int32_t planFile = CreateDesignerFile(Plan.c_str());
    ASSERT_NE(planFile, 0);
    ASSERT_NE(WriteDesignerToFile(designer, planFile), 0);
    CloseDesignerFile(planFile);
    DestroyDesigner(designer);
}

// The texts of the slide selection dialog's list, in order.
inline std::vector<std::string> Items(const TSelectPPTForm& form) {
    std::vector<std::string> items;
    for (int row = 0; row < form.SlideListListBox->count(); ++row)
        items.push_back(form.SlideListListBox->item(row)->text().toStdString());
    return items;
}

// What the user does in the slide selection dialog once it is shown.
struct DialogChoice {
    std::string file; // chosen with the open-folder button; empty: keep the position's
    int slide = 0;    // the list item clicked (from 1); 0: none
    bool ok = true;
};

// What the dialog showed before the choice was made.
struct DialogSeen {
    bool shown = false;
    std::string file;
    int row = -1;
    bool okEnabled = false;
};

// Clicks the frame; in the slide selection dialog that opens, makes the choice.
inline DialogSeen ClickFrame(TThumbnailFrame& frame, const DialogChoice& choice) {
    DialogSeen seen;
    // The dialog lists before it is shown, handling events meanwhile: act once it is the
    // modal window.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TSelectPPTForm*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll.stop();
        seen = {true, dialog->PPTFileNameLabeledEdit->text().toStdString(),
                dialog->SlideListListBox->currentRow(), dialog->OKButton->isEnabled()};
        if (!choice.file.empty()) {
            widgets::FileDialog::setNextFileName(QString::fromStdString(choice.file));
            QTest::mouseClick(dialog->OpenPPTFileNameSpeedButton, Qt::LeftButton);
        }
        QListWidget* list = dialog->SlideListListBox;
        if (choice.slide > 0 && choice.slide <= list->count())
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(list->item(choice.slide - 1)).center());
        QTest::mouseClick(choice.ok ? dialog->OKButton : dialog->CancelButton, Qt::LeftButton);
    });
    poll.start();
    QTest::mouseClick(frame.ThumbnailImage, Qt::LeftButton);
    return seen;
}

// The program's answer to a signal, as its entry sets it up; once per test program.
inline void WatchEndRequests() {
    static const bool watching = [] {
        widgets::Application::EndOnRequest(system::TerminationSignalDescriptor());
        return true;
    }();
    EXPECT_TRUE(watching);
}

// Runs the application's main loop with `first` as its first event, as the program runs
// its handlers; the loop's exit code, or 1 when it has not ended within limitMs.
inline int ExecWith(const std::function<void()>& first, int limitMs) {
    QTimer stuck;
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    stuck.start(limitMs);
    QTimer::singleShot(0, &stuck, first);
    return QCoreApplication::exec();
}

// A plan for the next save to convert: marked changed (a filled frame at position 4
// emptied), its positions 1, 2, ... holding the decks, each entry modified and its module
// beside its deck.
inline void PlanToConvert(TMainForm& form, const std::vector<std::string>& decks) {
    const QImage picture(40, 30, QImage::Format_RGB32);
    (*form.Frames())[3]->SetThumbnail(&picture);
    QTest::mouseClick((*form.Frames())[3]->ThumbnailImage, Qt::LeftButton);
    ASSERT_TRUE(form.Modified());
    for (std::size_t i = 0; i < decks.size(); ++i) {
        const auto position = static_cast<std::int32_t>(i + 1);
        ASSERT_EQ(SetDesignerParams(form.PlanDesigner(), position, decks[i].c_str(),
                                    GetDMFileName(decks[i]).c_str(), "", 1),
                  1);
        form.PlanDesigner()->Slides[i].Modified = true;
    }
}

} // namespace kavlo::test
