#include "app/automation/TestAutomation.h"

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <functional>

namespace {

// A widget is named by its object name or its accessible name; a shown one wins.
QWidget* findWidget(const QString& name) {
  QWidget* hidden = nullptr;
  for (QWidget* widget : QApplication::allWidgets()) {
    if (widget->objectName() != name && widget->accessibleName() != name) continue;
    if (widget->isVisible()) return widget;
    if (!hidden) hidden = widget;
  }
  return hidden;
}

// A command by its text among the actions the app's widgets carry (the app menu's commands sit
// on the main window).
QAction* findAction(const QString& text) {
  for (QWidget* widget : QApplication::allWidgets())
    for (QAction* action : widget->actions())
      if (action->text() == text) return action;
  return nullptr;
}

// What an assistive reader would hear from the interface and those below it. Hidden parts
// are left out: a list keeps rows it has built but does not show.
void collectAccessibleText(QAccessibleInterface* node, QStringList& lines, int depth) {
  if (!node || depth > 40 || (depth > 0 && node->state().invisible)) return;
  for (const QAccessible::Text kind : {QAccessible::Name, QAccessible::Value}) {
    const QString text = node->text(kind);
    if (!text.isEmpty() && (lines.isEmpty() || lines.constLast() != text)) lines.append(text);
  }
  if (QAccessibleTextInterface* text = node->textInterface()) {
    const QString all = text->text(0, text->characterCount());
    if (!all.isEmpty() && (lines.isEmpty() || lines.constLast() != all)) lines.append(all);
  }
  for (int i = 0; i < node->childCount(); ++i)
    collectAccessibleText(node->child(i), lines, depth + 1);
}

QString widgetText(QWidget* widget) {
  if (auto* line = qobject_cast<QLineEdit*>(widget)) return line->text();
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* edit = qobject_cast<QTextEdit*>(widget)) return edit->toPlainText();
  if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) return edit->toPlainText();
  QStringList lines;
  collectAccessibleText(QAccessible::queryAccessibleInterface(widget), lines, 0);
  return lines.join(QLatin1Char('\n'));
}

// Counts the paints of one widget (a scroll area's viewport), for frame rates.
class PaintCounter : public QObject {
 public:
  static constexpr const char* name = "velto-paint-counter";
  explicit PaintCounter(QWidget* widget) : QObject(widget) {
    setObjectName(QLatin1String(name));
    // A scroll area draws on its viewport; other widgets on themselves.
    auto* area = qobject_cast<QAbstractScrollArea*>(widget);
    (area ? area->viewport() : widget)->installEventFilter(this);
  }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};

// Whether an animation with an end runs in `window` (a fade or a glide that a shot would catch
// halfway); one that loops for ever never ends and does not count.
bool animating(const QWidget* window) {
  for (const QAbstractAnimation* animation : window->findChildren<QAbstractAnimation*>())
    if (animation->state() == QAbstractAnimation::Running && animation->totalDuration() >= 0)
      return true;
  return false;
}

// A centre's own account of its first load: its own mark, else that of the first shown part of
// it that keeps one (a page inside the centre); empty for a widget that is no centre.
QString loadStateOf(const QWidget* widget) {
  const QVariant own = widget->property("centreLoadState");
  if (own.isValid()) return own.toString();
  for (const QWidget* part : widget->findChildren<QWidget*>()) {
    const QVariant state = part->property("centreLoadState");
    if (state.isValid() && part->isVisible()) return state.toString();
  }
  return {};
}

QJsonArray rectInWindow(const QWidget* widget) {
  const QPoint at = widget->mapTo(widget->window(), QPoint(0, 0));
  return {at.x(), at.y(), widget->width(), widget->height()};
}

QJsonObject failure(const QString& error) {
  return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
}

QJsonObject answer(const QJsonObject& request) {
  const QString command = request.value(QStringLiteral("command")).toString();
  const QString name = request.value(QStringLiteral("name")).toString();
  if (command == QLatin1String("grab")) {
    const QString path = request.value(QStringLiteral("path")).toString();
    // The whole display, every window of the app on it.
    if (name.isEmpty() && request.value(QStringLiteral("screen")).toBool()) {
      QScreen* screen = QGuiApplication::primaryScreen();
      if (!screen || !screen->grabWindow(0).save(path, "PNG"))
        return failure(QStringLiteral("cannot write ") + path);
      return QJsonObject{{QStringLiteral("ok"), true}};
    }
    QWidget* window = name.isEmpty() ? QApplication::activeWindow() : findWidget(name);
    if (!window) return failure(QStringLiteral("no window"));
    // "screen" takes what the display shows, web pages drawn by the engine included; the
    // window goes on top first, so that the shot is of it and not of a window over it.
    QWidget* top = window->window();
    const bool fromScreen = request.value(QStringLiteral("screen")).toBool() && top->screen();
    if (fromScreen) {
      top->raise();
      QGuiApplication::sync();
      QCoreApplication::processEvents();
    }
    const QPixmap shot = fromScreen ? top->screen()->grabWindow(top->winId()) : top->grab();
    if (!shot.save(path, "PNG")) return failure(QStringLiteral("cannot write ") + path);
    return QJsonObject{{QStringLiteral("ok"), true}};
  }
  if (command == QLatin1String("pid"))
    return QJsonObject{{QStringLiteral("ok"), true},
                       {QStringLiteral("pid"), double(QCoreApplication::applicationPid())}};
  if (command == QLatin1String("trigger")) {
    // A command of the app's menus by its text, as the menu or its shortcut would run it.
    QAction* action = findAction(name);
    if (!action) return failure(QStringLiteral("no command named ") + name);
    if (!action->isEnabled()) return failure(name + QStringLiteral(" is disabled"));
    // "later": answered first and run on the next turn, for a command that opens a modal panel
    // (whose own loop would hold the answer, and every request after it, until it closes).
    if (request.value(QStringLiteral("later")).toBool())
      QTimer::singleShot(0, action, &QAction::trigger);
    else
      action->trigger();
    return QJsonObject{{QStringLiteral("ok"), true}};
  }
  if (command == QLatin1String("windows")) {
    QJsonArray windows;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (!window->isVisible()) continue;
      windows.append(QJsonObject{{QStringLiteral("name"), window->objectName()},
                                 {QStringLiteral("title"), window->windowTitle()}});
    }
    return QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("windows"), windows}};
  }
  if (command == QLatin1String("close")) {
    // Closes the shown top-level windows of that name and title, as their close button would.
    const QString title = request.value(QStringLiteral("title")).toString();
    int closed = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->isVisible() && window->objectName() == name && window->windowTitle() == title)
        closed += window->close() ? 1 : 0;
    return QJsonObject{{QStringLiteral("ok"), closed > 0}};
  }
  QWidget* widget = findWidget(name);
  if (command == QLatin1String("find")) {
    return QJsonObject{{QStringLiteral("ok"), true},
                       {QStringLiteral("found"), widget != nullptr},
                       {QStringLiteral("visible"), widget && widget->isVisible()},
                       {QStringLiteral("enabled"), widget && widget->isEnabled()},
                       {QStringLiteral("animating"), widget && animating(widget->window())},
                       // A centre's own account of its first load; empty for other widgets.
                       {QStringLiteral("loadState"), widget ? loadStateOf(widget) : QString()},
                       // Where it lies in its window: x, y, width, height.
                       {QStringLiteral("rect"), widget ? rectInWindow(widget) : QJsonArray()}};
  }
  if (!widget) return failure(QStringLiteral("no widget named ") + name);
  if (command == QLatin1String("text"))
    return QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("text"), widgetText(widget)}};
  if (command == QLatin1String("paints")) {
    // The paints since the last "paints" of this widget.
    // Found by name: the counter has no meta-object of its own for findChild to tell it by.
    auto* counter = dynamic_cast<PaintCounter*>(
        widget->findChild<QObject*>(PaintCounter::name, Qt::FindDirectChildrenOnly));
    if (!counter) counter = new PaintCounter(widget);
    const int count = counter->count;
    counter->count = 0;
    return QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("paints"), count}};
  }
  if (command == QLatin1String("reveal")) {
    // Every scroll area around the widget moves until it is in view, "margin" pixels of what
    // stands above and below it too, as a screenshot of it wants.
    // A widget just shown has its place once the layouts ran; a glide under way would carry
    // the area on past it, so it stops where it is.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const int margin = request.value(QStringLiteral("margin")).toInt(50);
    for (QWidget* outer = widget->parentWidget(); outer; outer = outer->parentWidget()) {
      auto* area = qobject_cast<QScrollArea*>(outer);
      if (!area || !area->widget()) continue;
      for (auto* glide : area->window()->findChildren<QPropertyAnimation*>())
        if (glide->targetObject() == area->verticalScrollBar()) glide->stop();
      area->ensureWidgetVisible(widget, 50, margin);
    }
    return QJsonObject{{QStringLiteral("ok"), widget->isVisible()}};
  }
  if (!widget->isVisible() || !widget->isEnabled())
    return failure(name + QStringLiteral(" is hidden or disabled"));
  if (command == QLatin1String("click")) {
    // A point given as fractions of the widget, its middle otherwise.
    const double x = request.value(QStringLiteral("x")).toDouble(0.5);
    const double y = request.value(QStringLiteral("y")).toDouble(0.5);
    QTest::mouseClick(widget, Qt::LeftButton, {},
                      QPoint(int(widget->width() * x), int(widget->height() * y)));
    return QJsonObject{{QStringLiteral("ok"), true}};
  }
  if (command == QLatin1String("type")) {
    widget->activateWindow();
    widget->setFocus(Qt::OtherFocusReason);
    const QString text = request.value(QStringLiteral("text")).toString();
    bool ascii = true;
    for (const QChar c : text) ascii = ascii && c.unicode() >= 0x20 && c.unicode() < 0x7f;
    if (ascii) {
      QTest::keyClicks(widget, text);
    } else {
      // Chinese text arrives as an input method's commit, as it does from a real one.
      QInputMethodEvent commit;
      commit.setCommitString(text);
      QApplication::sendEvent(widget, &commit);
    }
    return QJsonObject{{QStringLiteral("ok"), true}};
  }
  if (command == QLatin1String("scroll")) {
    // Wheel notches as a mouse sends them, over the middle of what scrolls; positive turns
    // toward the top. The answer says whether the top is reached.
    auto* area = qobject_cast<QAbstractScrollArea*>(widget);
    QWidget* target = area ? area->viewport() : widget;
    const int steps = request.value(QStringLiteral("steps")).toInt(1);
    const QPoint at(target->width() / 2, target->height() / 2);
    for (int i = 0; i < std::abs(steps); ++i) {
      QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, steps > 0 ? 120 : -120),
                        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(target, &wheel);
    }
    const QScrollBar* bar = area ? area->verticalScrollBar() : nullptr;
    return QJsonObject{{QStringLiteral("ok"), true},
                       {QStringLiteral("atTop"), !bar || bar->value() == bar->minimum()}};
  }
  if (command == QLatin1String("key")) {
    const QKeySequence sequence(request.value(QStringLiteral("key")).toString());
    if (sequence.isEmpty()) return failure(QStringLiteral("unknown key"));
    widget->setFocus(Qt::OtherFocusReason);
    QTest::keySequence(widget, sequence);
    return QJsonObject{{QStringLiteral("ok"), true}};
  }
  return failure(QStringLiteral("unknown command ") + command);
}

// Runs "script" in the page of the shown web view in the widget of that name (or the widget
// itself), as the page's own scripts run, and answers with what it gave back.
// The program's web views answer scripts through their meta-object, so this hook does not link
// the web engine (the login window must start without it).
constexpr const char* kEvaluate = "evaluateForToken(QString,int)";

bool canEvaluate(const QWidget* widget) {
  return widget && widget->metaObject()->indexOfMethod(kEvaluate) >= 0;
}

// Takes one view's answer to one script, matched by its token.
class ScriptAnswer : public QObject {
  Q_OBJECT

 public:
  ScriptAnswer(int token, std::function<void(const QJsonObject&)> reply, QObject* view)
      : QObject(view), token_(token), reply_(std::move(reply)) {}

 public Q_SLOTS:
  void evaluated(int token, const QVariant& result) {
    if (token != token_) return;
    reply_(QJsonObject{{QStringLiteral("ok"), true},
                       {QStringLiteral("result"), QJsonValue::fromVariant(result)}});
    deleteLater();
  }

 private:
  int token_;
  std::function<void(const QJsonObject&)> reply_;
};

void evaluate(const QJsonObject& request, const std::function<void(const QJsonObject&)>& reply) {
  const QString name = request.value(QStringLiteral("name")).toString();
  // "window": the shown top-level window whose title begins with it, where several hold a
  // widget of that name (one document window per file).
  const QString title = request.value(QStringLiteral("window")).toString();
  QWidget* widget = nullptr;
  if (title.isEmpty()) {
    widget = findWidget(name);
  } else {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->isVisible() && top->windowTitle().startsWith(title))
        widget = top->objectName() == name ? top : top->findChild<QWidget*>(name);
  }
  QWidget* view = canEvaluate(widget) ? widget : nullptr;
  // A view may hold more than one page (a spare one, a small one beside it): the largest shown.
  if (widget && !view)
    for (QWidget* child : widget->findChildren<QWidget*>())
      if (canEvaluate(child) && child->isVisible() &&
          (!view || child->width() * child->height() > view->width() * view->height()))
        view = child;
  if (!view) return reply(failure(QStringLiteral("no web view in ") + name));
  static int nextToken = 0;
  const int token = ++nextToken;
  auto* answer = new ScriptAnswer(token, reply, view);
  QObject::connect(view, SIGNAL(scriptEvaluated(int, QVariant)), answer,
                   SLOT(evaluated(int, QVariant)));
  QMetaObject::invokeMethod(view, "evaluateForToken",
                            Q_ARG(QString, request.value(QStringLiteral("script")).toString()),
                            Q_ARG(int, token));
}

}  // namespace

void TestAutomation::startFromEnvironment(QObject* parent) {
  const QString path = qEnvironmentVariable(socketVariable);
  if (path.isEmpty()) return;
  auto* server = new QLocalServer;
  // Only this user may drive the app.
  server->setSocketOptions(QLocalServer::UserAccessOption);
  QLocalServer::removeServer(path);
  if (!server->listen(path)) {
    qWarning("test automation: cannot listen on %s", qPrintable(path));
    delete server;
    return;
  }
  new TestAutomation(server, parent);
}

TestAutomation::TestAutomation(QLocalServer* server, QObject* parent)
    : QObject(parent), server_(server) {
  server_->setParent(this);
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) serve(socket);
  });
}

void TestAutomation::serve(QLocalSocket* socket) {
  connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  connect(socket, &QLocalSocket::readyRead, socket, [socket] {
    // A command may run a nested event loop (a menu, a file dialog) in which the client leaves
    // and the socket is deleted: nothing is read from it after that.
    const QPointer guard(socket);
    const auto reply = [guard](const QJsonObject& answer) {
      if (guard) guard->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
    };
    while (guard && guard->canReadLine()) {
      const QJsonDocument request = QJsonDocument::fromJson(guard->readLine());
      // The answer repeats the request's "id", so that a client which stopped waiting for one
      // answer does not take it for the answer to its next request.
      const QJsonValue id = request.object().value(QStringLiteral("id"));
      const auto replyTo = [reply, id](QJsonObject answer) {
        if (!id.isUndefined()) answer.insert(QStringLiteral("id"), id);
        reply(answer);
      };
      if (!request.isObject()) {
        replyTo(failure(QStringLiteral("not a JSON object")));
      } else if (request.object().value(QStringLiteral("command")) == QLatin1String("evaluate")) {
        evaluate(request.object(), replyTo);
      } else {
        replyTo(answer(request.object()));
      }
    }
  });
}

#include "TestAutomation.moc"
