/*
 * Implements a progress window and two sets of plain functions that drive it: one works on a
 * window passed as an opaque pointer, the other on the window held in the global ProgressForm. The
 * second set forwards to the first or to the form's methods, after a null check where it would
 * dereference the pointer. Changes to the text, range or position end in a repaint, so they show
 * even while the caller is busy.
 */
#include "ProgressStatusUnit.h"

#include "Application.h"
#include "ProgressBar.h"
#include "ui_ProgressStatusUnit.h"


using kavlo::widgets::Repaint;

TProgressForm* ProgressForm = nullptr;

namespace {

std::string TextOf(const char* Text) {
    return Text ? std::string(Text) : std::string();
}

// Valid only for a pointer that began as a TProgressForm*. With two base classes, a pointer to the
// interface part may hold a different address, and this cast would not adjust it.
TProgressForm* FormOf(void* Form) {
    return static_cast<TProgressForm*>(Form);
}

} // namespace

TProgressForm::TProgressForm()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(std::make_unique<Ui::TProgressForm>()) {
    ui->setupUi(this);
    Bevel1 = ui->Bevel1;
    StatusLabel = ui->StatusLabel;
    ProgressBar = ui->ProgressBar;
    setFont(kavlo::widgets::FormFont());
    setBackgroundRole(QPalette::Button);
    kavlo::widgets::CenterOnScreen(this);
}

// Defaulted here because unique_ptr needs the complete Ui::TProgressForm, which the header only
// declares.
TProgressForm::~TProgressForm() = default;

void TProgressForm::SetParams(std::int32_t Position, std::int32_t Min, std::int32_t Max) {
    // The new minimum meets the old maximum: on a bar at 0..100, asking for 200..300 is refused
    // here, as 200 exceeds 100.
    ProgressBar->SetMin(Min);
    ProgressBar->SetMax(Max);
    ProgressBar->SetPosition(Position);
    Repaint(this);
}

void TProgressForm::SetStatus(std::int32_t Position) {
    ProgressBar->SetPosition(Position);
    Repaint(this);
}

void TProgressForm::ProcessMessages() {
    kavlo::widgets::Application::ProcessMessages();
}

void TProgressForm::RefreshStatus() {
    Repaint(this);
}

void TProgressForm::SetStatusText(const std::string& Text) {
    StatusLabel->setText(QString::fromStdString(Text));
    Repaint(this);
}

void* CreateProgressObject() {
    return static_cast<void*>(new TProgressForm());
}

void DestroyProgressObject(void* Form) {
    delete FormOf(Form);
}

void SetProgressObjectText(void* Form, const char* Text) {
    FormOf(Form)->SetStatusText(TextOf(Text));
}

void ShowProgressObject(void* Form) {
    FormOf(Form)->show();
}

void CreateProgressForm() {
    ProgressForm = FormOf(CreateProgressObject());
}

void DestroyProgressForm() {
    DestroyProgressObject(ProgressForm);
    // Cleared so that later calls find no window and a second destroy deletes null, which does
    // nothing.
    ProgressForm = nullptr;
}

void ShowProgressForm() {
    if (ProgressForm)
        ShowProgressObject(ProgressForm);
}

void SetProgressParams(std::int32_t Position, std::int32_t Min, std::int32_t Max, const char* Text) {
    if (!ProgressForm)
        return;
    ProgressForm->StatusLabel->setText(QString::fromStdString(TextOf(Text)));
    ProgressForm->SetParams(Position, Min, Max);
}

void SetProgressStatus(std::int32_t Position) {
    if (ProgressForm)
        ProgressForm->SetStatus(Position);
}

void SetProgressText(const char* Text) {
    if (ProgressForm)
        SetProgressObjectText(ProgressForm, Text);
}
