#include "ui/FolderPathSheet.h"

#include "core/AppLogger.h"
#include "core/LoggedText.h"
#include "platform/FileManagerReveal.h"
#include "platform/FolderOpening.h"
#include "ui/KitButton.h"
#include "ui/KitText.h"
#include "ui/ThemeManager.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int kWidth = 460;

}  // namespace

FolderPathSheet::FolderPathSheet(const QString& folder, const QString& reason, QWidget* parent)
    : KitSheet(QStringLiteral("无法打开文件夹"), {.width = kWidth}, parent) {
  setObjectName(QStringLiteral("FolderPathSheet"));
  setAttribute(Qt::WA_DeleteOnClose);
  const Theme& theme = ThemeManager::shared().currentTheme();
  addHeader(column(), this, theme, QStringLiteral("没能打开这个文件夹"),
            {reason + QStringLiteral("。"),
             QStringLiteral("可以复制下面的路径，在终端或其他程序里打开。")});
  // A path has no spaces to wrap at: it breaks anywhere, and every character stays in view.
  path_ = new QPlainTextEdit(folder, this);
  path_->setObjectName(QStringLiteral("folder-path"));
  path_->setReadOnly(true);
  path_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  path_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  path_->setFrameShape(QFrame::NoFrame);
  path_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  path_->setWordWrapMode(QTextOption::WrapAnywhere);
  path_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  path_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  path_->viewport()->setAutoFillBackground(false);
  const QFontMetrics metrics(path_->font());
  const int margin = int(path_->document()->documentMargin());
  const int room = kWidth - 2 * KitSheet::Frame{}.padding - 2 * margin - 2;
  const int lines = metrics.horizontalAdvance(folder) / std::max(room, 1) + 1;
  path_->setFixedHeight(lines * metrics.lineSpacing() + 2 * margin + 2);
  column()->addWidget(path_);
  copy_ = addButtons(QStringLiteral("复制"), QStringLiteral("关闭"));
  copy_->setObjectName(QStringLiteral("copy-folder-path"));
  // The sheet opens on its button, not on a caret in the path.
  path_->setFocusPolicy(Qt::ClickFocus);
  copy_->setFocus();
  connect(copy_, &QAbstractButton::clicked, this, [this, folder] {
    QGuiApplication::clipboard()->setText(folder);
    copy_->setText(QStringLiteral("已复制"));
  });
}

namespace {

// What the opening answered to: the widget asked from, or, for none, the application, so that
// the answer is still heard.
QObject* answerContext(QWidget* from) {
  return from ? static_cast<QObject*>(from) : QCoreApplication::instance();
}

void showPath(const QString& folder, const QString& reason, QWidget* from) {
  AppLogger::shared().log(QStringLiteral("FolderOpen"),
                          QStringLiteral("打开文件夹失败，改为显示路径：") + reason +
                              QStringLiteral(" folder=") + LoggedText::path(folder),
                          AppLogger::Level::warn);
  // With no widget asking, the window the user is in when the answer comes.
  QWidget* over = from ? from->window() : QApplication::activeWindow();
  auto* sheet = new FolderPathSheet(folder, reason, over);
  sheet->open();
}

}  // namespace

void FolderPathSheet::openOrShow(const QString& folder, QWidget* from) {
  FolderOpening::open(folder, answerContext(from),
                      [folder, from](const QString& reason) { showPath(folder, reason, from); });
}

void FolderPathSheet::revealOrShow(const QString& path, QWidget* from) {
  revealInFileManager(
      path, answerContext(from),
      [from](const QString& folder, const QString& reason) { showPath(folder, reason, from); });
}
