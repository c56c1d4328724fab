#pragma once

#include "chat/engine/ChatMessage.h"

#include <QList>
#include <QString>

#include <optional>

// The user-message rail's items and geometry. Ticks are drawn and hit-tested at the same
// centres, so a click lands on the tick under the pointer however tightly they are packed.
namespace RailGeometry {

struct Item {
  QString id;
  int ordinal = 0;  // 1-based among the loaded user messages
  QString preview;
  friend bool operator==(const Item&, const Item&) = default;
};

inline constexpr double inset = 12;
inline constexpr double baseW = 7;
inline constexpr double maxW = 18;
inline constexpr double magnifyRadius = 52;
inline constexpr double headerHeight = 12;
inline constexpr int previewLimit = 400;

// One item per message that is not the assistant's, oldest first.
QList<Item> items(const QList<ChatMessage>& messages);
// The first non-empty line of the text, trimmed of spaces and tabs, cut at 400 characters
// with "…"; "（图片）" or "（空消息）" when there is none.
QString preview(const ChatMessage& message);

struct Ticks {
  double band = 0;  // pitch of the ticks
  double top = 0;   // top of the column (the header included)
  double header = 0;
  int count = 0;

  double centre(int index) const { return top + header + (index + 0.5) * band; }
  double headerCentre() const { return top + header / 2; }
  // The first tick whose centre lies within half a band of y.
  std::optional<int> hit(double y) const;
};

Ticks ticks(int count, double railHeight, bool hasEarlier);
// A tick's width for a pointer at `pointerY` (none when the pointer is away).
double tickWidth(std::optional<double> pointerY, double y);
// Whether a tick of that width is drawn in the accent colour.
bool isMagnified(double width);
// The hover card's vertical centre for a tick centre, kept 28 px inside the rail.
double cardAnchor(double centre, double railHeight);

}  // namespace RailGeometry
