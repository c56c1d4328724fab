#include "office/centre/PPTMessageBubble.h"

#include "office/centre/CentreKit.h"
#include "office/presentation/PresentationRecords.h"
#include "ui/KitSurface.h"
#include "ui/SpinnerView.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

using namespace CentreKit;

namespace {

qsizetype graphemeCount(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype count = 0;
  while (finder.toNextBoundary() != -1) ++count;
  return count;
}

}  // namespace

QString PPTMessageBubble::userDisplayText(const PPTChatMessage& message) {
  const QString& text = message.text;
  // Each user-perceived character takes at least one code unit: a short text needs no count.
  if (text.size() <= previewLimit) return text;
  const qsizetype count = graphemeCount(text);
  if (count <= previewLimit) return text;
  return PresentationRecords::firstGraphemes(text, previewLimit) +
         QStringLiteral("\n\n…（内容较长，此处仅预览前 %1 字，完整 %2 字已随请求发送）")
             .arg(previewLimit)
             .arg(count);
}

bool PPTMessageBubble::isHTMLDocument(const QString& text) {
  qsizetype start = 0;
  while (start < text.size() && text.at(start).isSpace()) ++start;
  const QStringView head = QStringView(text).mid(start);
  return head.startsWith(QLatin1String("<!doctype html"), Qt::CaseInsensitive) ||
         head.startsWith(QLatin1String("<html"), Qt::CaseInsensitive);
}

QString PPTMessageBubble::assistantDisplayText(const PPTChatMessage& message) {
  const QString& text = message.text;
  if (text.isEmpty()) {
    if (!message.isStreaming) return {};
    return message.isInitialGeneration ? QStringLiteral("⏳ 正在生成 PPT...")
                                       : QStringLiteral("⏳ 思考中...");
  }
  // Prose that merely mentions a tag is shown as written; only a document stands for a deck.
  if (!isHTMLDocument(text)) return text;
  if (!text.contains(QLatin1String("</html>"), Qt::CaseInsensitive))
    return QStringLiteral("⏳ 正在生成 PPT 代码...");
  if (message.isInitialGeneration)
    return QStringLiteral(
        "✅ PPT 已生成，请在右侧预览区查看。\n点击右侧页码可切换幻灯片，支持进一步对话修改。");
  return QStringLiteral("✅ 修改已应用，右侧预览已同步。\n可继续告诉我需要哪些调整。");
}

PPTMessageBubble::PPTMessageBubble(const PPTChatMessage& message, ThemeManager& theme,
                                   QWidget* parent)
    : QWidget(parent), message_(message), theme_(theme) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  if (message_.role == PPTChatMessage::Role::user) {
    row->addSpacing(40);
    row->addStretch(1);
    bubble_ = new KitBox(
        [this] {
          return KitBox::Look{faded(theme_.currentTheme().accent, 0.15), Qt::transparent, 12};
        },
        this);
    auto* inside = new QVBoxLayout(bubble_);
    inside->setContentsMargins(12, 8, 12, 8);
    text_ = kitLabel({}, kitFont(KitTextStyle::body), {}, bubble_, true);
    inside->addWidget(text_);
    row->addWidget(bubble_, 0, Qt::AlignRight);
  } else {
    row->setSpacing(0);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    sparkle_ = kitSymbol(this);
    name_ = kitLabel(QStringLiteral("Velto"), kitFont(KitTextStyle::footnote, QFont::DemiBold), {},
                     this);
    spinner_ = new SpinnerView(10, theme_.currentTheme().textSecondary, this);
    header->addWidget(sparkle_);
    header->addWidget(name_);
    header->addWidget(spinner_);
    header->addStretch(1);
    column->addLayout(header);
    text_ = kitLabel({}, kitFont(KitTextStyle::body), {}, this, true);
    column->addWidget(text_);
    row->addLayout(column, 1);
    row->addSpacing(40);
    row->setAlignment(Qt::AlignTop);
  }
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  connect(&theme_, &ThemeManager::themeChanged, this, &PPTMessageBubble::restyle);
  setMessage(message_);
}

void PPTMessageBubble::setMessage(const PPTChatMessage& message) {
  message_ = message;
  const QString shown = shownText();
  if (text_->text() != shown) text_->setText(shown);
  if (spinner_) spinner_->setVisible(message_.isStreaming);
  restyle();
}

QString PPTMessageBubble::shownText() const {
  return message_.role == PPTChatMessage::Role::user ? userDisplayText(message_)
                                                     : assistantDisplayText(message_);
}

void PPTMessageBubble::restyle() {
  const Theme& colours = theme_.currentTheme();
  kitSetTextColour(text_, colours.text);
  if (sparkle_) kitSetSymbol(sparkle_, QStringLiteral("sparkles"), colours.accent, 10);
  if (name_) kitSetTextColour(name_, colours.accent);
  if (spinner_) spinner_->setColor(colours.textSecondary);
  update();
}
