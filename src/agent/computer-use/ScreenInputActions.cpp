#include "agent/computer-use/ScreenInputActions.h"

#include "agent/computer-use/ComputerUse.h"
#include "agent/computer-use/ComputerUseGate.h"
#include "agent/computer-use/MainThreadCall.h"
#include "agent/computer-use/ScreenshotService.h"
#include "agent/server/ActionCall.h"
#include "agent/server/ActionReply.h"
#include "core/JsonRead.h"
#include "core/LeadingCharacters.h"
#include "platform/DesktopControl.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QJsonArray>
#include <QMimeData>
#include <QScreen>
#include <QtMath>

#include <algorithm>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

QByteArray inputUnavailable() {
  return ActionReply::error(QStringLiteral("computer-use not available: 本机没有接入电脑操控"));
}

void inputPause(std::chrono::milliseconds span) {
  std::this_thread::sleep_for(span);
}

// A number argument: a JSON number; a number given as text counts as missing.
std::optional<double> inputNumber(const QJsonObject& arguments, const char* key) {
  return JsonRead::number(arguments, QLatin1String(key));
}

QPoint inputPoint(double x, double y) {
  return QPoint(qRound(x), qRound(y));
}

QString inputSession(const ActionCall& call) {
  return ComputerUseGate::sessionOf(
      JsonRead::stringOr(call.arguments, QStringLiteral("session_id")));
}

QByteArray inputUnavailableReason(const QString& unavailable) {
  return ActionReply::error(QStringLiteral("computer-use unavailable: ") + unavailable);
}

// An input action's body runs with the gate's hold taken: the computer-use parts first, then
// the gate and the desktop's availability, in that order; otherwise their refusal answers.
template <typename Body>
QByteArray withInputHold(const ActionCall& call, Body body) {
  if (!call.computerUse) return inputUnavailable();
  const ComputerUse& cu = *call.computerUse;
  QByteArray refusal;
  const std::unique_ptr<ComputerUseGate::Hold> hold = cu.gate.enter(inputSession(call), &refusal);
  if (!hold) return refusal;
  const QString unavailable = cu.desktop.unavailableReason();
  if (!unavailable.isEmpty()) return inputUnavailableReason(unavailable);
  return body(cu, *hold);
}

// A place named by two number arguments, as given and on the desktop's pixel grid.
struct InputPlace {
  double x = 0;
  double y = 0;
  QPoint point;
};

std::optional<InputPlace> inputPlace(const QJsonObject& arguments, const char* xKey,
                                     const char* yKey) {
  const std::optional<double> x = inputNumber(arguments, xKey);
  const std::optional<double> y = inputNumber(arguments, yKey);
  if (!x || !y) return std::nullopt;
  return InputPlace{*x, *y, inputPoint(*x, *y)};
}

QByteArray inputFailed(const QString& what) {
  return ActionReply::error(QStringLiteral("input failed: ") + what +
                            QStringLiteral("（事件没有送达桌面）"));
}

QByteArray inputClick(DesktopControl& desktop, DesktopControl::Button button, QPoint point,
                      int clicks) {
  if (!desktop.movePointer(point)) return inputFailed(QStringLiteral("mouse move"));
  for (int i = 0; i < clicks; ++i) {
    if (!desktop.setButton(button, true)) return inputFailed(QStringLiteral("mouse down"));
    inputPause(50ms);
    if (!desktop.setButton(button, false)) return inputFailed(QStringLiteral("mouse up"));
    if (clicks > 1) inputPause(60ms);
  }
  return {};
}

// Key names of the agent and the X keysyms they stand for.
const QHash<QString, QString>& inputKeyTable() {
  static const QHash<QString, QString> table = [] {
    QHash<QString, QString> keys{
        {QStringLiteral("return"), QStringLiteral("Return")},
        {QStringLiteral("enter"), QStringLiteral("Return")},
        {QStringLiteral("tab"), QStringLiteral("Tab")},
        {QStringLiteral("space"), QStringLiteral("space")},
        {QStringLiteral("delete"), QStringLiteral("BackSpace")},
        {QStringLiteral("backspace"), QStringLiteral("BackSpace")},
        {QStringLiteral("forwarddelete"), QStringLiteral("Delete")},
        {QStringLiteral("escape"), QStringLiteral("Escape")},
        {QStringLiteral("esc"), QStringLiteral("Escape")},
        {QStringLiteral("left"), QStringLiteral("Left")},
        {QStringLiteral("right"), QStringLiteral("Right")},
        {QStringLiteral("down"), QStringLiteral("Down")},
        {QStringLiteral("up"), QStringLiteral("Up")},
        {QStringLiteral("home"), QStringLiteral("Home")},
        {QStringLiteral("end"), QStringLiteral("End")},
        {QStringLiteral("pageup"), QStringLiteral("Prior")},
        {QStringLiteral("pagedown"), QStringLiteral("Next")},
    };
    for (int f = 1; f <= 12; ++f)
      keys.insert(QStringLiteral("f%1").arg(f), QStringLiteral("F%1").arg(f));
    for (char c = 'a'; c <= 'z'; ++c) keys.insert(QString(QLatin1Char(c)), QString(QLatin1Char(c)));
    for (char c = '0'; c <= '9'; ++c) keys.insert(QString(QLatin1Char(c)), QString(QLatin1Char(c)));
    return keys;
  }();
  return table;
}

// The agent speaks of a Mac keyboard; the command key's shortcuts are Control's here.
const QHash<QString, QString>& inputModifierTable() {
  static const QHash<QString, QString> table{
      {QStringLiteral("cmd"), QStringLiteral("Control_L")},
      {QStringLiteral("command"), QStringLiteral("Control_L")},
      {QStringLiteral("ctrl"), QStringLiteral("Control_L")},
      {QStringLiteral("control"), QStringLiteral("Control_L")},
      {QStringLiteral("shift"), QStringLiteral("Shift_L")},
      {QStringLiteral("alt"), QStringLiteral("Alt_L")},
      {QStringLiteral("option"), QStringLiteral("Alt_L")},
      {QStringLiteral("super"), QStringLiteral("Super_L")},
      {QStringLiteral("win"), QStringLiteral("Super_L")},
      {QStringLiteral("meta"), QStringLiteral("Super_L")},
  };
  return table;
}

struct KeyCombo {
  QStringList modifiers;
  QString key;  // empty for modifiers alone
  QString refusal;
};

KeyCombo inputParseKeys(const QString& keys) {
  KeyCombo combo;
  for (const QString& raw : keys.toLower().split(QLatin1Char('+'))) {
    const QString piece = raw.trimmed();
    if (const auto modifier = inputModifierTable().constFind(piece);
        modifier != inputModifierTable().constEnd()) {
      if (!combo.modifiers.contains(*modifier)) combo.modifiers.append(*modifier);
      continue;
    }
    const auto key = inputKeyTable().constFind(piece);
    if (key == inputKeyTable().constEnd()) {
      combo.refusal = QStringLiteral("unknown key: \"") + piece +
                      QStringLiteral(
                          "\"（可用: 字母、数字、f1-f12、return、tab、space、"
                          "delete、escape、方向键、home、end、pageup、pagedown，"
                          "修饰键 cmd/ctrl/shift/alt）");
      return combo;
    }
    if (!combo.key.isEmpty()) {
      combo.refusal = QStringLiteral("more than one key in \"") + keys +
                      QStringLiteral("\"：一次只按一个键，可加修饰键");
      return combo;
    }
    combo.key = *key;
  }
  return combo;
}

// Presses the combination: modifiers down, the key down and up, modifiers up in reverse.
QByteArray inputPressCombo(DesktopControl& desktop, const KeyCombo& combo) {
  QStringList pressed;
  QByteArray failure;
  for (const QString& modifier : combo.modifiers) {
    if (!desktop.setKey(modifier, true)) {
      failure = inputFailed(QStringLiteral("key ") + modifier);
      break;
    }
    pressed.append(modifier);
  }
  if (failure.isEmpty() && !combo.key.isEmpty()) {
    if (!desktop.setKey(combo.key, true)) {
      failure = inputFailed(QStringLiteral("key ") + combo.key);
    } else {
      inputPause(50ms);
      if (!desktop.setKey(combo.key, false))
        failure = inputFailed(QStringLiteral("key ") + combo.key);
    }
  } else if (failure.isEmpty()) {
    inputPause(50ms);
  }
  // Never leave a modifier held down, whatever failed.
  for (auto it = pressed.crbegin(); it != pressed.crend(); ++it) desktop.setKey(*it, false);
  return failure;
}

// The clipboard's every format, so that it can be put back as it was.
struct ClipboardCopy {
  QList<std::pair<QString, QByteArray>> formats;
};

ClipboardCopy inputSaveClipboard() {
  ClipboardCopy copy;
  if (const QMimeData* data = QGuiApplication::clipboard()->mimeData()) {
    for (const QString& format : data->formats()) copy.formats.append({format, data->data(format)});
  }
  return copy;
}

void inputRestoreClipboard(const ClipboardCopy& copy) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (copy.formats.isEmpty()) {
    clipboard->clear();
    return;
  }
  auto* data = new QMimeData;
  for (const auto& [format, bytes] : copy.formats) data->setData(format, bytes);
  clipboard->setMimeData(data);
}

std::optional<QByteArray> inputGrantOfFront(const ComputerUse& cu) {
  return cu.gate.refuseWindow(cu.desktop.activeWindow());
}

std::optional<QByteArray> inputGrantAt(const ComputerUse& cu, QPoint point) {
  return cu.gate.refuseWindow(cu.desktop.windowAt(point));
}

}  // namespace

QByteArray ScreenInputActions::getScreenInfo(const ActionCall&) {
  struct Screens {
    QJsonArray records;
    QJsonObject main;
  };
  const std::optional<Screens> screens = callOnMainThread<Screens>([] {
    Screens result;
    const QList<QScreen*> all = QGuiApplication::screens();
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary && !all.isEmpty()) primary = all.first();
    for (int i = 0; i < all.size(); ++i) {
      const QScreen* screen = all.at(i);
      const qreal scale = screen->devicePixelRatio();
      // Desktop pixels, the space of the mouse actions (origin top-left, y down).
      const QRect geometry = screen->geometry();
      const QJsonObject record{
          {QStringLiteral("index"), i},
          {QStringLiteral("width"), qFloor(geometry.width() * scale)},
          {QStringLiteral("height"), qFloor(geometry.height() * scale)},
          {QStringLiteral("scale"), scale},
          {QStringLiteral("origin_x"), qFloor(geometry.x() * scale)},
          {QStringLiteral("origin_y"), qFloor(geometry.y() * scale)},
          {QStringLiteral("is_main"), screen == primary},
      };
      result.records.append(record);
      if (screen == primary) result.main = record;
    }
    return result;
  });
  if (!screens || screens->main.isEmpty())
    return ActionReply::error(QStringLiteral("no_screen_available"));
  return ActionReply::ok({{QStringLiteral("width"), screens->main.value(QStringLiteral("width"))},
                          {QStringLiteral("height"), screens->main.value(QStringLiteral("height"))},
                          {QStringLiteral("scale"), screens->main.value(QStringLiteral("scale"))},
                          {QStringLiteral("screens"), screens->records}});
}

QByteArray ScreenInputActions::screenshot(const ActionCall& call) {
  if (!call.computerUse) return inputUnavailable();
  const ComputerUse& cu = *call.computerUse;
  const qint64 index =
      JsonRead::integer(call.arguments, QStringLiteral("display_index")).value_or(0);
  const QByteArray failed =
      ActionReply::error(QStringLiteral("screenshot failed - check screen recording permission"));
  // Where nothing can be captured, no window can be asked about either.
  if (!cu.desktop.unavailableReason().isEmpty()) return failed;
  // A picture of the screen shows what the window in front shows.
  if (std::optional<QByteArray> refusal = inputGrantOfFront(cu)) return *refusal;
  const ScreenshotResult result =
      cu.screenshots.captureScreenshot(static_cast<int>(std::clamp<qint64>(index, -1, 1 << 16)));
  if (!result.success || !result.path) return failed;
  return ActionReply::ok({{QStringLiteral("path"), *result.path},
                          {QStringLiteral("resolution"), result.resolution.value_or(QString())}});
}

QByteArray ScreenInputActions::mouseClick(const ActionCall& call) {
  return withInputHold(call, [&](const ComputerUse& cu, ComputerUseGate::Hold& hold) {
    const std::optional<InputPlace> at = inputPlace(call.arguments, "x", "y");
    if (!at) return ActionReply::error(QStringLiteral("missing x, y"));
    const QString button =
        JsonRead::string(call.arguments, QStringLiteral("button")).value_or(QStringLiteral("left"));
    DesktopControl::Button pressed = DesktopControl::Button::left;
    int clicks = 1;
    if (button == QLatin1String("right")) {
      pressed = DesktopControl::Button::right;
    } else if (button == QLatin1String("middle")) {
      pressed = DesktopControl::Button::middle;
    } else if (button == QLatin1String("double")) {
      clicks = 2;
    } else if (button != QLatin1String("left")) {
      return ActionReply::error(QStringLiteral("unknown button: \"") + button +
                                QStringLiteral("\"（可用: left、right、double、middle）"));
    }
    if (std::optional<QByteArray> grant = inputGrantAt(cu, at->point)) return *grant;
    hold.operate();
    if (QByteArray failed = inputClick(cu.desktop, pressed, at->point, clicks); !failed.isEmpty())
      return failed;
    return ActionReply::ok({{QStringLiteral("action"), QStringLiteral("mouse_click")},
                            {QStringLiteral("x"), at->x},
                            {QStringLiteral("y"), at->y},
                            {QStringLiteral("button"), button}});
  });
}

QByteArray ScreenInputActions::mouseMove(const ActionCall& call) {
  return withInputHold(call, [&](const ComputerUse& cu, ComputerUseGate::Hold& hold) {
    const std::optional<InputPlace> at = inputPlace(call.arguments, "x", "y");
    if (!at) return ActionReply::error(QStringLiteral("missing x, y"));
    if (std::optional<QByteArray> grant = inputGrantAt(cu, at->point)) return *grant;
    hold.operate();
    if (!cu.desktop.movePointer(at->point)) return inputFailed(QStringLiteral("mouse move"));
    return ActionReply::ok({{QStringLiteral("action"), QStringLiteral("mouse_move")},
                            {QStringLiteral("x"), at->x},
                            {QStringLiteral("y"), at->y}});
  });
}

QByteArray ScreenInputActions::mouseDrag(const ActionCall& call) {
  return withInputHold(call, [&](const ComputerUse& cu, ComputerUseGate::Hold& hold) {
    const std::optional<InputPlace> from = inputPlace(call.arguments, "from_x", "from_y");
    const std::optional<InputPlace> to = inputPlace(call.arguments, "to_x", "to_y");
    if (!from || !to)
      return ActionReply::error(QStringLiteral("missing from_x, from_y, to_x, to_y"));
    // A drag acts where it starts and where it drops.
    if (std::optional<QByteArray> grant = inputGrantAt(cu, from->point)) return *grant;
    if (std::optional<QByteArray> grant = inputGrantAt(cu, to->point)) return *grant;
    hold.operate();
    DesktopControl& desktop = cu.desktop;
    if (!desktop.movePointer(from->point)) return inputFailed(QStringLiteral("mouse move"));
    inputPause(50ms);
    if (!desktop.setButton(DesktopControl::Button::left, true))
      return inputFailed(QStringLiteral("mouse down"));
    inputPause(50ms);
    constexpr int steps = 16;
    bool moved = true;
    for (int i = 1; i <= steps && moved; ++i) {
      moved = desktop.movePointer(inputPoint(from->x + (to->x - from->x) * i / steps,
                                             from->y + (to->y - from->y) * i / steps));
      inputPause(10ms);
    }
    // The button comes up even when a step failed, so no drag is left hanging.
    const bool released = desktop.setButton(DesktopControl::Button::left, false);
    if (!moved || !released) return inputFailed(QStringLiteral("mouse drag"));
    return ActionReply::ok({{QStringLiteral("action"), QStringLiteral("mouse_drag")}});
  });
}

QByteArray ScreenInputActions::scroll(const ActionCall& call) {
  return withInputHold(call, [&](const ComputerUse& cu, ComputerUseGate::Hold& hold) {
    const std::optional<InputPlace> at = inputPlace(call.arguments, "x", "y");
    if (!at) return ActionReply::error(QStringLiteral("missing x, y"));
    const QString direction = JsonRead::string(call.arguments, QStringLiteral("direction"))
                                  .value_or(QStringLiteral("down"));
    static const QHash<QString, DesktopControl::Wheel> wheels{
        {QStringLiteral("up"), DesktopControl::Wheel::up},
        {QStringLiteral("down"), DesktopControl::Wheel::down},
        {QStringLiteral("left"), DesktopControl::Wheel::left},
        {QStringLiteral("right"), DesktopControl::Wheel::right},
    };
    const auto wheel = wheels.constFind(direction);
    if (wheel == wheels.constEnd())
      return ActionReply::error(QStringLiteral("unknown direction: \"") + direction +
                                QStringLiteral("\"（可用: up、down、left、right）"));
    const qint64 amount = JsonRead::integer(call.arguments, QStringLiteral("amount")).value_or(3);
    if (amount < 1 || amount > NativeActionLimits::scrollMaxAmount)
      return ActionReply::error(QStringLiteral("amount must be 1 to ") +
                                QString::number(NativeActionLimits::scrollMaxAmount));
    if (std::optional<QByteArray> grant = inputGrantAt(cu, at->point)) return *grant;
    hold.operate();
    if (!cu.desktop.movePointer(at->point)) return inputFailed(QStringLiteral("mouse move"));
    inputPause(50ms);
    if (!cu.desktop.turnWheel(*wheel, static_cast<int>(amount)))
      return inputFailed(QStringLiteral("scroll"));
    return ActionReply::ok({{QStringLiteral("action"), QStringLiteral("scroll")},
                            {QStringLiteral("direction"), direction},
                            {QStringLiteral("amount"), amount}});
  });
}

QByteArray ScreenInputActions::typeText(const ActionCall& call) {
  return withInputHold(call, [&](const ComputerUse& cu, ComputerUseGate::Hold& hold) {
    const std::optional<QString> text = JsonRead::string(call.arguments, QStringLiteral("text"));
    if (!text) return ActionReply::error(QStringLiteral("missing text"));
    if (std::optional<QByteArray> grant = inputGrantOfFront(cu)) return *grant;
    hold.operate();
    // Typed by pasting: the user's clipboard is kept and put back afterwards.
    // Main-thread jobs take copies: a job that outlives its wait must not reach this frame.
    const std::optional<ClipboardCopy> saved = callOnMainThread<ClipboardCopy>([typed = *text] {
      ClipboardCopy copy = inputSaveClipboard();
      QGuiApplication::clipboard()->setText(typed);
      return copy;
    });
    if (!saved) return ActionReply::error(QStringLiteral("type_text failed: 剪贴板不可用"));
    inputPause(50ms);
    const QByteArray failed = inputPressCombo(
        cu.desktop,
        {.modifiers = {QStringLiteral("Control_L")}, .key = QStringLiteral("v"), .refusal = {}});
    // The target reads the pasted text from us after the keys arrive.
    inputPause(150ms);
    callOnMainThread<bool>([copy = *saved] {
      inputRestoreClipboard(copy);
      return true;
    });
    if (!failed.isEmpty()) return failed;
    return ActionReply::ok({{QStringLiteral("action"), QStringLiteral("type_text")},
                            {QStringLiteral("length"), characterCount(*text)}});
  });
}

QByteArray ScreenInputActions::keyPress(const ActionCall& call) {
  return withInputHold(call, [&](const ComputerUse& cu, ComputerUseGate::Hold& hold) {
    const std::optional<QString> keys = JsonRead::string(call.arguments, QStringLiteral("keys"));
    if (!keys || keys->trimmed().isEmpty())
      return ActionReply::error(QStringLiteral("missing keys"));
    const KeyCombo combo = inputParseKeys(*keys);
    if (!combo.refusal.isEmpty()) return ActionReply::error(combo.refusal);
    if (std::optional<QByteArray> grant = inputGrantOfFront(cu)) return *grant;
    hold.operate();
    if (QByteArray failed = inputPressCombo(cu.desktop, combo); !failed.isEmpty()) return failed;
    return ActionReply::ok(
        {{QStringLiteral("action"), QStringLiteral("key_press")}, {QStringLiteral("keys"), *keys}});
  });
}

QByteArray ScreenInputActions::clipboardGet(const ActionCall& call) {
  if (!call.computerUse) return inputUnavailable();
  const QString unavailable = call.computerUse->desktop.unavailableReason();
  if (!unavailable.isEmpty()) return inputUnavailableReason(unavailable);
  // The clipboard holds what the user copied, most likely from the window in front.
  if (std::optional<QByteArray> grant = inputGrantOfFront(*call.computerUse)) return *grant;
  const std::optional<QString> content =
      callOnMainThread<QString>([] { return QGuiApplication::clipboard()->text(); });
  if (!content) return ActionReply::error(QStringLiteral("clipboard_get failed: 剪贴板不可用"));
  return ActionReply::ok({{QStringLiteral("content"), *content}});
}
