#include "features/accesskeys/CliKeyRevealSheet.h"

#include "features/accesskeys/CliKeyService.h"
#include "features/accesskeys/CliKeyViewKit.h"
#include "ui/KitButton.h"
#include "ui/KitLayout.h"
#include "ui/SystemColors.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

const QString CliKeyRevealSheet::secretHintFormat = QStringLiteral("x-kde-passwordManagerHint");

namespace {

const QString kKeyBlock = QStringLiteral("key");
const QString kInstallBlock = QStringLiteral("install");
const QString kConnectBlock = QStringLiteral("connect");

}  // namespace

CliKeyRevealSheet::CliKeyRevealSheet(const CliKeyPlaintext& created, CliKeyService& service,
                                     ThemeManager& theme, const QString& installerBaseURL,
                                     QWidget* parent)
    : KitSheet(QStringLiteral("密钥已生成"),
               {.width = 620, .padding = 20, .spacing = 14, .holdsWidth = false}, parent),
      created_(created),
      service_(service),
      installerBaseURL_(installerBaseURL) {
  setObjectName(QStringLiteral("CliKeyRevealSheet"));
  const Theme& colours = theme.currentTheme();
  const SystemColors& system = CliKeyViewKit::systemColors(theme);
  QVBoxLayout* column = this->column();
  column->addWidget(kitLabel(QStringLiteral("密钥已生成"),
                             kitFont(KitTextStyle::title3, QFont::DemiBold), colours.text, this));

  auto* warning = new CliTintBox(this);
  warning->setLook(withOpacity(system.orange, 0.12), QColor(), 6);
  auto* warningLayout = new QVBoxLayout(warning);
  warningLayout->setContentsMargins(10, 10, 10, 10);
  warningLayout->addWidget(CliKeyViewKit::warningLine(
      QStringLiteral("完整密钥只显示这一次。关掉这张卡就再也看不到了——服务端只存了它的哈希，"
                     "没存住的话只能撤销重来。"),
      system.orange, colours.text, 11, warning));
  column->addWidget(warning);

  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPixelSize(11);
  const auto block = [&](const QString& id, const QString& title, bool scrolls) {
    auto* header = new QHBoxLayout();
    QLabel* titleLabel = kitLabel(title, kitFont(KitTextStyle::subheadline, QFont::Medium),
                                  colours.textSecondary, this, true);
    header->addWidget(titleLabel, 1);
    auto* copy = new KitButton(QStringLiteral("复制"), KitButton::Kind::secondary, this);
    copy->setButtonSize(KitButton::Size::small);
    copy->setObjectName(QStringLiteral("copy:") + id);
    connect(copy, &QAbstractButton::clicked, this, [this, id] { copyBlock(id); });
    copyButtons_.append(copy);
    header->addWidget(copy);
    column->addLayout(header);
    column->setSpacing(14);

    auto* box = new CliTintBox(this);
    box->setLook(withOpacity(colours.text, 0.05), QColor(), 6);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    QLabel* code =
        kitLabel(blockText(id), kitFont(KitTextStyle::subheadline), colours.text, nullptr, true);
    code->setObjectName(QStringLiteral("text:") + id);
    code->setFont(mono);
    code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    code->setContentsMargins(8, 8, 8, 8);
    code->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (scrolls) {
      auto* scroll = kitScrollArea(box);
      scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      scroll->viewport()->setAutoFillBackground(false);
      scroll->setWidget(code);
      scroll->setFixedHeight(std::min(210, code->heightForWidth(560) + 2));
      boxLayout->addWidget(scroll);
    } else {
      code->setParent(box);
      boxLayout->addWidget(code);
    }
    column->addWidget(box);
    return std::pair(titleLabel, code);
  };

  block(kKeyBlock, QStringLiteral("密钥（") + created_.row.label + QStringLiteral("）"), false);

  auto* tools = new QHBoxLayout();
  tools->setSpacing(0);
  for (const CliTool tool : CliTools::all()) {
    auto* segment = new KitButton(CliTools::displayName(tool), KitButton::Kind::secondary, this);
    segment->setButtonSize(KitButton::Size::small);
    segment->setObjectName(QStringLiteral("tool:") + CliTools::rawValue(tool));
    connect(segment, &QAbstractButton::clicked, this, [this, tool] { setTool(tool); });
    toolButtons_.append(segment);
    tools->addWidget(segment, 1);
  }
  column->addLayout(tools);

  block(kInstallBlock, QStringLiteral("第一步：装 tq 并存好密钥（含密钥，别贴进项目里）"), true);
  std::tie(connectTitle_, connectText_) = block(kConnectBlock, QString(), true);

  KitButton* close = addButtons(QStringLiteral("我已保存，关闭"));
  close->setObjectName(QStringLiteral("close"));
  connect(close, &QAbstractButton::clicked, this, &CliKeyRevealSheet::dismissKey);

  // However the card goes, the key goes with it.
  connect(this, &QDialog::finished, &service_,
          [&service = service_] { service.setCreated(std::nullopt); });
  refresh();
}

QString CliKeyRevealSheet::blockText(const QString& block) const {
  if (block == kKeyBlock) return created_.key;
  if (block == kInstallBlock) return CliTools::installSnippet(created_.key, installerBaseURL_);
  return CliTools::connectSnippet(tool_);
}

void CliKeyRevealSheet::setTool(CliTool tool) {
  tool_ = tool;
  refresh();
}

void CliKeyRevealSheet::copyBlock(const QString& block) {
  auto* data = new QMimeData();
  data->setText(blockText(block));
  data->setData(secretHintFormat, QByteArrayLiteral("secret"));
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setMimeData(data);
  copied_ = block;
  refresh();
}

void CliKeyRevealSheet::dismissKey() {
  accept();
}

void CliKeyRevealSheet::showEvent(QShowEvent* event) {
  KitSheet::showEvent(event);
  // Centred on a window lower than itself the card would start above it, its title out of
  // reach; it starts at the window's top instead and runs down past its end.
  const QWidget* host = parentWidget() ? parentWidget()->window() : nullptr;
  if (!host) return;
  const int above = host->frameGeometry().top() - frameGeometry().top();
  if (above > 0) move(x(), y() + above);
}

void CliKeyRevealSheet::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    dismissKey();
    return;
  }
  KitSheet::keyPressEvent(event);
}

void CliKeyRevealSheet::refresh() {
  for (KitButton* button : copyButtons_) {
    const QString id = button->objectName().mid(QStringLiteral("copy:").size());
    button->setText(copied_ == id ? QStringLiteral("已复制") : QStringLiteral("复制"));
  }
  for (int i = 0; i < toolButtons_.size(); ++i)
    toolButtons_.at(i)->setKind(CliTools::all().at(i) == tool_ ? KitButton::Kind::primary
                                                               : KitButton::Kind::secondary);
  connectTitle_->setText(QStringLiteral("第二步：") + CliTools::connectHint(tool_));
  connectText_->setText(CliTools::connectSnippet(tool_));
}
