#pragma once

#include "ui/DesignHistoryItem.h"

#include <QAbstractButton>

#include <optional>

class HistoryPickerThumb;
class QNetworkAccessManager;
class QUrl;
class HoverFade;
class QWidget;
class ThumbnailCache;

// One picture of the history grid: the thumbnail, the capability's name along its lower edge,
// and an accent ring while the pointer is over it. Clicking it emits clicked().
class HistoryPickerCell : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int cellHeight = 140;
  static constexpr qreal cornerRadius = 8;
  static constexpr int captionHeight = 32;
  static constexpr int hoverAnimationMSecs = 120;

  HistoryPickerCell(const DesignHistoryItem& item, ThumbnailCache& cache,
                    QNetworkAccessManager& session, QWidget* parent = nullptr);

  const DesignHistoryItem& item() const { return item_; }
  HistoryPickerThumb* thumb() const { return thumb_; }
  bool isHovered() const;
  // How strongly the hover ring shows: 0 without it, 1 in full, between while it fades.
  qreal hoverProgress() const;
  // The thumbnail's address: `thumbnailUrl` when present and not empty, else `outputUrl`;
  // none when that text does not parse as an address.
  static std::optional<QUrl> thumbnailAddress(const DesignHistoryItem& item);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  DesignHistoryItem item_;
  HistoryPickerThumb* thumb_;
  QWidget* caption_;
  QWidget* ring_;
  HoverFade* hover_;
};
