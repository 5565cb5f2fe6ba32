// Draws the program's pictures (splash, thumbnail frame pictures, layout pictures, icon)
// and the resource file that lists them. Run under QT_QPA_PLATFORM=offscreen:
//   make-artwork <resources folder>
// Everything is drawn from code with fixed fonts and colours, so a run gives the same
// pictures every time.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// One warm dark grey family and one amber accent.
const QColor Ink(24, 21, 20);
const QColor Deep(36, 31, 30);
const QColor Shade(48, 42, 40);
const QColor Base(83, 72, 69); // the splash window's colour
const QColor Stone(112, 99, 93);
const QColor Rim(138, 124, 116);
const QColor Cream(255, 251, 240);
const QColor Amber(232, 152, 62);
const QColor AmberLight(246, 190, 112);
const QColor AmberDark(170, 98, 36);

// Set once by loadFonts and read by sansFont, so loadFonts has to run before any text is drawn.
QString g_sansFamily;

// Prefers the DejaVu files themselves, so the letters do not depend on font configuration.
void loadFonts() {
    // The loop goes on after the family name is known, because the bold file must be registered
    // too for the bold weight to use its own letters.
    const char* files[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"};
    for (const char* file : files) {
        // The id is -1 when the file is missing or unreadable. The first file that loads gives the
        // family name.
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
        if (id >= 0 && g_sansFamily.isEmpty())
            g_sansFamily = QFontDatabase::applicationFontFamilies(id).value(0);
    }
    if (g_sansFamily.isEmpty()) {
        std::fprintf(stderr, "make-artwork: DejaVu Sans not found, using the default sans serif font\n");
        // The name is kept even though the files were not loaded. If no such family is installed,
        // Qt picks a substitute with the help of the sans serif style hint in sansFont.
        g_sansFamily = QStringLiteral("DejaVu Sans");
    }
}

// The size is in pixels, so text takes the same space whatever the resolution of the screen or
// image. Without hinting the letter shapes are not bent to the pixel grid.
QFont sansFont(int pixelSize, QFont::Weight weight) {
    QFont font(g_sansFamily);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// A new QImage holds undefined pixels, so the fill is needed even where the caller paints over the
// whole picture. The resolution is given in dots per metre: 96 / 0.0254 is about 3780.
QImage newImage(QSize size, QImage::Format format, const QColor& fill) {
    QImage image(size, format);
    image.setDotsPerMeterX(3780); // 96 dpi
    image.setDotsPerMeterY(3780);
    image.fill(fill);
    return image;
}

void startPainter(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
}

// The gradient is fixed to the painter's coordinates, not to the shape being filled. Pass the
// rectangle that is about to be painted, or the colours will start and end in the wrong place.
QLinearGradient verticalGradient(const QRectF& rect, const QColor& top, const QColor& bottom) {
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    return gradient;
}

// Lines of one pixel, drawn on pixel centres so they stay sharp.
void hLine(QPainter& painter, int x1, int x2, int y, const QColor& colour) {
    // Both ends are included, hence the + 1: from 3 to 5 fills three pixels. Filling a whole-pixel
    // rectangle keeps the line sharp although the painter has antialiasing on.
    painter.fillRect(QRect(x1, y, x2 - x1 + 1, 1), colour);
}

void vLine(QPainter& painter, int x, int y1, int y2, const QColor& colour) {
    painter.fillRect(QRect(x, y1, 1, y2 - y1 + 1), colour);
}

// A rectangle lit from the top left (raised) or from the bottom right (sunken).
void bevel(QPainter& painter, const QRect& rect, const QColor& light, const QColor& dark) {
    // The dark lines are drawn after the light ones, so they take the top right and bottom left
    // corner pixels. QRect's right and bottom are its last pixels, which keeps the lines inside
    // the rectangle.
    hLine(painter, rect.left(), rect.right(), rect.top(), light);
    vLine(painter, rect.left(), rect.top(), rect.bottom(), light);
    hLine(painter, rect.left(), rect.right(), rect.bottom(), dark);
    vLine(painter, rect.right(), rect.top(), rect.bottom(), dark);
}

// ---- Emblem: a tile holding a grid of four slides, one of them picked out in amber.

void drawEmblemTile(QPainter& painter, const QRectF& tile) {
    // Sizes here and in the cards are fractions of the tile or card, so the same code serves the
    // 58 pixel icon tile and the 104 pixel splash tile.
    const qreal radius = tile.width() * 0.22;
    painter.setPen(Qt::NoPen);
    painter.setBrush(verticalGradient(tile, QColor(104, 91, 86), QColor(56, 48, 46)));
    painter.drawRoundedRect(tile, radius, radius);
    // A fine rim, bright on top, fading away down the sides.
    QLinearGradient rim(tile.topLeft(), tile.bottomLeft());
    rim.setColorAt(0, QColor(255, 240, 225, 110));
    rim.setColorAt(0.5, QColor(255, 240, 225, 20));
    rim.setColorAt(1, QColor(0, 0, 0, 60));
    // The rim never gets thinner than one pixel: a 104 pixel tile gives 1.625, while a 58 pixel
    // tile would give about 0.9 and gets 1.
    painter.setPen(QPen(QBrush(rim), qMax<qreal>(1.0, tile.width() / 64)));
    painter.setBrush(Qt::NoBrush);
    // A stroke runs along the middle of its path, so moving the path in by half the pen width
    // keeps the rim within the tile. The radius shrinks by the same amount to stay parallel to the
    // tile's edge.
    const qreal inset = painter.pen().widthF() / 2;
    painter.drawRoundedRect(tile.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
}

void drawEmblemCard(QPainter& painter, const QRectF& card, bool picked) {
    const qreal radius = card.height() * 0.16;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 70));
    // The shadow is the card's own shape moved down by 8% of its height. It has to be drawn before
    // the card, which then covers all but the lower edge.
    painter.drawRoundedRect(card.translated(0, card.height() * 0.08), radius, radius);
    if (picked)
        painter.setBrush(verticalGradient(card, AmberLight, Amber));
    else
        painter.setBrush(verticalGradient(card, Cream, QColor(226, 216, 200)));
    painter.drawRoundedRect(card, radius, radius);
    // A title stroke on each slide.
    const QRectF title(card.left() + card.width() * 0.16, card.top() + card.height() * 0.22,
                       card.width() * 0.5, card.height() * 0.14);
    painter.setBrush(picked ? QColor(120, 64, 20, 150) : QColor(83, 72, 69, 110));
    painter.drawRoundedRect(title, title.height() / 2, title.height() / 2);
}

void drawEmblem(QPainter& painter, const QRectF& tile) {
    drawEmblemTile(painter, tile);
    const qreal pad = tile.width() * 0.15;
    const qreal gap = tile.width() * 0.07;
    // Two cards, one gap and a pad on both sides fill the tile's width. For a 104 pixel tile the
    // pad is 15.6 and the gap 7.28, so a card is (104 - 31.2 - 7.28) / 2 = 32.76 wide and 24.57
    // high.
    const qreal cardWidth = (tile.width() - 2 * pad - gap) / 2;
    const qreal cardHeight = cardWidth * 3 / 4;
    // The cards are wider than high, so the two rows do not fill the tile. The block of rows is
    // centred instead of starting at the pad.
    const qreal top = tile.center().y() - (2 * cardHeight + gap) / 2;
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column) {
            const QRectF card(tile.left() + pad + column * (cardWidth + gap), top + row * (cardHeight + gap),
                              cardWidth, cardHeight);
            drawEmblemCard(painter, card, row == 0 && column == 0);
        }
}

void drawSoftShadow(QPainter& painter, const QRectF& rect, qreal radius, int layers, int alpha) {
    painter.setPen(Qt::NoPen);
    // Stacks translucent rounded rectangles from the widest to the narrowest. Where more of them
    // overlap the shadow is darker, so it fades outwards. With 6 layers and alpha 120 each layer
    // has alpha 20, and the full stack reaches about 99, not 120, because the layers blend instead
    // of adding up. The + 2 moves the shadow down two pixels.
    for (int i = layers; i > 0; --i) {
        painter.setBrush(QColor(0, 0, 0, alpha / layers));
        const QRectF r = rect.adjusted(-i, -i + 2, i, i + 2);
        painter.drawRoundedRect(r, radius + i, radius + i);
    }
}

QImage makeIcon() {
    QImage image = newImage(QSize(64, 64), QImage::Format_ARGB32, Qt::transparent);
    QPainter painter(&image);
    startPainter(painter);
    // Leaves room for the shadow within 64 x 64. Its widest layer reaches from 1 to 63 across and
    // from 2 to 64 down, so a larger tile or more layers would be cut off.
    const QRectF tile(3, 2, 58, 58);
    drawSoftShadow(painter, tile, 58 * 0.22, 2, 90);
    drawEmblem(painter, tile);
    return image;
}

// ---- Splash

void drawSplashGround(QPainter& painter, const QRect& area) {
    // Ends in the window's own colour, so the status strip below continues the picture.
    QLinearGradient ground(area.topLeft(), area.bottomLeft());
    ground.setColorAt(0, QColor(40, 34, 33));
    ground.setColorAt(0.55, QColor(62, 54, 51));
    ground.setColorAt(1, Base);
    painter.fillRect(area, ground);

    // Centred six pixels above the middle of the emblem tile that makeSplash places at 40, 72. The
    // alpha falls to 0 at radius 128 and stays there, so filling the whole area changes nothing
    // further out.
    QRadialGradient glow(QPointF(92, 118), 128);
    glow.setColorAt(0, QColor(232, 152, 62, 46));
    glow.setColorAt(1, QColor(232, 152, 62, 0));
    painter.fillRect(area, glow);
}

// A faint grid of slides fading out from the top right corner, the planner's grid in
// miniature.
void drawSplashGrid(QPainter& painter) {
    painter.setPen(Qt::NoPen);
    const QPointF corner(384, 0);
    for (int row = 0; row < 6; ++row)
        for (int column = 0; column < 6; ++column) {
            // Columns count from right to left. The first card starts at x 353, and the next ones
            // follow 34 pixels further left and 28 pixels further down.
            const QRectF card(384 - 31 - column * 34, 6 + row * 28, 28, 21);
            const QPointF d = card.center() - corner;
            const qreal distance = std::sqrt(d.x() * d.x() + d.y() * d.y());
            // Opacity falls with the distance from the top right corner. The nearest card's centre
            // is about 23.7 pixels away, which gives 36 - 6.2, rounded to 30. Beyond about 136
            // pixels the result is 0 and the card is skipped.
            const int alpha = qMax(0, qRound(36 - distance * 0.26));
            if (alpha > 0) {
                painter.setBrush(QColor(255, 245, 230, alpha));
                painter.drawRoundedRect(card, 3, 3);
            }
        }
}

void drawSplashName(QPainter& painter) {
    painter.setPen(Cream);
    painter.setFont(sansFont(46, QFont::Bold));
    // With a point, drawText takes y as the baseline of the letters, not their top. The positions
    // are fixed and nothing is measured, so another text or font size needs new ones.
    painter.drawText(QPointF(164, 119), QStringLiteral("Kavlo"));
    painter.setPen(AmberLight);
    QFont planner = sansFont(32, QFont::Normal);
    planner.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    painter.setFont(planner);
    painter.drawText(QPointF(166, 156), QStringLiteral("Planner"));
    painter.fillRect(QRectF(166, 172, 60, 3), Amber);
}

QImage makeSplash() {
    QImage image = newImage(QSize(384, 256), QImage::Format_RGB32, Base);
    QPainter painter(&image);
    startPainter(painter);
    // Painted from back to front: ground, grid, shadow, emblem, name. The shadow's radius uses the
    // same 0.22 as drawEmblemTile; change both together, or the shadow's corners no longer follow
    // the tile's.
    drawSplashGround(painter, image.rect());
    drawSplashGrid(painter);
    const QRectF tile(40, 72, 104, 104);
    drawSoftShadow(painter, tile, 104 * 0.22, 6, 120);
    drawEmblem(painter, tile);
    drawSplashName(painter);
    return image;
}

// ---- Thumbnail frame pictures

enum class Label { None, Select, Remove, Add };

// Geometry of one frame size, in image pixels. The bar begins directly below the window, with a
// border of 16 pixels around the two: in the first layout 16 + 243 = 259, and 259 + 45 + 16 = 320.
// Keep these sums when changing a value, since the border's opening is the union of both
// rectangles.
struct FrameLayout {
    QSize size;
    QRect window;
    QRect bar;
};

const FrameLayout FrameSize1{QSize(352, 320), QRect(16, 16, 320, 243), QRect(16, 259, 320, 45)};
const FrameLayout FrameSize2{QSize(320, 296), QRect(16, 16, 288, 219), QRect(16, 235, 288, 45)};

// Fills the whole image, including the places of the bar and the window. It must therefore run
// before drawBarFace, and makeFrame clears the window at the end.
void drawFrameBorder(QPainter& painter, const FrameLayout& layout) {
    const QRect outer(QPoint(0, 0), layout.size);
    painter.fillRect(outer, verticalGradient(outer, QColor(80, 70, 66), QColor(54, 47, 45)));
    // Two nested rings of one pixel: a dark outline, and inside it a raised edge.
    bevel(painter, outer, Ink, Ink);
    bevel(painter, outer.adjusted(1, 1, -1, -1), Rim, Shade);
    // The opening for window and bar is cut into the border: dark above and left.
    const QRect opening = layout.window.united(layout.bar);
    bevel(painter, opening.adjusted(-2, -2, 1, 1), QColor(44, 38, 36), QColor(102, 90, 85));
    bevel(painter, opening.adjusted(-1, -1, 0, 0), Ink, Ink);
}

void drawBarFace(QPainter& painter, const QRect& bar, bool pressed) {
    if (pressed) {
        painter.fillRect(bar, verticalGradient(bar, QColor(40, 35, 33), QColor(58, 50, 48)));
        // Shadow falling into the sunken bar from its top edge.
        for (int i = 0; i < 4; ++i)
            hLine(painter, bar.left(), bar.right(), bar.top() + i, QColor(0, 0, 0, 90 - i * 22));
        vLine(painter, bar.left(), bar.top(), bar.bottom(), QColor(0, 0, 0, 60));
        hLine(painter, bar.left(), bar.right(), bar.bottom(), QColor(88, 77, 73));
        return;
    }
    painter.fillRect(bar, verticalGradient(bar, QColor(100, 88, 83), QColor(68, 59, 56)));
    hLine(painter, bar.left(), bar.right(), bar.top(), Ink);
    hLine(painter, bar.left(), bar.right(), bar.top() + 1, Rim);
    vLine(painter, bar.left(), bar.top() + 1, bar.bottom(), QColor(120, 107, 100));
    hLine(painter, bar.left(), bar.right(), bar.bottom(), Deep);
}

// The action's sign, centred in its badge: a check, a plus or a cross.
QPainterPath glyphPath(Label label, const QRectF& badge) {
    // Points are offsets from the badge's centre in units of r, 26% of its width, so the sign
    // scales with the badge. Y grows downwards: the check goes down to its low point at 0.72 r and
    // then up to the right.
    const QPointF c = badge.center();
    const qreal r = badge.width() * 0.26;
    QPainterPath path;
    switch (label) {
    case Label::Select:
        path.moveTo(c + QPointF(-r, 0.05 * r));
        path.lineTo(c + QPointF(-0.3 * r, 0.72 * r));
        path.lineTo(c + QPointF(r, -0.62 * r));
        break;
    case Label::Add:
        path.moveTo(c + QPointF(-r, 0));
        path.lineTo(c + QPointF(r, 0));
        path.moveTo(c + QPointF(0, -r));
        path.lineTo(c + QPointF(0, r));
        break;
    case Label::Remove: {
        // The cross's arms reach 0.78 r in both directions, about 1.1 r along the diagonal, which
        // keeps them close in length to the arms of the plus.
        const qreal d = r * 0.78;
        path.moveTo(c + QPointF(-d, -d));
        path.lineTo(c + QPointF(d, d));
        path.moveTo(c + QPointF(d, -d));
        path.lineTo(c + QPointF(-d, d));
        break;
    }
    case Label::None:
        // Gives an empty path, so stroking it draws nothing.
        break;
    }
    return path;
}

// A round badge with the action's sign: solid amber for the actions that give a slide,
// an amber ring on dark for the one that takes it away.
void drawBadge(QPainter& painter, Label label, const QRectF& badge, bool pressed) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, pressed ? 40 : 80));
    painter.drawEllipse(badge.translated(0, 1));
    const qreal width = badge.width();
    if (label == Label::Remove) {
        painter.setBrush(QColor(46, 40, 38));
        painter.setPen(QPen(Amber, width * 0.1));
        // The ring's pen is 10% of the width, so moving the ellipse in by 5% keeps the outer edge
        // of the stroke on the badge's outline. The ring then has the same size as the solid
        // badges.
        painter.drawEllipse(badge.adjusted(width * 0.05, width * 0.05, -width * 0.05, -width * 0.05));
        painter.strokePath(glyphPath(label, badge),
                           QPen(AmberLight, width * 0.12, Qt::SolidLine, Qt::RoundCap));
        return;
    }
    painter.setBrush(verticalGradient(badge, AmberLight, Amber));
    painter.drawEllipse(badge);
    painter.strokePath(glyphPath(label, badge),
                       QPen(QColor(52, 32, 14), width * 0.13, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

QString labelText(Label label) {
    switch (label) {
    case Label::Select:
        return QStringLiteral("select");
    case Label::Remove:
        return QStringLiteral("remove");
    case Label::Add:
        return QStringLiteral("add");
    case Label::None:
        break;
    }
    return {};
}

void drawBarLabel(QPainter& painter, const QRect& bar, Label label, bool pressed) {
    if (label == Label::None)
        return;
    // A pressed bar moves its badge and text one pixel right and down.
    const QPointF shift = pressed ? QPointF(1, 1) : QPointF(0, 0);
    const qreal size = 21;
    // Centred in the bar's height: for the 45 pixel bar at y 259 the top is 259 + 12 + 0.5 =
    // 271.5.
    const QRectF badge(QPointF(bar.left() + 13, bar.top() + (bar.height() - size) / 2 + 0.5) + shift,
                       QSizeF(size, size));
    drawBadge(painter, label, badge, pressed);

    painter.setFont(sansFont(17, QFont::Bold));
    // The badge's right edge already includes the sideways shift, so only the vertical part is
    // added here. The baseline is a fixed 29 pixels below the bar's top, chosen for the height of
    // 45 that both layouts share; a bar of another height needs another value.
    const QPointF baseline(badge.right() + 10, bar.top() + 29 + shift.y());
    painter.setPen(QColor(0, 0, 0, pressed ? 60 : 110));
    // The dark copy one pixel lower acts as the text's shadow and has to be drawn first.
    painter.drawText(baseline + QPointF(0, 1), labelText(label));
    painter.setPen(pressed ? QColor(236, 226, 210) : Cream);
    painter.drawText(baseline, labelText(label));
}

// The faded look: every pixel outside the window at opacity 77.
void fade(QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        // Reading a row as QRgb is valid only for 32 bit formats; the frames are ARGB32, whose
        // colours are not multiplied by alpha. The colours can therefore stay as they are while
        // alpha changes.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), 77);
    }
}

// Border, bar and label are painted on an opaque image, then the fade is applied, and the window
// is cut out last. The fade sets the alpha of the whole image, so cutting the window earlier would
// leave it at 77 instead of fully transparent.
QImage makeFrame(const FrameLayout& layout, Label label, bool pressed, bool faded) {
    QImage image = newImage(layout.size, QImage::Format_ARGB32, Base);
    {
        // The inner block ends this painter before fade writes to the pixels directly.
        QPainter painter(&image);
        startPainter(painter);
        drawFrameBorder(painter, layout);
        drawBarFace(painter, layout.bar, pressed);
        drawBarLabel(painter, layout.bar, label, pressed);
    }
    if (faded)
        fade(image);
    QPainter painter(&image);
    // Source mode replaces pixels. In the default mode, painting with a transparent colour would
    // leave the window as it was.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(layout.window, Qt::transparent);
    return image;
}

// ---- Layout pictures

// Darkest at the sides and at the foot, a shade lighter in the middle: steps of at most
// one level between neighbouring pixels, so stretching it shows no bands.
QImage makeMainBackground() {
    QImage image = newImage(QSize(35, 5), QImage::Format_RGB32, Shade);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Runs from 0 at both side columns to 1 at the middle column, x = 17. Squaring it
            // below makes the rise slow at the sides and faster towards the middle.
            const qreal across = 1.0 - qAbs(x - 17) / 17.0;
            // Adds up to 10 levels across and up to 4 from the foot to the top. The middle of the
            // top row gets 14, giving 56, 51, 49, and the bottom corners get 0, giving 42, 37, 35.
            const int lift = qRound(10 * across * across) + (4 - y);
            image.setPixel(x, y, qRgb(42 + lift, 37 + lift, 35 + lift));
        }
    return image;
}

QImage makeFrameBackground() {
    return newImage(QSize(352, 320), QImage::Format_RGB32, QColor(30, 26, 25));
}

// Fine diagonal lines, the textured face of a pressed button.
void drawHatch(QPainter& painter, const QRect& face) {
    // Clip, pen and disabled antialiasing are undone at the end, because makeButton goes on to
    // draw its text with the same painter.
    painter.save();
    painter.setClipRect(face);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QColor(255, 248, 236, 30));
    // A line moves right by the face's height on its way up, so the first one must start that far
    // left of the face for the pattern to reach the top left corner. The clip cuts off what lies
    // outside.
    for (int x = face.left() - face.height(); x <= face.right(); x += 3)
        painter.drawLine(x, face.bottom(), x + face.height(), face.top());
    painter.restore();
}

void drawButtonFace(QPainter& painter, const QRect& rect, bool pressed) {
    // The fill shows only as a border of one pixel, since the face drawn over it is one pixel
    // smaller on all sides.
    painter.fillRect(rect, Ink);
    const QRect face = rect.adjusted(1, 1, -1, -1);
    if (pressed) {
        painter.fillRect(face, verticalGradient(face, QColor(104, 92, 87), QColor(128, 114, 107)));
        drawHatch(painter, face);
        for (int i = 0; i < 3; ++i) {
            // The alphas are 100, 70 and 40 from the edge inwards. Each vertical line starts one
            // row below its horizontal partner, so the pixel where the two would meet is not
            // darkened twice.
            const QColor shadow(0, 0, 0, 100 - i * 30);
            hLine(painter, face.left(), face.right(), face.top() + i, shadow);
            vLine(painter, face.left() + i, face.top() + i + 1, face.bottom(), shadow);
        }
        return;
    }
    painter.fillRect(face, verticalGradient(face, QColor(86, 75, 71), QColor(50, 43, 41)));
    bevel(painter, face, Rim, Deep);
    hLine(painter, face.left() + 1, face.right() - 1, face.top() + 1, QColor(104, 92, 87));
}

QImage makeButton(QSize size, const QString& word, bool pressed) {
    QImage image = newImage(size, QImage::Format_RGB32, Ink);
    QPainter painter(&image);
    startPainter(painter);
    drawButtonFace(painter, image.rect(), pressed);

    const QFont font = sansFont(20, QFont::Bold);
    painter.setFont(font);
    const QPointF shift = pressed ? QPointF(1, 1) : QPointF(0, 0);
    // Text and mark are both placed from this box, so one shift moves them together when the
    // button is pressed.
    const QRectF box = QRectF(image.rect()).translated(shift + QPointF(0, -1));
    painter.setPen(QColor(0, 0, 0, pressed ? 90 : 140));
    painter.drawText(box.translated(0, 1), Qt::AlignCenter, word);
    painter.setPen(pressed ? QColor(255, 255, 250) : Cream);
    painter.drawText(box, Qt::AlignCenter, word);
    // An amber mark under the word ties the buttons to the frames.
    const QFontMetricsF metrics(font);
    // Half the word's width as measured in the font in use, so a longer word gets a longer mark.
    const qreal width = metrics.horizontalAdvance(word) * 0.5;
    const QRectF mark(box.center().x() - width / 2, box.center().y() + 12, width, 2);
    painter.fillRect(mark, pressed ? AmberLight : Amber);
    return image;
}

// ---- Open-folder glyph of the slide selection dialog

void drawOpenFolder(QPainter& painter) {
    // Corners lie on half pixels so that a pen of width 1 covers exactly one row or column; on
    // whole coordinates antialiasing would smear the straight lines over two.
    const QColor outline(122, 74, 28);
    painter.setPen(QPen(outline, 1));
    // Back of the folder with its tab.
    QPainterPath back;
    back.moveTo(1.5, 13.5);
    back.lineTo(1.5, 2.5);
    back.lineTo(5.5, 2.5);
    back.lineTo(6.5, 3.5);
    back.lineTo(13.5, 3.5);
    back.lineTo(13.5, 13.5);
    back.closeSubpath();
    painter.setBrush(verticalGradient(QRectF(1, 2, 13, 12), QColor(214, 138, 58), AmberDark));
    painter.drawPath(back);
    // The sheet of paper standing in the folder.
    painter.setPen(QPen(QColor(140, 130, 120), 1));
    painter.setBrush(QColor(255, 253, 248));
    // Must come after the back and before the flap. The sheet reaches down to 9.5 and the flap
    // starts at 7.5, so the flap hides its lower end.
    painter.drawRect(QRectF(4.5, 1.5, 8, 8));
    painter.setPen(QPen(QColor(176, 166, 156), 1));
    for (int y = 3; y <= 5; y += 2)
        painter.drawLine(QPointF(6, y + 0.5), QPointF(11, y + 0.5));
    // The front flap, tilted open.
    QPainterPath front;
    front.moveTo(1.5, 13.5);
    front.lineTo(4.5, 7.5);
    front.lineTo(15.5, 7.5);
    front.lineTo(13.5, 13.5);
    front.closeSubpath();
    painter.setPen(QPen(outline, 1));
    painter.setBrush(verticalGradient(QRectF(1, 7, 15, 7), AmberLight, Amber));
    painter.drawPath(front);
}

// Greyed the way disabled glyphs are: no colour, low contrast, half transparent.
void grey(QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Squeezes brightness 0 to 255 into 110 to 210. Alpha is scaled to two thirds, so
            // opaque pixels end at 170 and the transparent surroundings stay at 0.
            const int level = 110 + qGray(line[x]) * 100 / 255;
            line[x] = qRgba(level, level, level, qAlpha(line[x]) * 170 / 255);
        }
    }
}

QImage makeOpenFolder(bool disabled) {
    QImage image = newImage(QSize(16, 16), QImage::Format_ARGB32, Qt::transparent);
    {
        QPainter painter(&image);
        startPainter(painter);
        drawOpenFolder(painter);
    }
    if (disabled)
        grey(image);
    return image;
}

// ---- Output

struct Resource {
    QString prefix;
    QString alias;
    QString file; // relative to the resources folder
};

bool save(const QImage& image, const QDir& folder, const QString& file) {
    const QString path = folder.filePath(file);
    // Creates missing subfolders such as "layout". A failure here is not tested separately, since
    // the save below then fails and reports the path.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const bool jpeg = file.endsWith(QStringLiteral(".jpg"));
    // The format comes from the file's ending: JPEG at quality 95 for ".jpg", otherwise PNG with
    // the default setting of -1. JPEG cannot keep transparency, so pictures with alpha need a
    // ".png" name.
    if (!image.save(path, jpeg ? "JPEG" : "PNG", jpeg ? 95 : -1)) {
        std::fprintf(stderr, "make-artwork: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// The list must hold at least one entry, and prefixes must not be empty, because the last closing
// tag is written without a check.
bool writeQrc(const QDir& folder, const std::vector<Resource>& resources) {
    QFile file(folder.filePath(QStringLiteral("resources.qrc")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "make-artwork: cannot write %s\n", qPrintable(file.fileName()));
        return false;
    }
    // Declared after the file and so destroyed before it, which lets the stream flush its buffer
    // while the file is still open.
    QTextStream out(&file);
    out << "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n";
    QString prefix;
    for (const Resource& resource : resources) {
        // Starts a new block when the prefix differs from the entry before. Entries with the same
        // prefix should be added one after another; otherwise the prefix gets several blocks.
        if (resource.prefix != prefix) {
            if (!prefix.isEmpty())
                out << " </qresource>\n";
            prefix = resource.prefix;
            out << " <qresource prefix=\"" << prefix << "\">\n";
        }
        out << "  <file alias=\"" << resource.alias << "\">" << resource.file << "</file>\n";
    }
    out << " </qresource>\n</RCC>\n";
    return true;
}

// One state of the frame. The id is added to a base number for the frame size, and the sum names
// the picture.
struct FramePicture {
    int id;
    Label label;
    bool pressed;
    bool faded;
};

// In the order the frame loads them: states 0 to 6.
const FramePicture FramePictures[] = {
    {14, Label::Select, false, false}, {15, Label::Select, true, false}, {16, Label::None, false, true},
    {11, Label::Remove, false, false}, {12, Label::Remove, true, false}, {17, Label::Add, false, false},
    {18, Label::Add, true, false},
};

// Saves the pictures and remembers them for the resource file.
class ResourceWriter {
public:
    explicit ResourceWriter(const QDir& folder) : m_folder(folder) {}

    void add(const QImage& image, const QString& prefix, const QString& alias, const QString& file) {
        // The save stands first so that it is tried even after an earlier failure; with the
        // operands swapped, && would skip it. One failure keeps m_ok false for good.
        m_ok = save(image, m_folder, file) && m_ok;
        // The entry is recorded even when its save failed, so the resource file does not depend on
        // write errors.
        m_resources.push_back({prefix, alias, file});
    }

    // Call it once, after the last add. The resource file is written even if a picture failed, but
    // the result is then still false.
    bool finish() { return writeQrc(m_folder, m_resources) && m_ok; }

private:
    QDir m_folder;
    std::vector<Resource> m_resources;
    bool m_ok = true;
};

void addFramePictures(ResourceWriter& writer) {
    // The base number tells the sizes apart: picture 14 becomes 1114 in the first size and 1014 in
    // the second. Ids in FramePictures must be unique, or one file would overwrite another.
    const std::pair<int, const FrameLayout*> sizes[] = {{1100, &FrameSize1}, {1000, &FrameSize2}};
    for (const auto& [base, layout] : sizes)
        for (const FramePicture& picture : FramePictures) {
            const QString id = QString::number(base + picture.id);
            writer.add(makeFrame(*layout, picture.label, picture.pressed, picture.faded),
                       QStringLiteral("/400"), id, QStringLiteral("400/%1.png").arg(id));
        }
}

void addLayoutPictures(ResourceWriter& writer) {
    // The pictures are all drawn while this array is built, before the first is written. The name
    // serves as alias and file name, and its ending decides the format in save.
    const std::pair<QString, QImage> pictures[] = {
        {QStringLiteral("MainBackground.jpg"), makeMainBackground()},
        {QStringLiteral("FrameBackground.jpg"), makeFrameBackground()},
        {QStringLiteral("ExitUp.jpg"), makeButton(QSize(109, 54), QStringLiteral("exit"), false)},
        {QStringLiteral("ExitDown.jpg"), makeButton(QSize(109, 54), QStringLiteral("exit"), true)},
        {QStringLiteral("SaveUp.jpg"), makeButton(QSize(90, 54), QStringLiteral("save"), false)},
        {QStringLiteral("SaveDown.jpg"), makeButton(QSize(90, 54), QStringLiteral("save"), true)},
        {QStringLiteral("OpenFolder.png"), makeOpenFolder(false)},
        {QStringLiteral("OpenFolderDisabled.png"), makeOpenFolder(true)},
    };
    for (const auto& [name, image] : pictures)
        writer.add(image, QStringLiteral("/layout"), name, QStringLiteral("layout/") + name);
}

bool makeAll(const QDir& folder) {
    ResourceWriter writer(folder);
    // Added next to the frame pictures because it shares their prefix, which gives the resource
    // file a single "/400" block.
    writer.add(makeSplash(), QStringLiteral("/400"), QStringLiteral("201"), QStringLiteral("400/201.png"));
    addFramePictures(writer);
    addLayoutPictures(writer);
    writer.add(makeIcon(), QStringLiteral("/icon"), QStringLiteral("kavlo-planner.png"),
               QStringLiteral("icon/kavlo-planner.png"));
    return writer.finish();
}

} // namespace

int main(int argc, char* argv[]) {
    // Must exist before fonts are loaded or text is drawn. It also takes Qt's own options, such as
    // -platform, out of argc and argv, so the count is checked afterwards.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-artwork <resources folder>\n");
        return 2;
    }
    loadFonts();
    // The exit code is 0 when makeAll reports success and 1 when a file could not be written; a
    // wrong call ends with 2 above. A relative folder is taken from the current directory.
    return makeAll(QDir(QString::fromLocal8Bit(argv[1]))) ? 0 : 1;
}
