#include "workspace/skills/SkillCentreParts.h"

#include "ui/AppFont.h"
#include "ui/FolderPathSheet.h"
#include "ui/Icons.h"
#include "ui/KitButton.h"
#include "ui/KitConfirmSheet.h"
#include "ui/KitElidedText.h"
#include "ui/KitLayout.h"
#include "ui/SystemColors.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace SkillCentreParts {

namespace {

const char* const kToneProperty = "skillTone";

void paintTone(QLabel* label, Tone tone, const Theme& theme) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, toneColor(tone, theme));
  label->setPalette(palette);
}

}  // namespace

QColor toneColor(Tone tone, const Theme& theme) {
  switch (tone) {
    case Tone::primary:
      return theme.label;
    case Tone::secondary:
      return theme.secondaryLabel;
    case Tone::tertiary:
      return theme.tertiaryLabel;
    case Tone::faint:
      return withAlphaScaled(theme.secondaryLabel, 0.7);
    case Tone::onAccent:
      return theme.palette().color(QPalette::HighlightedText);
    case Tone::accent:
      return theme.systemAccent;
    case Tone::green:
      return SystemColors::forDarkMode(&theme == &Theme::dark()).green;
  }
  return theme.label;
}

QLabel* label(const QString& text, const QFont& font, Tone tone, const ThemeManager& theme,
              QWidget* parent) {
  auto* made = new QLabel(parent);
  // Service and disk texts: never markup.
  made->setTextFormat(Qt::PlainText);
  made->setText(text);
  made->setFont(font);
  made->setProperty(kToneProperty, int(tone));
  paintTone(made, tone, theme.currentTheme());
  return made;
}

void retone(QWidget* root, const ThemeManager& theme) {
  for (QLabel* found : root->findChildren<QLabel*>()) {
    const QVariant tone = found->property(kToneProperty);
    if (tone.isValid()) paintTone(found, Tone(tone.toInt()), theme.currentTheme());
  }
}

void followTheme(QWidget* root, ThemeManager& theme) {
  QObject::connect(&theme, &ThemeManager::themeChanged, root,
                   [root, &theme] { retone(root, theme); });
}

SymbolTile::SymbolTile(ThemeManager& theme, QString symbol, int side, qreal radius,
                       qreal symbolSize, Fill fill, Tone tone, QWidget* parent)
    : QWidget(parent),
      theme_(theme),
      symbol_(std::move(symbol)),
      radius_(radius),
      symbolSize_(symbolSize),
      fill_(fill),
      tone_(tone) {
  setFixedSize(side, side);
  setAccessibleName(symbol_);
  connect(&theme_, &ThemeManager::themeChanged, this, [this] { update(); });
}

void SymbolTile::setTint(const QColor& tint) {
  tint_ = tint;
  update();
}

void SymbolTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Theme& theme = theme_.currentTheme();
  if (fill_ == Fill::quaternary) {
    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()), radius_, radius_);
    painter.fillPath(tile, withAlphaScaled(theme.quaternaryLabel, 0.35));
  }
  const QRectF glyph(QPointF(0, 0), QSizeF(symbolSize_, symbolSize_));
  Icons::paint(painter, symbol_, glyph.translated(QRectF(rect()).center() - glyph.center()),
               tint_.isValid() ? tint_ : toneColor(tone_, theme));
}

QWidget* placeholder(ThemeManager& theme, const QString& symbol, qreal symbolSize,
                     const QString& text, const QString& hint) {
  auto* area = new QWidget;
  area->setObjectName(QStringLiteral("skillPlaceholder"));
  auto* column = new QVBoxLayout(area);
  column->addStretch(1);
  auto* tile =
      new SymbolTile(theme, symbol, int(symbolSize * 1.3), 0, symbolSize, SymbolTile::Fill::none);
  column->addWidget(tile, 0, Qt::AlignHCenter);
  QLabel* main = label(text, appFont(13), Tone::secondary, theme);
  main->setObjectName(QStringLiteral("placeholderText"));
  column->addWidget(main, 0, Qt::AlignHCenter);
  if (!hint.isEmpty()) {
    QLabel* small = label(hint, appFont(11), Tone::faint, theme);
    small->setObjectName(QStringLiteral("placeholderHint"));
    column->addWidget(small, 0, Qt::AlignHCenter);
  }
  column->addStretch(1);
  column->setSpacing(10);
  return area;
}

QWidget* skillDetailPlaceholder(ThemeManager& theme) {
  return placeholder(theme, QStringLiteral("puzzlepiece.extension"), 48,
                     QStringLiteral("选择一项查看详情"));
}

QWidget* loadedSkillRow(ThemeManager& theme, const QString& symbol, const QString& title,
                        const QString& subtitle, const QString& trailing) {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("skillRow"));
  auto* line = kitRow(row, {6, 5, 8, 5}, 10);
  auto* icon = new SymbolTile(theme, symbol, 22, 0, 15, SymbolTile::Fill::none, Tone::primary);
  icon->setObjectName(QStringLiteral("rowSymbol"));
  line->addWidget(icon);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  QLabel* name = label(title, appFont(13, QFont::Medium), Tone::primary, theme);
  name->setObjectName(QStringLiteral("rowTitle"));
  // A skill's name may be the user's own and long: it gives way to the trailing text.
  kitElideLabel(name);
  texts->addWidget(name);
  QLabel* detail = label(QString(subtitle).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                         appFont(11), Tone::secondary, theme);
  detail->setObjectName(QStringLiteral("rowSubtitle"));
  // One line only; the rest is cut at the column's edge.
  detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  detail->setMinimumWidth(0);
  // A skill without a description shows its title alone, centred on the row.
  detail->setVisible(!subtitle.isEmpty());
  texts->addWidget(detail);
  line->addLayout(texts, 1);
  if (!trailing.isEmpty()) {
    QLabel* mark = label(trailing, appFont(10), Tone::tertiary, theme);
    mark->setObjectName(QStringLiteral("rowTrailing"));
    line->addWidget(mark);
  }
  return row;
}

QWidget* loadedSkillDetail(ThemeManager& theme, const QString& symbol, const QString& title,
                           const QString& subtitle, const QString& description, QWidget* action) {
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("skillDetail"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  auto* column = kitColumn(content, {24, 24, 24, 24}, 20);
  auto* header = new QHBoxLayout;
  header->setSpacing(14);
  auto* badge = new SymbolTile(theme, symbol, 60, 14, 26, SymbolTile::Fill::quaternary);
  badge->setObjectName(QStringLiteral("detailBadge"));
  header->addWidget(badge);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  QLabel* name = label(title, appFont(15, QFont::DemiBold), Tone::primary, theme);
  name->setObjectName(QStringLiteral("detailTitle"));
  texts->addWidget(name);
  QLabel* kind = label(subtitle, appFont(11), Tone::secondary, theme);
  kind->setObjectName(QStringLiteral("detailSubtitle"));
  texts->addWidget(kind);
  header->addLayout(texts, 1);
  if (action) header->addWidget(action);
  column->addLayout(header);
  column->addWidget(divider(theme));
  auto* box = new QVBoxLayout;
  box->setSpacing(4);
  auto* boxTitle = new QHBoxLayout;
  boxTitle->setSpacing(6);
  boxTitle->addWidget(
      new SymbolTile(theme, QStringLiteral("doc.text"), 16, 0, 14, SymbolTile::Fill::none));
  boxTitle->addWidget(
      label(QStringLiteral("功能说明"), appFont(12, QFont::Medium), Tone::primary, theme));
  boxTitle->addStretch(1);
  box->addLayout(boxTitle);
  QLabel* text = label(description, appFont(13), Tone::secondary, theme);
  text->setObjectName(QStringLiteral("detailDescription"));
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text->setContentsMargins(0, 4, 0, 0);
  box->addWidget(text);
  column->addLayout(box);
  column->addStretch(1);
  scroll->setWidget(content);
  followTheme(content, theme);
  return scroll;
}

QWidget* divider(ThemeManager& theme) {
  class Hairline : public QWidget {
   public:
    explicit Hairline(ThemeManager& theme) : theme_(theme) {
      setFixedHeight(1);
      setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      connect(&theme_, &ThemeManager::themeChanged, this, [this] { update(); });
    }

   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter(this).fillRect(rect(), theme_.currentTheme().border);
    }

   private:
    ThemeManager& theme_;
  };
  return new Hairline(theme);
}

TextChip::TextChip(ThemeManager& theme, const QString& text, Fill fill, qreal radius,
                   QMargins padding, QWidget* parent)
    : QLabel(text, parent), theme_(theme), fill_(fill), radius_(radius) {
  setFont(appFont(fill == Fill::quaternary ? 10 : 11));
  setContentsMargins(padding);
  // A label of the secondary tone: the view's theme follow-up recolours it.
  setProperty(kToneProperty, int(Tone::secondary));
  paintTone(this, Tone::secondary, theme_.currentTheme());
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TextChip::paintEvent(QPaintEvent* event) {
  {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath chip;
    chip.addRoundedRect(QRectF(rect()), radius_, radius_);
    painter.fillPath(chip, fill_ == Fill::quaternary
                               ? withAlphaScaled(theme_.currentTheme().quaternaryLabel, 0.35)
                               : SystemColors::forDarkMode(theme_.isDarkMode()).controlBackground);
  }
  QLabel::paintEvent(event);
}

QListWidgetItem* addListRow(QListWidget* list, QWidget* row) {
  auto* item = new QListWidgetItem(list);
  // The list spans its rows across its own width: a row asks only for its least width, so a
  // long name makes no row, and then no list, wider than the column.
  item->setSizeHint(QSize(row->minimumSizeHint().width(), row->sizeHint().height()));
  list->setItemWidget(item, row);
  return item;
}

QListWidget* skillList(ThemeManager& theme, QWidget* parent) {
  auto* list = new QListWidget(parent);
  const auto tint = [list, &theme] {
    QPalette palette = list->palette();
    palette.setColor(QPalette::Highlight, theme.currentTheme().selectionFill);
    palette.setColor(QPalette::HighlightedText, theme.currentTheme().label);
    list->setPalette(palette);
  };
  tint();
  QObject::connect(&theme, &ThemeManager::themeChanged, list, tint);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setFrameShape(QFrame::NoFrame);
  list->setSpacing(2);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setContentsMargins(6, 6, 6, 6);
  return list;
}

ControlBlock::ControlBlock(ThemeManager& theme, qreal radius, qreal opacity, QWidget* parent)
    : QWidget(parent), theme_(theme), radius_(radius), opacity_(opacity) {
  connect(&theme_, &ThemeManager::themeChanged, this, [this] { update(); });
}

void ControlBlock::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath block;
  block.addRoundedRect(QRectF(rect()), radius_, radius_);
  painter.fillPath(
      block,
      withAlphaScaled(SystemColors::forDarkMode(theme_.isDarkMode()).controlBackground, opacity_));
}

void alert(QWidget* parent, const QString& title, const QString& message) {
  KitConfirmSheet* sheet =
      KitConfirmSheet::ask(parent,
                           KitConfirmSheet::Texts{.title = title,
                                                  .message = message,
                                                  .confirm = QStringLiteral("确定"),
                                                  .cancel = {},
                                                  .isDestructive = false},
                           [](bool) {});
  sheet->setObjectName(QStringLiteral("skillAlert"));
  // An alert has one answer.
  sheet->cancelButton()->hide();
  sheet->confirmButton()->setFocus(Qt::OtherFocusReason);
}

namespace {

void askDestructive(QWidget* parent, const QString& sheetName, KitConfirmSheet::Texts texts,
                    std::function<void()> yes) {
  texts.isDestructive = true;
  KitConfirmSheet* sheet =
      KitConfirmSheet::ask(parent, std::move(texts), [yes = std::move(yes)](bool confirmed) {
        if (confirmed && yes) yes();
      });
  sheet->setObjectName(sheetName);
}

}  // namespace

void confirmUninstall(QWidget* parent, const QString& name, std::function<void()> yes) {
  askDestructive(parent, QStringLiteral("uninstallConfirm"),
                 {.title = QStringLiteral("卸载技能"),
                  .message = QStringLiteral("确定卸载「") + name +
                             QStringLiteral("」吗？它的文件夹会从技能目录中删除。"),
                  .confirm = QStringLiteral("卸载"),
                  .cancel = QStringLiteral("取消")},
                 std::move(yes));
}

void confirmReplaceOwn(QWidget* parent, std::function<void()> yes) {
  askDestructive(parent, QStringLiteral("replaceOwnSkillConfirm"),
                 {.title = QStringLiteral("安装技能"),
                  .message = QStringLiteral(
                      "这个文件夹是你自建的技能，安装前会先把你的技能移到回收站。仍要安装吗？"),
                  .confirm = QStringLiteral("仍要安装"),
                  .cancel = QStringLiteral("取消")},
                 std::move(yes));
}

void tellOwnSkillTrashed(QWidget* parent, const QString& location) {
  KitConfirmSheet* sheet = KitConfirmSheet::ask(
      parent,
      KitConfirmSheet::Texts{.title = QStringLiteral("技能已安装"),
                             .message = QStringLiteral("你自建的同名技能已移到回收站："),
                             .confirm = QStringLiteral("打开回收站"),
                             .cancel = QStringLiteral("知道了"),
                             .isDestructive = false,
                             .detail = location},
      [location, over = QPointer<QWidget>(parent)](bool open) {
        if (open) FolderPathSheet::revealOrShow(location, over.data());
      });
  sheet->setObjectName(QStringLiteral("ownSkillTrashed"));
}

}  // namespace SkillCentreParts
