// The pictures that the tests write, read back by Qt's PNG reader rather than by the code
// that wrote them: their size, their pixels, their text.
#include "TestPictures.h"
#include "FakePowerPoint.h"
#include "TestFiles.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <string>

namespace {

using kavlo::automation::Variant;
using kavlo::fake::FakePowerPoint;

QImage Decoded(const std::string& bytes) {
    QImage image;
    EXPECT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                                   static_cast<int>(bytes.size()), "PNG"));
    return image;
}

// Over 64 KiB of pixels, the most one stored deflate block holds.
TEST(TestPng, MakePngGivesItsNoiseAtAnySize) {
    for (const auto& [width, height] : {std::pair(16u, 8u), std::pair(300u, 300u)}) {
        SCOPED_TRACE(width);
        const std::vector<unsigned char> png = kavlo::test::MakePng(width, height, 7);
        const std::string noise = kavlo::test::NoisePixels(width, height, 7);
        const QImage image = Decoded({png.begin(), png.end()});
        ASSERT_EQ(image.size(), QSize(static_cast<int>(width), static_cast<int>(height)));
        EXPECT_EQ(image.format(), QImage::Format_Grayscale8);
        for (const auto& [x, y] :
             {std::pair(0u, 0u), std::pair(width / 2, height / 2), std::pair(width - 1, height - 1)})
            EXPECT_EQ(qGray(image.pixel(static_cast<int>(x), static_cast<int>(y))),
                      static_cast<unsigned char>(noise[y * width + x]))
                << x << "," << y;
    }
    EXPECT_NE(kavlo::test::MakePng(16, 8, 1), kavlo::test::MakePng(16, 8, 2));
    EXPECT_GT(kavlo::test::MakePng(300, 300, 7).size(), 65536u);
}

// The fake's Slide.Export writes the picture of its slide into the file it is given.
TEST(FakePowerPointPictures, ExportWritesThePictureOfItsSlide) {
    struct Case {
        int slide;
        QSize size;
        QColor colour; // (53 * slide, 97 * slide, length of the name), modulo 256
    };
    kavlo::test::TempDir dir;
    FakePowerPoint ppt;
    ppt.addOpenPresentation({.fullName = "/decks/Old.pptx",
                             .slides = {{.name = "Small"},
                                        {.name = "Wide", .pictureWidth = 400, .pictureHeight = 300},
                                        {.name = "Third"}}});
    const Variant slides = ppt.application().get("Presentations").call("Item", 1).get("Slides");
    // "/decks/Old.pptx#1" is 17 characters, so the small pictures grow to 18 pixels.
    for (const Case& c : {Case{1, {18, 6}, QColor(53, 97, 15)}, Case{2, {400, 300}, QColor(106, 194, 15)},
                          Case{3, {18, 6}, QColor(159, 35, 15)}}) {
        SCOPED_TRACE(c.slide);
        Variant fileName(dir.file("kavlo" + std::to_string(c.slide) + ".png"));
        slides.call("Item", c.slide).call("Export", Variant::ByRef(fileName), "png");
        EXPECT_EQ(ppt.log()->lines().back(), "Slide.Export(" + fileName.toString() + ",png)");

        const QImage picture(QString::fromStdString(fileName.toString()), "PNG");
        ASSERT_EQ(picture.size(), c.size);
        EXPECT_EQ(picture.pixelColor(0, 1), c.colour);
        EXPECT_EQ(picture.pixelColor(c.size.width() - 1, c.size.height() - 1), c.colour);
        const std::string name = "/decks/Old.pptx#" + std::to_string(c.slide);
        std::string firstRow;
        for (int x = 0; x < picture.width() && qRed(picture.pixel(x, 0)) != 0; ++x)
            firstRow += static_cast<char>(qRed(picture.pixel(x, 0)));
        EXPECT_EQ(firstRow, name);
        EXPECT_EQ(picture.text(QStringLiteral("Slide")).toStdString(),
                  "/decks/Old.pptx#" + std::to_string(c.slide));
    }
}

} // namespace
