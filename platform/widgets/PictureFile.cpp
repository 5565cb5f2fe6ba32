#include "PictureFile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <cstring>

namespace kavlo::widgets {
namespace {

constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
constexpr qint64 kSignatureSize = 8;
constexpr qint64 kChunkHeaderSize = 8; // length and type; the data and a 4-byte check follow

quint32 bigEndian32(const char* bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
}

// The chunks that make the pixels: header, palette, transparency, data, end.
bool isPixelChunk(const char* type) {
    for (const char* kept : {"IHDR", "PLTE", "tRNS", "IDAT", "IEND"})
        if (std::memcmp(type, kept, 4) == 0)
            return true;
    return false;
}

QString boundText() {
    return QStringLiteral("%1 MB").arg(kMaxPictureBytes >> 20);
}

bool refuse(QString* why, const QString& reason) {
    if (why)
        *why = reason;
    return false;
}

bool fitsTheBound(qint64 width, qint64 height, qint64 bytesPerPixel, QString* why) {
    return width * height * bytesPerPixel <= kMaxPictureBytes ||
           refuse(why, QStringLiteral("at %1 x %2 pixels it would take more than %3")
                           .arg(width)
                           .arg(height)
                           .arg(boundText()));
}

// The PNG stream of the file with its pixel chunks only; the others are skipped unread.
// False, with why set, when the picture would be too large. A stream that breaks off is
// passed on as it stands, for the decoder to refuse.
bool readPixelChunks(QFile& file, QByteArray& stream, QString* why) {
    stream = QByteArray(kPngSignature, kSignatureSize);
    char header[kChunkHeaderSize];
    while (file.read(header, kChunkHeaderSize) == kChunkHeaderSize) {
        const qint64 length = bigEndian32(header);
        const char* type = header + 4;
        if (!isPixelChunk(type)) {
            if (!file.seek(file.pos() + length + 4))
                break;
            continue;
        }
        // Compressed pixels larger than the bound do not decode to fewer bytes than it.
        if (stream.size() + kChunkHeaderSize + length + 4 > kMaxPictureBytes)
            return refuse(why, QStringLiteral("its pixel data is larger than %1").arg(boundText()));
        stream.append(header, kChunkHeaderSize);
        const QByteArray data = file.read(length + 4);
        stream.append(data);
        if (std::memcmp(type, "IHDR", 4) == 0 && data.size() >= 9 &&
            !fitsTheBound(bigEndian32(data.constData()), bigEndian32(data.constData() + 4),
                          data[8] == 16 ? 8 : 4, why))
            return false;
        if (std::memcmp(type, "IEND", 4) == 0)
            break;
    }
    return true;
}

// A copy of the pixels alone: the decoder's text and other metadata stay behind.
QImage pixelsOnly(const QImage& image) {
    QImage bare(image.constBits(), image.width(), image.height(), image.bytesPerLine(), image.format());
    bare.setColorTable(image.colorTable());
    return bare.copy();
}

QImage decode(QIODevice* device, QSize box, QString* why) {
    // Also for what the size check below cannot see (a format that states no size).
    QImageReader::setAllocationLimit(static_cast<int>(kMaxPictureBytes >> 20));
    QImageReader reader(device);
    const QSize size = reader.size();
    if (size.isValid()) {
        if (!fitsTheBound(size.width(), size.height(), 4, why))
            return {};
        if (size.width() > box.width() || size.height() > box.height())
            reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    const QImage image = reader.read();
    return image.isNull() ? QImage() : pixelsOnly(image);
}

} // namespace

QImage ReadPicture(const QString& FileName, QSize Box, QString* Why) {
    if (Why)
        Why->clear();
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    if (file.peek(kSignatureSize) != QByteArray(kPngSignature, kSignatureSize))
        return decode(&file, Box, Why);
    file.seek(kSignatureSize);
    QByteArray stream;
    if (!readPixelChunks(file, stream, Why))
        return {};
    QBuffer buffer(&stream);
    buffer.open(QIODevice::ReadOnly);
    return decode(&buffer, Box, Why);
}

} // namespace kavlo::widgets
