// The mascot's swim against a real desktop: an X server of its own with openbox and another
// process's window. The mascot lands on that window's swim line (frame included), turns at its
// ends, and glides to the corner 4 s after the window closes; the bare server, with no
// compositor, gets the shaped window. Steps are driven by a test clock, never by waiting.
#include "features/taskboard/DesktopSwimSource.h"
#include "features/taskboard/FloatingWindowView.h"
#include "features/taskboard/GIFCyclerService.h"
#include "features/taskboard/MascotStateRig.h"
#include "platform/DesktopControl.h"
#include "state/AppState.h"
#include "state/BubbleColor.h"
#include "state/FeatureConfigService.h"
#include "support/ClientRig.h"
#include "support/DelayedSteps.h"
#include "support/TestEnvironment.h"
#include "ui/MascotColors.h"

#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;

// A server of the test's own, so other programs' windows never get in the way; the window layer
// speaks to it through DISPLAY while Qt stays on the shared display. It does not reset when its
// last client leaves, as a desktop does not: the window layer connects once a call, and on a
// loaded machine the next call met the server in the middle of its reset and could not connect.
class PrivateDesktop {
 public:
  PrivateDesktop() {
    server_.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1920x1080x24",
                                           "-nolisten", "tcp", "-noreset"});
    if (!server_.waitForReadyRead(20000)) return;
    display_ = ":" + server_.readLine().trimmed();
    previous_ = qgetenv("DISPLAY");
    qputenv("DISPLAY", display_);
  }
  ~PrivateDesktop() {
    for (QProcess* process : {&window_, &manager_}) {
      process->kill();
      process->waitForFinished();
    }
    server_.terminate();
    server_.waitForFinished();
    qputenv("DISPLAY", previous_);
  }
  bool isUp() const { return !display_.isEmpty(); }
  void startManager() { start(manager_, "openbox", {"--sm-disable"}); }
  void restartManager() {
    manager_.kill();
    manager_.waitForFinished();
    startManager();
  }
  std::string managerState() const { return stateOf(manager_); }
  std::string windowState() const { return stateOf(window_); }
  void openWindow() { start(window_, "xmessage", {"-geometry", "500x300+300+300", "Velto 泳道"}); }
  void closeWindow() {
    window_.kill();
    window_.waitForFinished();
  }

 private:
  void start(QProcess& process, const QString& program, const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display_));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    process.waitForStarted();
  }

  static std::string stateOf(const QProcess& process) {
    return process.state() == QProcess::Running
               ? std::string("running")
               : "ended with " + std::to_string(process.exitCode()) + " (" +
                     process.errorString().toStdString() + ")";
  }

  QProcess server_;
  QProcess manager_;
  QProcess window_;
  QByteArray display_;
  QByteArray previous_;
};

bool hasTools() {
  return !QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty() &&
         !QStandardPaths::findExecutable(QStringLiteral("xmessage")).isEmpty();
}

TEST(SwimDesktopTest, TheMascotFollowsAnotherProgramsWindowAndRestsWhenItCloses) {
  if (!hasTools()) GTEST_SKIP() << "openbox or xmessage is not installed";
  PrivateDesktop desktop;
  ASSERT_TRUE(desktop.isUp());
  DesktopControl& control = DesktopControl::system();
  EXPECT_FALSE(control.hasCompositor());  // a bare server: the floating window is shaped
  desktop.startManager();
  // The manager's own window first, so that it frames the other program's window as it maps.
  // A tool that does not come up on a loaded machine is started once more; a second miss fails
  // the case, so that the swim never goes untested unnoticed.
  const auto managerUp = [&] { return !control.windows().isEmpty(); };
  if (!waitUntil(managerUp, 30s)) {
    desktop.restartManager();
    ASSERT_TRUE(waitUntil(managerUp, 30s))
        << "the window manager never showed a window: " << desktop.managerState();
  }
  desktop.openWindow();
  // The other program's window, 500 x 300, with the frame the manager draws around it.
  const auto framedWindow = [&]() -> std::optional<QRect> {
    for (const DesktopWindow& window : control.windows())
      if (window.frame.width() >= 500 && window.frame.height() > 300) return window.frame;
    return std::nullopt;
  };
  if (!waitUntil([&] { return framedWindow().has_value(); }, 30s)) {
    desktop.closeWindow();
    desktop.openWindow();
    ASSERT_TRUE(waitUntil([&] { return framedWindow().has_value(); }, 30s))
        << "the other program's window never showed framed: " << desktop.windowState();
  }
  const QRect frame = *framedWindow();

  ManualClock clock;
  DelayedSteps steps(clock);
  double now = 1;
  DesktopSwimSource source(control, [] { return quint64(0); });
  PelkoAnimationService swim(source, steps.scheduler(), [&now] { return now; });
  QWidget floating(nullptr, Qt::Tool | Qt::FramelessWindowHint);
  floating.setGeometry(1800, 1000, 80, 80);
  swim.setFloatingWindow(&floating);

  swim.refreshTarget(true);
  ASSERT_TRUE(swim.swim().hasTarget());
  while (swim.swim().isGliding()) {
    now += 0.033;
    swim.tick();
  }
  // The window stands 16 above the mascot's frame, whose top is 48 above the window followed.
  EXPECT_EQ(floating.pos(), QPoint(frame.x() + frame.width() - 80, frame.y() - 48 - 16));
  bool turned = false;
  for (int i = 0; i < 1000 && !turned; ++i) {
    now += 0.033;
    swim.tick();
    turned = swim.isFlipped();
  }
  EXPECT_TRUE(turned);
  EXPECT_EQ(floating.x(), frame.x());

  desktop.closeWindow();
  ASSERT_TRUE(waitUntil(
      [&] {
        swim.pollFrontWindow();
        return !swim.swim().hasTarget();
      },
      30s));
  steps.advance(3999ms);
  EXPECT_FALSE(swim.swim().isGliding());
  steps.advance(1ms);
  ASSERT_TRUE(swim.swim().isGlidingToIdle());
  now += 20;
  swim.tick();
  EXPECT_EQ(QPointF(floating.pos()),
            PelkoSwim::idleCorner(source.availableArea()) - QPointF(0, 16));
}

// A compositing manager is known by its owning the screen's _NET_WM_CM_S<n> selection: while
// a client of the server holds it the desktop counts as blending, and once it lets go, not.
TEST(CompositorTest, ADisplayBlendsWhileAClientOwnsItsCompositingSelection) {
  PrivateDesktop desktop;
  ASSERT_TRUE(desktop.isUp());
  DesktopControl& control = DesktopControl::system();
  EXPECT_FALSE(control.hasCompositor());
  Display* manager = XOpenDisplay(nullptr);
  ASSERT_NE(manager, nullptr);
  const Window window =
      XCreateSimpleWindow(manager, DefaultRootWindow(manager), 0, 0, 1, 1, 0, 0, 0);
  const Atom selection = XInternAtom(manager, "_NET_WM_CM_S0", False);
  XSetSelectionOwner(manager, selection, window, CurrentTime);
  XSync(manager, False);
  EXPECT_TRUE(control.hasCompositor());
  XSetSelectionOwner(manager, selection, None, CurrentTime);
  XSync(manager, False);
  EXPECT_FALSE(control.hasCompositor());
  XCloseDisplay(manager);
}

// The mascot's services on the shared display, which runs no compositor.
class ShapedWindowTest : public testing::Test, public MascotStateRig {
 protected:
  void SetUp() override { ASSERT_TRUE(startState()); }

  GIFCyclerService cycler{GIFCyclerService::resourceFolder()};
  DesktopSwimSource source{DesktopControl::system(), [] { return quint64(0); }};
  PelkoAnimationService swim{source};
};

TEST_F(ShapedWindowTest, WithoutACompositorTheWindowIsCutToTheBallAndTheBubble) {
  QWidget floating(nullptr, Qt::Tool | Qt::FramelessWindowHint);
  auto* view = new FloatingWindowView(*state, swim, cycler, {}, &floating);
  floating.resize(80, 80);
  view->setShaped(true);
  floating.show();
  EXPECT_EQ(floating.mask(), QRegion(QRect(0, 0, 80, 80), QRegion::Ellipse));
  state->setIsAuthenticated(true);
  state->showBubble(QStringLiteral("早上好，林晓 👋"), BubbleColor::success, 0);
  ASSERT_NE(view->bubble(), nullptr);
  EXPECT_EQ(floating.mask(), view->shape());
  EXPECT_EQ(floating.mask(), QRegion(view->ball()->geometry(), QRegion::Ellipse) +
                                 view->bubble()->outline().translated(view->bubble()->pos()));
}

// The window as the app makes it (translucent, above the others) on this server, which runs no
// compositor, over a white window: the bubble shows in its own colour, and around it, where its
// view is clear, the white behind shows and not black.
TEST_F(ShapedWindowTest, WithoutACompositorTheBubbleIsOpaqueAndNothingAroundItShowsBlack) {
  // Only the X server itself cuts a window and draws it without blending.
  if (QGuiApplication::platformName() != QLatin1String("xcb"))
    GTEST_SKIP() << "needs the xcb platform, not " << QGuiApplication::platformName().toStdString();
  QWidget behind(nullptr, Qt::FramelessWindowHint);
  QPalette white;
  white.setColor(QPalette::Window, Qt::white);
  behind.setPalette(white);
  behind.setAutoFillBackground(true);
  behind.setGeometry(300, 300, 800, 300);
  behind.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&behind));
  QWidget floating(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                Qt::WindowDoesNotAcceptFocus);
  floating.setAttribute(Qt::WA_TranslucentBackground);
  auto* layout = new QVBoxLayout(&floating);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSizeConstraint(QLayout::SetNoConstraint);
  auto* view = new FloatingWindowView(*state, swim, cycler, {});
  layout->addWidget(view);
  floating.setGeometry(600, 400, 80, 80);
  view->setShaped(true);
  floating.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&floating));
  state->setIsAuthenticated(true);
  state->showBubble(QStringLiteral("早上好，林晓 👋"), BubbleColor::success, 0);
  BubbleTooltipView* bubble = view->bubble();
  ASSERT_NE(bubble, nullptr);
  EXPECT_TRUE(bubble->isOpaque());

  const auto onScreen = [&](const QPoint& inBubble) {
    const QPoint at = floating.geometry().topLeft() + bubble->mapTo(&floating, inBubble);
    const QImage pixel =
        QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage();
    return pixel.isNull() ? QColor() : pixel.pixelColor(0, 0);
  };
  const QRect body =
      BubbleTooltipView::geometryFor(bubble->message(), bubble->side(), QSizeF(bubble->size()))
          .body.toAlignedRect();
  const QColor fill = MascotColors::bubble(BubbleColor::success).fill;
  // Where the body's text leaves it bare, at its left end, and the clear corner above it.
  const QPoint inBody(body.left() + 4, body.center().y());
  const QPoint clear(2, 2);
  ASSERT_TRUE(waitUntil([&] { return onScreen(inBody) == fill; }))
      << onScreen(inBody).name().toStdString() << " for " << fill.name().toStdString();
  EXPECT_EQ(onScreen(clear), QColor(Qt::white)) << onScreen(clear).name().toStdString();
  // Just outside the body's top edge, where the shadow would fall.
  EXPECT_EQ(onScreen(QPoint(body.center().x(), body.top() - 2)), QColor(Qt::white));
}

}  // namespace
