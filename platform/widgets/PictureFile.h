// Reading a picture file to show it small: only its pixels are kept, at most at the size
// it is shown, and a picture too large to decode is refused before it is decoded.
//
//     QString why;
//     const QImage picture = ReadPicture(fileName, QSize(320, 240), &why);
//     if (picture.isNull()) ... why says what was wrong
//
// A PNG file is read chunk by chunk, and what does not make its pixels (text, profiles,
// any other ancillary chunk) is skipped unread, so a picture that carries a huge text
// chunk costs no more than its pixels.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace kavlo::widgets {

// The most memory a picture may take decoded (at 32 bits a pixel, 64 at 16 bits a sample).
constexpr qint64 kMaxPictureBytes = qint64(64) << 20;

// The picture of the file, scaled down (ratio kept) when it is larger than Box, with no
// text or other data of the file beside its pixels. Null when the file is no readable
// picture or would take more than kMaxPictureBytes decoded; Why, when given, then says
// which.
QImage ReadPicture(const QString& FileName, QSize Box, QString* Why = nullptr);

} // namespace kavlo::widgets
