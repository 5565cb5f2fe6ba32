// The frame that shows one slide thumbnail inside a frame picture. Its bar names what a
// click does: "remove" on a filled frame and "add" on an empty one in the add/remove look
// of the grid; "select" in the select look of the slide selection dialog, where an empty
// frame is drawn faded. While a mouse button is held on it, the bar looks pressed.
//
// A frame is filled when its ThumbnailImage holds a picture; it keeps no other record.
#pragma once

#include "ImageControl.h"

#include <QFrame>
#include <QImage>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace Ui {
class TThumbnailFrame;
}

class TThumbnailFrame : public QFrame {
    Q_OBJECT
public:
    // Empty, frame size 1, select look.
    explicit TThumbnailFrame(QWidget* parent = nullptr);
    ~TThumbnailFrame() override;

    // True: the add/remove look; false: the select look.
    void SetAddRemoveMode(bool Value);
    // 1: 352 x 320 with a 320 x 240 thumbnail box; 2: 320 x 296 with 288 x 216.
    void SetFrameSize(std::uint8_t Value);
    // The outer size of a frame of that size (1 or 2).
    static QSize Dimensions(std::uint8_t FrameSize);
    // The thumbnail becomes the picture of the file, read whole before this returns and
    // kept as its pixels alone, scaled down to the largest thumbnail box; an empty name
    // empties the frame. Raises std::runtime_error when the file is no readable picture
    // or would take more than kavlo::widgets::kMaxPictureBytes decoded; the frame then
    // keeps what it showed.
    void LoadThumbnail(const std::string& FileName);
    // The thumbnail becomes a copy of Graphic; null empties the frame.
    void SetThumbnail(const QImage* Graphic);

    bool IsFilled() const;
    // The position of a grid frame, from 1; the frame itself never reads it.
    int Tag() const { return FTag; }
    void SetTag(int Value) { FTag = Value; }

    std::uint8_t FrameSize() const { return FFrameSize; }
    bool AddRemoveMode() const { return FAddRemoveMode; }
    // The resource id of the frame picture shown (0 when it could not be loaded).
    int ShownPictureId() const { return FShownPictureId; }

    kavlo::widgets::ImageControl* BackgroundImage;
    kavlo::widgets::ImageControl* ThumbnailFrameImage;
    kavlo::widgets::ImageControl* ThumbnailImage;

    void ThumbnailFrameImageMouseDown(Qt::MouseButton Button);
    void ThumbnailFrameImageMouseUp(Qt::MouseButton Button);

private:
    static constexpr int kStateCount = 7;
    void UpdateFrameImage();
    void ShowState(int State);

    std::unique_ptr<Ui::TThumbnailFrame> ui;
    // [state][size - 1]: each frame holds its own pictures.
    std::array<std::array<std::unique_ptr<QImage>, 2>, kStateCount> FFrameImages;
    std::uint8_t FFrameSize = 0;
    bool FAddRemoveMode = false;
    int FTag = 0;
    int FShownPictureId = 0;
};

// Loads a temporary slide picture into the frame and deletes the file, also when the
// load fails (the failure then passes on).
void LoadTemporaryThumbnail(TThumbnailFrame& Frame, const std::string& FileName);
