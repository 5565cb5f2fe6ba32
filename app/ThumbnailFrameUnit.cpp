/*
 * Draws a thumbnail inside a frame picture chosen from three things: the look, whether a thumbnail
 * is held, and the frame size. The look and the filled state give a state number, and that number
 * with the size picks one of the pictures loaded at construction. Changes of look, size or
 * thumbnail end in UpdateFrameImage, which returns the frame to its resting state. A mouse press
 * shows the pressed state until the release, and neither changes the thumbnail or the look.
 */
#include "ThumbnailFrameUnit.h"

#include "FileSystem.h"
#include "PictureFile.h"
#include "UtilsUnit.h"
#include "ui_ThumbnailFrameUnit.h"

#include <stdexcept>

using kavlo::widgets::ImageControl;

namespace {

// The states: 0 select filled, 1 select filled pressed, 2 select empty, 3 remove,
// 4 remove pressed, 5 add, 6 add pressed. Picture ids by [state][size - 1].
constexpr int kPictureIds[7][2] = {
    {1114, 1014}, {1115, 1015}, {1116, 1016}, {1111, 1011}, {1112, 1012}, {1117, 1017}, {1118, 1018},
};

struct TFrameGeometry {
    QSize Frame;
    QSize Thumbnail;
};

// Indexed by frame size - 1, like the second index of kPictureIds.
constexpr TFrameGeometry kGeometry[2] = {
    {{352, 320}, {320, 240}},
    {{320, 296}, {288, 216}},
};

// The state shown at rest, and while a button is held: -1 when the frame does not react.
int RestingState(bool AddRemoveMode, bool Filled) {
    if (AddRemoveMode)
        return Filled ? 3 : 5;
    return Filled ? 0 : 2;
}

// Only an empty frame in the select look gives -1, so it stays at state 2 while a button is held.
int PressedState(bool AddRemoveMode, bool Filled) {
    if (AddRemoveMode)
        return Filled ? 4 : 6;
    return Filled ? 1 : -1;
}

} // namespace

TThumbnailFrame::TThumbnailFrame(QWidget* parent)
    : QFrame(parent), ui(std::make_unique<Ui::TThumbnailFrame>()) {
    ui->setupUi(this);
    BackgroundImage = ui->BackgroundImage;
    ThumbnailFrameImage = ui->ThumbnailFrameImage;
    ThumbnailImage = ui->ThumbnailImage;
    BackgroundImage->setAutoSize(true);
    if (QImage background(QStringLiteral(":/layout/FrameBackground.jpg")); !background.isNull())
        BackgroundImage->setPicture(background);
    ThumbnailFrameImage->setAutoSize(true);
    ThumbnailImage->setDrawing(ImageControl::Fit);
    // All three images are connected, so a press is noticed whichever of them receives it.
    for (ImageControl* image : {ThumbnailFrameImage, ThumbnailImage, BackgroundImage}) {
        connect(image, &ImageControl::MouseDown, this, &TThumbnailFrame::ThumbnailFrameImageMouseDown);
        connect(image, &ImageControl::MouseUp, this, &TThumbnailFrame::ThumbnailFrameImageMouseUp);
    }
    for (int size = 0; size < 2; ++size)
        for (int state = 0; state < kStateCount; ++state)
            FFrameImages[state][size] = LoadPNGFromResource(kPictureIds[state][size]);
    // FFrameSize is still 0, so this call passes the equality check and draws the first frame
    // picture. It has to follow the loading loop, and nothing may call ShowState before it,
    // because the size index would be -1.
    SetFrameSize(1);
    SetAddRemoveMode(false);
}

TThumbnailFrame::~TThumbnailFrame() = default;

QSize TThumbnailFrame::Dimensions(std::uint8_t FrameSize) {
    // Any value other than 2 gets the dimensions of size 1, whereas SetFrameSize ignores values
    // outside 1 and 2.
    return kGeometry[FrameSize == 2 ? 1 : 0].Frame;
}

bool TThumbnailFrame::IsFilled() const {
    return ThumbnailImage->hasPicture();
}

void TThumbnailFrame::SetAddRemoveMode(bool Value) {
    if (Value == FAddRemoveMode)
        return;
    FAddRemoveMode = Value;
    UpdateFrameImage();
}

void TThumbnailFrame::SetFrameSize(std::uint8_t Value) {
    // Only the two sizes of the layout table exist; anything else is left as it is.
    if (Value == FFrameSize || Value < 1 || Value > 2)
        return;
    FFrameSize = Value;
    const TFrameGeometry& geometry = kGeometry[Value - 1];
    resize(geometry.Frame);
    ThumbnailImage->resize(geometry.Thumbnail);
    UpdateFrameImage();
}

void TThumbnailFrame::LoadThumbnail(const std::string& FileName) {
    if (FileName.empty()) {
        ThumbnailImage->clearPicture();
    } else {
        // Held at the size of the largest thumbnail box, so that a frame keeps no more than
        // it shows at either size.
        QString why;
        // The bound is the 320 x 240 box even at frame size 2, so a later change to size 1 needs
        // no second read of the file.
        const QImage picture =
            kavlo::widgets::ReadPicture(QString::fromStdString(FileName), kGeometry[0].Thumbnail, &why);
        if (picture.isNull())
            throw std::runtime_error("The picture " + FileName + " cannot be read" +
                                     (why.isEmpty() ? "" : ": " + why.toStdString()) + ".");
        ThumbnailImage->setPicture(picture);
    }
    UpdateFrameImage();
}

// Unlike LoadThumbnail, this does not scale the picture down before handing it over.
void TThumbnailFrame::SetThumbnail(const QImage* Graphic) {
    if (Graphic)
        ThumbnailImage->setPicture(*Graphic);
    else
        ThumbnailImage->clearPicture();
    UpdateFrameImage();
}

void TThumbnailFrame::UpdateFrameImage() {
    ShowState(RestingState(FAddRemoveMode, IsFilled()));
}

// State must be 0 to 6, as it is used as an index unchecked. State 3 at frame size 2, for example,
// shows picture 1011.
void TThumbnailFrame::ShowState(int State) {
    const std::unique_ptr<QImage>& picture = FFrameImages[State][FFrameSize - 1];
    if (picture) {
        ThumbnailFrameImage->setPicture(*picture);
        FShownPictureId = kPictureIds[State][FFrameSize - 1];
    } else {
        ThumbnailFrameImage->clearPicture();
        FShownPictureId = 0;
    }
}

void TThumbnailFrame::ThumbnailFrameImageMouseDown(Qt::MouseButton) {
    // The test keeps -1 away from ShowState.
    if (const int state = PressedState(FAddRemoveMode, IsFilled()); state >= 0)
        ShowState(state);
}

void TThumbnailFrame::ThumbnailFrameImageMouseUp(Qt::MouseButton) {
    // Goes back to the state that fits now, so a thumbnail set or cleared while the button was
    // held is taken into account.
    if (PressedState(FAddRemoveMode, IsFilled()) >= 0)
        UpdateFrameImage();
}

void LoadTemporaryThumbnail(TThumbnailFrame& Frame, const std::string& FileName) {
    // Declared before the load so that its destructor runs on a normal return and on an exception
    // alike. It holds only a reference to FileName, which outlives it.
    struct Remover {
        const std::string& name;
        ~Remover() { kavlo::system::DeleteFile(name); }
    } remover{FileName};
    Frame.LoadThumbnail(FileName);
}
