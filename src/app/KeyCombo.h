#pragma once

#include <QList>
#include <QString>

#include <optional>

class QJsonObject;

// What a global shortcut does. The system defines these and a registry for them, but binds
// no shortcut anywhere.
enum class HotkeyAction { toggleWindow, logout, quitApp };
// "toggle_window", "logout", "quit_app".
QString hotkeyActionRawValue(HotkeyAction action);
// None for a text outside the table.
std::optional<HotkeyAction> hotkeyActionFromRawValue(const QString& raw);
QList<HotkeyAction> allHotkeyActions();

// A modifier of a key combination, coded as its raw value ("command", "shift", "option",
// "control").
enum class KeyModifier { command, shift, option, control };
QString keyModifierRawValue(KeyModifier modifier);
std::optional<KeyModifier> keyModifierFromRawValue(const QString& raw);
QList<KeyModifier> allKeyModifiers();

// A key with its modifiers, coded as {"keyCode": n, "modifiers": [...]}.
struct KeyCombo {
  quint32 keyCode = 0;
  QList<KeyModifier> modifiers;

  QJsonObject toJson() const;
  // None when a key is missing or of the wrong kind, or a modifier is outside the table.
  static std::optional<KeyCombo> fromJson(const QJsonObject& json);

  friend bool operator==(const KeyCombo&, const KeyCombo&) = default;
};
