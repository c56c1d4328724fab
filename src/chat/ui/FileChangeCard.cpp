#include "chat/ui/FileChangeCard.h"

#include "chat/ui/ChatCardColors.h"
#include "chat/ui/ChatCardFrame.h"
#include "chat/ui/ChatCardParts.h"
#include "chat/ui/ChatRowContext.h"
#include "chat/ui/ElidedLabel.h"
#include "chat/ui/FileChangeUndo.h"
#include "chat/ui/SymbolGlyph.h"
#include "core/Background.h"
#include "ui/AppFont.h"
#include "ui/KitLayout.h"
#include "ui/KitLayoutClear.h"
#include "ui/KitRowButton.h"
#include "ui/KitText.h"
#include "ui/RoundedFill.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>
#include <QVBoxLayout>

namespace {

const char* const kRowPathProperty = "relPath";

QLabel* changeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
  return kitLabel(text, font, color, parent);
}

QFont changeLabelFont() {
  return appFont(12, QFont::Medium);
}

// A change row's face: the accent at 8 % while hovered.
class ChangeRowFace : public QWidget {
 public:
  explicit ChangeRowFace(QWidget* parent) : QWidget(parent) {}
  void setFill(const QColor& fill) {
    fill_ = fill;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!fill_.isValid()) return;
    QPainter painter(this);
    fillRoundedRect(painter, QRectF(rect()), 8, fill_);
  }

 private:
  QColor fill_;
};

// A divider line at half opacity.
class ChangeDivider : public QWidget {
 public:
  ChangeDivider(const QColor& colour, QWidget* parent) : QWidget(parent), colour_(colour) {
    setFixedHeight(1);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(colour_, 0.5));
  }

 private:
  QColor colour_;
};

}  // namespace

FileChangeCard::FileChangeCard(const FileChangeData& data, const ChatRowContext& context,
                               const QString& cardKey, QWidget* parent)
    : QWidget(parent),
      data_(data),
      context_(context),
      outcomes_(context.cardOutcomes),
      key_(cardKey),
      frame_(new ChatCardFrame(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(frame_);
  connect(&context_.theme, &ThemeManager::themeChanged, this, &FileChangeCard::rebuild);
  connect(outcomes_.get(), &ChatCardOutcomes::changed, this, [this](const QString& key) {
    if (key == key_) rebuildFooter();
  });
  rebuild();
}

void FileChangeCard::record(CardState state) {
  outcomes_->setFileChange(key_, {.state = state});
}

QString FileChangeCard::fileChangeIcon(const QString& relPath) {
  const QString name = relPath.section(u'/', -1);
  const qsizetype dot = name.lastIndexOf(u'.');
  const QString extension = dot < 0 ? QString() : name.sliced(dot + 1).toLower();
  if (extension == u"xlsx" || extension == u"xls" || extension == u"csv")
    return QStringLiteral("tablecells");
  if (extension == u"docx" || extension == u"doc") return QStringLiteral("doc.text");
  if (extension == u"pptx" || extension == u"ppt") return QStringLiteral("rectangle.on.rectangle");
  return QStringLiteral("doc");
}

bool FileChangeCard::snapshotHeld() const {
  return data_.handle.cloned && context_.snapshots && context_.snapshots->holds(data_.handle);
}

bool FileChangeCard::offersUndo() const {
  const CardState state = this->state();
  return snapshotHeld() &&
         (state == CardState::pending || state == CardState::undoing || state == CardState::failed);
}

void FileChangeCard::undo() {
  if (!snapshotHeld()) return;
  if (state() != CardState::pending && state() != CardState::failed) return;
  record(CardState::undoing);
  FileChangeUndo* snapshots = context_.snapshots;
  // The result is recorded even when the row was let go meanwhile; a rebuilt card shows it.
  backgroundThreadPool(BackgroundPool::ui)
      .start([self = QPointer(this), outcomes = QPointer<ChatCardOutcomes>(outcomes_.get()),
              key = key_, snapshots, handle = data_.handle, changes = data_.changes] {
        const bool ok = snapshots->restore(handle, changes);
        postToMain(QCoreApplication::instance(), [self, outcomes, key, ok] {
          if (outcomes) outcomes->setFileChange(key, {ok ? CardState::undone : CardState::failed});
          if (self) Q_EMIT self->undoFinished();
        });
      });
}

void FileChangeCard::keep() {
  if (state() != CardState::pending) return;
  if (context_.snapshots) context_.snapshots->discardInBackground(data_.handle);
  record(CardState::kept);
}

void FileChangeCard::hoverRow(const QString& relPath, bool entered) {
  if (entered)
    hoveredPath_ = relPath;
  else if (hoveredPath_ == relPath)
    hoveredPath_.clear();
  const ChatCardColors colors = ChatCardColors::of(context_.theme);
  for (QWidget* row : std::as_const(rows_)) {
    const QString path = row->property(kRowPathProperty).toString();
    bool deleted = false;
    for (const ProjectFileChange& change : std::as_const(data_.changes))
      if (change.relPath == path) deleted = change.kind == ProjectFileChange::Kind::deleted;
    const bool lit = !deleted && path == hoveredPath_;
    static_cast<ChangeRowFace*>(row)->setFill(lit ? withOpacity(colors.accent, 0.08) : QColor());
    if (auto* preview = row->findChild<QLabel*>(QStringLiteral("preview")))
      preview->setVisible(lit);
  }
}

void FileChangeCard::openRow(const QString& relPath) {
  for (const ProjectFileChange& change : std::as_const(data_.changes)) {
    if (change.relPath != relPath) continue;
    if (change.kind == ProjectFileChange::Kind::deleted) return;
    context_.neighbours->filePreview->openFilePreview(
        QDir(data_.handle.folderPath).filePath(relPath));
    return;
  }
}

bool FileChangeCard::eventFilter(QObject* watched, QEvent* event) {
  auto* row = qobject_cast<QWidget*>(watched);
  if (row && rows_.contains(row)) {
    const QString path = row->property(kRowPathProperty).toString();
    switch (event->type()) {
      case QEvent::Enter:
        hoverRow(path, true);
        break;
      case QEvent::Leave:
        hoverRow(path, false);
        break;
      case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) openRow(path);
        return true;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

QStringList FileChangeCard::shownTexts() const {
  return chatCardShownTexts(frame_);
}

void FileChangeCard::rebuild() {
  QLayoutItem* item;
  while ((item = frame_->column()->takeAt(0))) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  rows_.clear();
  footer_ = nullptr;
  const ChatCardColors colors = ChatCardColors::of(context_.theme);
  const QColor grey = colors.semantic.textSecondary;
  frame_->setFace(colors.semantic.bubbleToolBackground, QColor());

  for (qsizetype i = 0; i < qMin<qsizetype>(shownRows, data_.changes.size()); ++i) {
    const ProjectFileChange& change = data_.changes[i];
    auto* row = new ChangeRowFace(frame_);
    row->setProperty(kRowPathProperty, change.relPath);
    row->setAttribute(Qt::WA_Hover);
    row->installEventFilter(this);
    auto* line = kitRow(row, {4, 3, 4, 3}, 8);
    line->addWidget(new SymbolGlyph(fileChangeIcon(change.relPath), colors.accent, 14, 18, row));
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    const QString fileName = change.relPath.section(u'/', -1);
    names->addWidget(
        new ElidedLabel(fileName, appFont(14, QFont::Medium), colors.text, Qt::ElideMiddle, row));
    if (fileName != change.relPath)
      names->addWidget(new ElidedLabel(change.relPath, appFont(15), grey, Qt::ElideMiddle, row));
    line->addLayout(names, 1);
    line->addSpacing(8);
    QLabel* preview = changeLabel(QStringLiteral("预览"), changeLabelFont(), colors.accent, row);
    preview->setObjectName(QStringLiteral("preview"));
    preview->hide();
    line->addWidget(preview);
    switch (change.kind) {
      case ProjectFileChange::Kind::added:
        line->addWidget(changeLabel(QStringLiteral("新建"), changeLabelFont(), colors.green, row));
        break;
      case ProjectFileChange::Kind::modified:
        line->addWidget(
            changeLabel(QStringLiteral("就地修改"), changeLabelFont(), colors.accent, row));
        break;
      case ProjectFileChange::Kind::deleted:
        line->addWidget(changeLabel(QStringLiteral("删除"), changeLabelFont(), colors.orange, row));
        break;
    }
    frame_->column()->addWidget(row);
    rows_.append(row);
  }
  if (data_.changes.size() > shownRows)
    frame_->column()->addWidget(changeLabel(
        QStringLiteral("…等 %1 个文件").arg(data_.changes.size()), appFont(15), grey, frame_));
  frame_->column()->addWidget(new ChangeDivider(grey, frame_));
  rebuildFooter();
  hoverRow(hoveredPath_, true);
}

void FileChangeCard::rebuildFooter() {
  kitRetireWidget(frame_->column(), footer_);
  const ChatCardColors colors = ChatCardColors::of(context_.theme);
  const QColor grey = colors.semantic.textSecondary;
  const CardState current = state();
  footer_ = new QWidget(frame_);
  auto* row = kitRow(footer_, {}, 8);

  const auto outcome = [&](const QString& symbol, const QColor& color, const QString& text) {
    row->setSpacing(4);
    row->addWidget(new SymbolGlyph(symbol, color, 11, 14, footer_));
    row->addWidget(changeLabel(text, changeLabelFont(), color, footer_));
    row->addStretch();
  };
  const auto undoButton = [&](const QString& label) {
    KitRowButton* button = chatCardButton({.name = QStringLiteral("undo"),
                                           .symbol = QStringLiteral("arrow.uturn.backward"),
                                           .label = label,
                                           .color = colors.text,
                                           .stroke = withOpacity(grey, 0.3),
                                           .spinner = grey},
                                          current == CardState::undoing, footer_);
    button->setEnabled(current != CardState::undoing);
    connect(button, &KitRowButton::clicked, this, &FileChangeCard::undo);
    return button;
  };

  switch (current) {
    case CardState::pending:
    case CardState::undoing: {
      auto* hint = new QWidget(footer_);
      auto* hintRow = kitRow(hint, {}, 3);
      hintRow->addWidget(
          new SymbolGlyph(QStringLiteral("arrow.uturn.backward"), grey, 11, 12, hint));
      const bool held = snapshotHeld();
      hintRow->addWidget(changeLabel(held ? QStringLiteral("可撤销回本次修改前")
                                     : data_.handle.cloned
                                         ? QStringLiteral("快照已清理，无法撤销")
                                         : QStringLiteral("文件较大，未存快照，无法撤销"),
                                     appFont(15), grey, hint));
      row->addWidget(hint);
      row->addStretch();
      if (held) row->addWidget(undoButton(QStringLiteral("撤销")));
      KitRowButton* keepButton = chatCardButton(chatCardKeepFace(colors), false, footer_);
      keepButton->setEnabled(current == CardState::pending);
      connect(keepButton, &KitRowButton::clicked, this, &FileChangeCard::keep);
      row->addWidget(keepButton);
      break;
    }
    case CardState::undone:
      outcome(QStringLiteral("checkmark.circle.fill"), colors.green,
              QStringLiteral("已撤销回修改前"));
      break;
    case CardState::kept:
      outcome(QStringLiteral("checkmark.circle.fill"), colors.green, QStringLiteral("已保留"));
      break;
    case CardState::failed:
      row->setSpacing(4);
      row->addWidget(new SymbolGlyph(QStringLiteral("exclamationmark.triangle.fill"), colors.orange,
                                     11, 14, footer_));
      row->addWidget(changeLabel(QStringLiteral("撤销失败，请手动检查文件"), changeLabelFont(),
                                 colors.orange, footer_));
      row->addStretch();
      // The snapshot stays after a partial undo, so the user may try again.
      row->addWidget(undoButton(QStringLiteral("重试")));
      break;
  }
  frame_->column()->addWidget(footer_);
}
