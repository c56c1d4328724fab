#include "ui/KitSheet.h"

#include "ui/AppFont.h"
#include "ui/KitButton.h"
#include "ui/KitText.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A scroll area as tall as its body, up to a height; the body's column is what the sheet fills.
class FittingScroll : public QScrollArea {
 public:
  FittingScroll(QWidget* parent, int width, int spacing, int maxHeight)
      : QScrollArea(parent), maxHeight_(maxHeight) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    auto* body = new QWidget(this);
    body->setAutoFillBackground(false);
    column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    setWidget(body);
    setFixedWidth(width);
    body->installEventFilter(this);
    fit();
  }
  QVBoxLayout* column;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Rows added before the sheet shows ask for no layout again; the first show fits them too.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) fit();
    return QScrollArea::eventFilter(watched, event);
  }

 private:
  void fit() {
    // A body without wrapping text has no height for a width; its size hint holds then.
    const int height = column->hasHeightForWidth() ? column->totalHeightForWidth(width())
                                                   : column->totalSizeHint().height();
    setFixedHeight(std::clamp(height, 40, maxHeight_));
  }

  int maxHeight_;
};

}  // namespace

KitSheet::KitSheet(const QString& windowTitle, Frame frame, QWidget* parent)
    : QDialog(parent, frame.windowFlags), frame_(frame) {
  setWindowModality(frame.modality);
  if (!windowTitle.isEmpty()) setWindowTitle(windowTitle);
  if (frame.resizable && frame.least.isValid()) {
    setMinimumSize(frame.least);
    if (frame.width > 0 && frame.height > 0) resize(frame.width, frame.height);
  } else if (frame.resizable) {
    setMinimumSize(frame.width, frame.height);
  } else if (frame.height > 0) {
    setFixedSize(frame.width, frame.height);
  } else {
    setFixedWidth(frame.width);
  }
  // The window draws on the application's palette, whose window colour is the theme's
  // background, so an open sheet follows a theme change.
  setAutoFillBackground(true);
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(frame.padding, frame.padding, frame.padding, frame.padding);
  column_->setSpacing(frame.spacing);
  if (frame.height > 0 || frame.resizable || frame.resizesInHeight) return;
  column_->setSizeConstraint(QLayout::SetFixedSize);
  // The fixed-size constraint follows the content; the strut keeps the sheet at its width.
  if (frame.holdsWidth) column_->addStrut(frame.width - 2 * frame.padding);
}

QVBoxLayout* KitSheet::addScrollingBody(int maxHeight) {
  auto* scroll =
      new FittingScroll(this, frame_.width - 2 * frame_.padding, frame_.spacing, maxHeight);
  column_->addWidget(scroll);
  return scroll->column;
}

void KitSheet::addHeader(QVBoxLayout* into, QWidget* parent, const Theme& theme,
                         const QString& title, const QStringList& lines) {
  auto* header = new QVBoxLayout();
  header->setSpacing(4);
  header->addWidget(kitLabel(title, appFont(16, QFont::DemiBold), theme.text, parent));
  for (const QString& line : lines)
    header->addWidget(
        kitLabel(line, kitFont(KitTextStyle::subheadline), theme.textSecondary, parent, true));
  into->addLayout(header);
}

KitButton* KitSheet::addButtons(const QString& main, const QString& cancel) {
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  if (!cancel.isEmpty()) {
    auto* dismiss = new KitButton(cancel, KitButton::Kind::secondary, this);
    buttons->addWidget(dismiss);
    connect(dismiss, &QAbstractButton::clicked, this, &QDialog::reject);
  }
  auto* button = new KitButton(main, KitButton::Kind::primary, this);
  buttons->addWidget(button);
  column_->addLayout(buttons);
  return button;
}
