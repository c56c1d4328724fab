#include "app/KeyCombo.h"

#include "core/EnumRawText.h"

#include <QJsonArray>
#include <QJsonObject>

#include <limits>

namespace {

constexpr EnumRawText::Table<HotkeyAction, 3> kActions{{
    {HotkeyAction::toggleWindow, "toggle_window"},
    {HotkeyAction::logout, "logout"},
    {HotkeyAction::quitApp, "quit_app"},
}};

constexpr EnumRawText::Table<KeyModifier, 4> kModifiers{{
    {KeyModifier::command, "command"},
    {KeyModifier::shift, "shift"},
    {KeyModifier::option, "option"},
    {KeyModifier::control, "control"},
}};

// Every value of a table, in its order.
template <typename Enum, std::size_t N>
QList<Enum> allOf(const EnumRawText::Table<Enum, N>& table) {
  QList<Enum> all;
  for (const auto& entry : table) all << entry.first;
  return all;
}

}  // namespace

QString hotkeyActionRawValue(HotkeyAction action) {
  return EnumRawText::raw(kActions, action);
}

std::optional<HotkeyAction> hotkeyActionFromRawValue(const QString& raw) {
  return EnumRawText::fromRaw(kActions, raw);
}

QList<HotkeyAction> allHotkeyActions() {
  return allOf(kActions);
}

QString keyModifierRawValue(KeyModifier modifier) {
  return EnumRawText::raw(kModifiers, modifier);
}

std::optional<KeyModifier> keyModifierFromRawValue(const QString& raw) {
  return EnumRawText::fromRaw(kModifiers, raw);
}

QList<KeyModifier> allKeyModifiers() {
  return allOf(kModifiers);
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
