#pragma once

#include "chat/sessions/ArtifactItem.h"

#include <QAbstractButton>
#include <QDateTime>

#include <functional>

class HoverFade;
class ThemeManager;

// One output in the outputs card: its kind's icon tile, the title over the kind and time, and
// an arrow that shows while the pointer is over the row. The whole row is one button that
// opens the output; its context menu opens it or copies its link; its tooltip is the address.
class ArtifactRow : public QAbstractButton {
  Q_OBJECT

 public:
  // Hands a web address to the desktop's default handler.
  using OpenURL = std::function<void(const QUrl& url)>;
  // The time that the row's time label counts from.
  using Now = std::function<QDateTime()>;

  // Row metrics, in points.
  static constexpr int horizontalPadding = 8;
  static constexpr int verticalPadding = 7;
  static constexpr int spacing = 10;
  static constexpr int tileSize = 22;
  static constexpr int cornerRadius = 10;

  ArtifactRow(const ArtifactItem& item, ThemeManager& theme, OpenURL openURL, Now now,
              QWidget* parent = nullptr);

  const ArtifactItem& item() const { return item_; }
  // "文档 · 10:20", or the kind label alone when there is no time.
  QString detailText() const;
  bool isHovering() const;
  qreal hoverProgress() const;

  // Opens the output when its address is a web address; anything else does nothing.
  void openItem() const;
  // Puts the address on the clipboard as plain text.
  void copyLink() const;
  // The context menu's entries: "打开" and "复制链接".
  QList<QAction*> menuActions() const { return menuActions_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void paintTile(QPainter& painter, const QRectF& tile) const;

  ArtifactItem item_;
  ThemeManager& theme_;
  OpenURL openURL_;
  Now now_;
  HoverFade* hover_;
  QList<QAction*> menuActions_;
};
