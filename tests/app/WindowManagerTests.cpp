// The started main window under a window manager (openbox) on a real X server, measured
// there as the user sees it: the frame that the window manager adds, title bar and borders
// included, covers the desktop's work area (the monitor less its panels); Save and Exit
// lie wholly on screen in the client's corner; every grid, the first included, spreads
// over the client area that the frame leaves, also after the frame changes. ctest runs it
// through on-window-manager, which starts the X server and openbox, at several sizes.
#include "Application.h"
#include "FakePowerPoint.h"
#include "InitUnit.h"
#include "MainUnit.h"
#include "PlannerTestSupport.h"
#include "ThumbnailFrameUnit.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <thread>
#include <vector>

void PrintTo(const QRect& r, std::ostream* os) {
    *os << r.width() << "x" << r.height() << " at " << r.x() << "," << r.y();
}
void PrintTo(const QPoint& p, std::ostream* os) {
    *os << p.x() << "," << p.y();
}
void PrintTo(const QMargins& m, std::ostream* os) {
    *os << "left " << m.left() << " top " << m.top() << " right " << m.right() << " bottom " << m.bottom();
}

namespace {

using kavlo::fake::FakePowerPoint;

constexpr int kButtonBand = 54 + 16; // the buttons' height and their distance from the edge

// The X server seen on a connection of its own, apart from Qt's.
class XServer {
public:
    XServer() : FConnection(xcb_connect(nullptr, nullptr)) {
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
    }
    ~XServer() { xcb_disconnect(FConnection); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool Connected() const { return xcb_connection_has_error(FConnection) == 0; }

    std::vector<std::uint32_t> Property(xcb_window_t window, const char* name, xcb_atom_t type) const {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(
                FConnection, xcb_get_property(FConnection, 0, window, Atom(name), type, 0, 64), nullptr),
            &std::free);
        if (!reply || reply->format != 32)
            return {};
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        return {data, data + xcb_get_property_value_length(reply.get()) / 4};
    }

    bool ManagerRunning() const {
        return !Property(FRoot, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).empty() &&
               !Property(FRoot, "_NET_WORKAREA", XCB_ATOM_CARDINAL).empty();
    }

    QRect Monitor() const { return Geometry(FRoot); }

    QRect WorkArea() const {
        const auto area = Property(FRoot, "_NET_WORKAREA", XCB_ATOM_CARDINAL);
        if (area.size() < 4)
            return {};
        return QRect(static_cast<int>(area[0]), static_cast<int>(area[1]), static_cast<int>(area[2]),
                     static_cast<int>(area[3]));
    }

    QMargins FrameExtents(xcb_window_t window) const {
        const auto e = Property(window, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
        if (e.size() != 4)
            return {};
        return QMargins(static_cast<int>(e[0]), static_cast<int>(e[2]), static_cast<int>(e[1]),
                        static_cast<int>(e[3]));
    }

    // The client window on the screen.
    QRect Client(xcb_window_t window) const {
        const QRect size = Geometry(window);
        std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> place(
            xcb_translate_coordinates_reply(
                FConnection, xcb_translate_coordinates(FConnection, window, FRoot, 0, 0), nullptr),
            &std::free);
        return place ? QRect(place->dst_x, place->dst_y, size.width(), size.height()) : QRect();
    }

    // The window manager's frame: the window's ancestor just below the root, with its border.
    QRect Outer(xcb_window_t window) const {
        for (xcb_window_t w = window;;) {
            std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
                xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, w), nullptr), &std::free);
            if (!tree)
                return {};
            if (tree->parent == FRoot)
                return Geometry(w, true);
            w = tree->parent;
        }
    }

private:
    xcb_atom_t Atom(const char* name) const {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(
                FConnection,
                xcb_intern_atom(FConnection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    QRect Geometry(xcb_window_t window, bool withBorder = false) const {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> g(
            xcb_get_geometry_reply(FConnection, xcb_get_geometry(FConnection, window), nullptr), &std::free);
        if (!g)
            return {};
        const int border = withBorder ? g->border_width : 0;
        return QRect(g->x, g->y, g->width + 2 * border, g->height + 2 * border);
    }

    xcb_connection_t* FConnection;
    xcb_window_t FRoot;
};

// The margins that on-window-manager keeps free of windows: top, bottom, left, right.
QMargins ReservedMargins() {
    std::istringstream text(std::getenv("KAVLO_TEST_MARGINS") ? std::getenv("KAVLO_TEST_MARGINS") : "");
    int top = 0, bottom = 0, left = 0, right = 0;
    text >> top >> bottom >> left >> right;
    return QMargins(left, top, right, bottom);
}

// Gives openbox another theme, one whose frame has other sizes.
void SetOpenboxTheme(const char* theme) {
    QFile config(QString::fromLocal8Bit(std::getenv("KAVLO_TEST_OPENBOX_CONFIG")));
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(config.readAll());
    config.close();
    text.replace(QRegularExpression(QStringLiteral("<name>[^<]*</name>")),
                 QStringLiteral("<name>%1</name>").arg(QLatin1String(theme)));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    config.write(text.toUtf8());
    config.close();
    ASSERT_EQ(QProcess::execute(QStringLiteral("openbox"), {QStringLiteral("--reconfigure")}), 0);
}

class UnderWindowManager : public kavlo::test::PlannerTest {
protected:
    void SetUp() override {
        PlannerTest::SetUp();
        ASSERT_TRUE(x.Connected());
        ppt.setProcessId(0);
        ppt.registerClass(true);
        area = x.Monitor().marginsRemoved(ReservedMargins());
        ASSERT_EQ(x.WorkArea(), area) << "openbox keeps the margins free";
    }
    void TearDown() override {
        form.reset();
        PlannerTest::TearDown();
    }

    void create(std::vector<std::string> args = {}) { form = std::make_unique<TMainForm>(std::move(args)); }

    void show() {
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return fitted(); }, 5000))
            << "outer frame " << testing::PrintToString(x.Outer(window())) << ", work area "
            << testing::PrintToString(area);
    }

    xcb_window_t window() const { return static_cast<xcb_window_t>(form->winId()); }

    // The window manager's frame covers the work area, the window has the size the frame
    // leaves, and Qt has heard of both.
    bool fitted() const {
        return x.Outer(window()) == area && x.Client(window()).size() == form->size() &&
               form->frameGeometry() == area && form->ExitImage->y() == form->height() - kButtonBand;
    }

    // Where the rule puts the current grid's frames in the client area that the window
    // manager's frame leaves, above the button band.
    std::vector<QPoint> rulePlaces() const {
        const QRect client = x.Client(window());
        const TLayoutEntry& entry = LayoutTable(form->Level(), form->ResolutionIndex());
        return GridFramePlaces(entry.FrameSize, entry.Columns, entry.Rows, client.width(), client.height(), 0,
                               0, 0, kButtonBand);
    }

    std::vector<QPoint> places() const {
        std::vector<QPoint> shown;
        for (const TThumbnailFrame* frame : *form->Frames())
            shown.push_back(frame->pos());
        return shown;
    }

    void expectGridOfTheRule() {
        EXPECT_EQ(places(), rulePlaces()) << "level " << form->Level();
        // No frame reaches into the buttons' band.
        for (const TThumbnailFrame* frame : *form->Frames())
            EXPECT_LE(frame->geometry().bottom() + 1, form->ExitImage->y()) << "position " << frame->Tag();
    }

    TThumbnailFrame& frame(int position) { return *(*form->Frames())[position - 1]; }

    XServer x;
    QRect area;
    FakePowerPoint ppt;
    std::unique_ptr<TMainForm> form;
};

TEST_F(UnderWindowManager, OuterFrameCoversTheWorkAreaAndTheButtonsStandInTheClientCorner) {
    create();
    ASSERT_NO_FATAL_FAILURE(show());
    const QRect client = x.Client(window());
    const QMargins frame = x.FrameExtents(window());
    ASSERT_GT(frame.top(), 0) << "openbox gives the window a title bar";
    EXPECT_EQ(x.Outer(window()), area);
    EXPECT_EQ(client, area.marginsRemoved(frame));

    const QRect exit = form->ExitImage->geometry().translated(client.topLeft());
    const QRect save = form->SaveImage->geometry().translated(client.topLeft());
    EXPECT_EQ(exit.size(), QSize(109, 54));
    EXPECT_EQ(save.size(), QSize(90, 54));
    EXPECT_EQ(exit.bottomRight() + QPoint(1 + 16, 1 + 16), client.bottomRight() + QPoint(1, 1));
    EXPECT_EQ(save.right() + 1 + 16, exit.left());
    EXPECT_EQ(save.top(), exit.top());
    EXPECT_TRUE(area.contains(exit)) << testing::PrintToString(exit);
    EXPECT_TRUE(area.contains(save)) << testing::PrintToString(save);
}

TEST_F(UnderWindowManager, EveryGridSpreadsOverTheClientAreaTheFrameLeaves) {
    create();
    // Built before the window is shown, the first grid is already the final one.
    const std::vector<QPoint> first = places();
    const QSize firstSize = form->size();
    ASSERT_NO_FATAL_FAILURE(show());
    EXPECT_EQ(firstSize, form->size());
    EXPECT_EQ(first, places()) << "the grid jumped once the window was framed";
    ASSERT_EQ(form->Level(), 1);
    expectGridOfTheRule();

    // All but one frame filled: the grid grows to its second level, and shrinks back once
    // the smaller grid would leave two free.
    ASSERT_EQ(GetLevelCount(form->ResolutionIndex()), 2);
    const QImage picture(40, 30, QImage::Format_RGB32);
    for (int p = 1; p < static_cast<int>(form->Frames()->size()); ++p)
        frame(p).SetThumbnail(&picture);
    form->RedimSelectorTimerTimer();
    ASSERT_EQ(form->Level(), 2);
    expectGridOfTheRule();
    for (TThumbnailFrame* f : *form->Frames())
        f->SetThumbnail(nullptr);
    form->RedimSelectorTimerTimer();
    ASSERT_EQ(form->Level(), 1);
    expectGridOfTheRule();
}

// The user changes the desktop's theme while a plan loaded at start-up is shown: the
// window takes the new frame, and the grid keeps its pictures.
TEST_F(UnderWindowManager, NewFrameAfterShowKeepsTheGridAndItsPictures) {
    // A position just beyond the first grid: the plan opens on the second level.
    const TLayoutEntry& first =
        LayoutTable(1, ChooseResolutionIndex(x.Monitor().width(), x.Monitor().height()));
    const int position = first.Columns * first.Rows + 1;
    const std::string plan = dir.file("Show.kvl");
    QImage slide(320, 240, QImage::Format_RGB32);
    slide.fill(Qt::darkCyan);
    ASSERT_NO_FATAL_FAILURE(kavlo::test::WritePicturePlan(plan, position, dir.file("Deck.kavlo"), slide));
    create({"-ld", plan});
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_EQ(form->Level(), 2);
    ASSERT_TRUE(frame(position).IsFilled());
    const QImage shown = *frame(position).ThumbnailImage->picture();
    const QMargins before = x.FrameExtents(window());

    // The theme comes back for the tests after this one, with the frame it gives.
    struct TRestore {
        std::function<void()> restore;
        ~TRestore() { restore(); }
    } restore{[&] {
        SetOpenboxTheme("Clearlooks");
        EXPECT_TRUE(QTest::qWaitFor([&] { return x.FrameExtents(window()) == before; }, 5000));
    }};
    ASSERT_NO_FATAL_FAILURE(SetOpenboxTheme("Onyx"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return x.FrameExtents(window()) != before && fitted(); }, 5000))
        << "frame " << testing::PrintToString(x.FrameExtents(window())) << ", outer "
        << testing::PrintToString(x.Outer(window()));
    EXPECT_EQ(x.Client(window()), area.marginsRemoved(x.FrameExtents(window())));
    EXPECT_EQ(form->Level(), 2);
    expectGridOfTheRule();
    for (int p = 1; p <= static_cast<int>(form->Frames()->size()); ++p)
        EXPECT_EQ(frame(p).IsFilled(), p == position) << "position " << p;
    ASSERT_TRUE(frame(position).IsFilled());
    EXPECT_EQ(*frame(position).ThumbnailImage->picture(), shown);
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // openbox announces itself and the work area once it manages the screen.
    {
        XServer x;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!(x.Connected() && x.ManagerRunning())) {
            if (!x.Connected() || std::chrono::steady_clock::now() > deadline) {
                std::fprintf(stderr, "no window manager runs on the display\n");
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    kavlo::widgets::Application app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
