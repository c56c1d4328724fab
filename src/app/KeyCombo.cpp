#include "app/KeyCombo.h"

#include <QJsonArray>
#include <QJsonObject>

#include <array>
#include <limits>
#include <utility>

namespace {

constexpr std::array<std::pair<HotkeyAction, const char*>, 3> kActions{{
    {HotkeyAction::toggleWindow, "toggle_window"},
    {HotkeyAction::logout, "logout"},
    {HotkeyAction::quitApp, "quit_app"},
}};

constexpr std::array<std::pair<KeyModifier, const char*>, 4> kModifiers{{
    {KeyModifier::command, "command"},
    {KeyModifier::shift, "shift"},
    {KeyModifier::option, "option"},
    {KeyModifier::control, "control"},
}};

template <typename Table, typename Value>
QString rawOf(const Table& table, Value value) {
  for (const auto& [entry, raw] : table)
    if (entry == value) return QString::fromLatin1(raw);
  return {};
}

template <typename Value, typename Table>
std::optional<Value> valueOf(const Table& table, const QString& raw) {
  for (const auto& [entry, text] : table)
    if (raw == QLatin1String(text)) return entry;
  return std::nullopt;
}

}  // namespace

QString hotkeyActionRawValue(HotkeyAction action) {
  return rawOf(kActions, action);
}

std::optional<HotkeyAction> hotkeyActionFromRawValue(const QString& raw) {
  return valueOf<HotkeyAction>(kActions, raw);
}

QList<HotkeyAction> allHotkeyActions() {
  QList<HotkeyAction> all;
  for (const auto& entry : kActions) all << entry.first;
  return all;
}

QString keyModifierRawValue(KeyModifier modifier) {
  return rawOf(kModifiers, modifier);
}

std::optional<KeyModifier> keyModifierFromRawValue(const QString& raw) {
  return valueOf<KeyModifier>(kModifiers, raw);
}

QList<KeyModifier> allKeyModifiers() {
  QList<KeyModifier> all;
  for (const auto& entry : kModifiers) all << entry.first;
  return all;
}

QJsonObject KeyCombo::toJson() const {
  QJsonArray coded;
  for (KeyModifier modifier : modifiers) coded.append(keyModifierRawValue(modifier));
  return QJsonObject{{QStringLiteral("keyCode"), qint64(keyCode)},
                     {QStringLiteral("modifiers"), coded}};
}

std::optional<KeyCombo> KeyCombo::fromJson(const QJsonObject& json) {
  const QJsonValue code = json.value(QStringLiteral("keyCode"));
  const QJsonValue list = json.value(QStringLiteral("modifiers"));
  if (!code.isDouble() || !list.isArray()) return std::nullopt;
  const double number = code.toDouble();
  if (number < 0 || number > std::numeric_limits<quint32>::max() || number != qint64(number))
    return std::nullopt;
  KeyCombo combo{.keyCode = quint32(number), .modifiers = {}};
  for (const QJsonValue& item : list.toArray()) {
    const auto modifier = item.isString() ? keyModifierFromRawValue(item.toString()) : std::nullopt;
    if (!modifier) return std::nullopt;
    combo.modifiers << *modifier;
  }
  return combo;
}
