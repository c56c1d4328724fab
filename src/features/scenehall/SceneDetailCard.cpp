#include "features/scenehall/SceneDetailCard.h"

#include "features/scenehall/SceneHallPaint.h"
#include "features/scenehall/SceneHallRules.h"
#include "features/scenehall/SceneIconLoader.h"
#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/KitButton.h"
#include "ui/KitLayout.h"
#include "ui/KitSymbolButton.h"
#include "ui/KitText.h"
#include "ui/SceneHallColors.h"
#include "ui/WithOpacity.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// The catalogue's names and descriptions: plain text, never markup, in their own colour even
// inside a button (the example prompts).
QLabel* textLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
  return kitLabel(text, font, colour, parent, true);
}

QLabel* symbolLabel(const QString& symbol, int side, const QColor& colour, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(Icons::pixmap(symbol, colour, side, parent->devicePixelRatioF()));
  label->setFixedSize(side, side);
  return label;
}

QLabel* caption(const QString& text, QWidget* parent) {
  return textLabel(text, appFont(11, QFont::DemiBold), SceneHallColors::current().secondaryLabel,
                   parent);
}

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFixedHeight(1);
  QPalette palette = line->palette();
  palette.setColor(QPalette::WindowText,
                   withOpacity(SceneHallColors::current().secondaryLabel, 0.2));
  line->setPalette(palette);
  return line;
}

// A box on a faint rounded fill: the examples and the single example share it.
class TintedBox : public QAbstractButton {
 public:
  TintedBox(qreal radius, QWidget* parent) : QAbstractButton(parent), radius_(radius) {}
  QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
  bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
  int heightForWidth(int width) const override {
    return layout() ? layout()->totalHeightForWidth(width) : -1;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius_, radius_);
    painter.fillPath(path, withOpacity(SceneHallColors::current().secondaryLabel,
                                       isEnabled() && underMouse() ? 0.1 : 0.06));
  }

 private:
  qreal radius_;
};

// A pill or capsule on its own fill behind a row of children.
class FilledRow : public QWidget {
 public:
  FilledRow(QColor fill, qreal radius, QWidget* parent)
      : QWidget(parent), fill_(fill), radius_(radius) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const qreal radius = radius_ < 0 ? height() / 2.0 : radius_;
    path.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(path, fill_);
  }

 private:
  QColor fill_;
  qreal radius_;
};

// The icon tile of the header, drawn like the cards' own.
class DetailTile : public QWidget {
 public:
  DetailTile(const SceneHallItem& item, QColor fill, SceneIconLoader* icons, QWidget* parent)
      : QWidget(parent), item_(item), fill_(fill), icons_(icons) {
    setFixedSize(50, 50);
    if (icons_)
      connect(icons_, &SceneIconLoader::loaded, this, [this](const QString& address) {
        if (address == item_.iconUrl) update();
      });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    SceneHallPaint::iconTile(painter, QRectF(rect()), 13, fill_, item_.locked,
                             icons_ ? icons_->icon(item_.iconUrl) : QPixmap(), 28, item_.icon, 24);
  }

 private:
  SceneHallItem item_;
  QColor fill_;
  SceneIconLoader* icons_;
};

}  // namespace

SceneDetailCard::SceneDetailCard(const SceneHallItem& item,
                                 const QList<SceneHallCategory>& categories, int maxBodyHeight,
                                 SceneIconLoader* icons, Actions actions, QWidget* parent)
    : QWidget(parent), item_(item), actions_(std::move(actions)), maxBodyHeight_(maxBodyHeight) {
  setObjectName(QStringLiteral("sceneDetailCard"));
  setFixedWidth(cardWidth);
  auto* column = kitColumn(this, {}, 0);
  column->addWidget(makeHeader(categories, icons));
  column->addWidget(divider(this));
  body_ = kitScrollArea(this);
  body_->viewport()->setAutoFillBackground(false);
  content_ = makeBodyContent();
  body_->setWidget(content_);
  column->addWidget(body_);
  column->addWidget(divider(this));
  column->addWidget(makeFooter());
  fitBody();
}

QWidget* SceneDetailCard::makeHeader(const QList<SceneHallCategory>& categories,
                                     SceneIconLoader* icons) {
  const SceneHallColors colours = SceneHallColors::current();
  auto* header = new QWidget(this);
  auto* row = kitRow(header, {20, 20, 20, 20}, 14);
  const QColor fill = SceneHallColors::categoryColor(
      item_.category, SceneHallRules::categoryColorText(categories, item_.category),
      SceneHallColors::isDarkMode());
  row->addWidget(new DetailTile(item_, fill, icons, header), 0, Qt::AlignTop);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(4);
  QLabel* name = textLabel(item_.name, appFont(18, QFont::DemiBold), colours.label, header);
  name->setObjectName(QStringLiteral("name"));
  titles->addWidget(name);
  auto* line = new QHBoxLayout;
  line->setSpacing(8);
  QLabel* subtitle = textLabel(SceneHallRules::subtitle(item_, categories), appFont(12.5),
                               colours.secondaryLabel, header);
  subtitle->setWordWrap(false);
  subtitle->setObjectName(QStringLiteral("subtitle"));
  line->addWidget(subtitle);
  if (item_.usage >= 1) {
    auto* heat = new QHBoxLayout;
    heat->setSpacing(3);
    heat->addWidget(
        symbolLabel(QStringLiteral("flame.fill"), 10, withOpacity(colours.orange, 0.85), header));
    QLabel* heatText = textLabel(QStringLiteral("热度 ") + SceneHallRules::heatText(item_.usage),
                                 appFont(12), colours.secondaryLabel, header);
    heatText->setWordWrap(false);
    heatText->setObjectName(QStringLiteral("heat"));
    heat->addWidget(heatText);
    line->addLayout(heat);
  }
  line->addStretch();
  titles->addLayout(line);
  row->addLayout(titles, 1);
  auto* close = KitSymbolButton::closeButton(
      24, 14, QStringLiteral("关闭"),
      [](KitSymbolButton::Look& look) { look.colour = SceneHallColors::current().secondaryLabel; },
      header);
  connect(close, &QAbstractButton::clicked, this, [this] {
    if (actions_.onClose) actions_.onClose();
  });
  row->addWidget(close, 0, Qt::AlignTop);
  return header;
}

QWidget* SceneDetailCard::makeBodyContent() {
  const SceneHallColors colours = SceneHallColors::current();
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  auto* column = kitColumn(content, {20, 20, 20, 20}, 16);

  QLabel* description = textLabel(item_.descFull.isEmpty() ? item_.desc : item_.descFull,
                                  appFont(13.5), withOpacity(colours.label, 0.85), content);
  description->setObjectName(QStringLiteral("description"));
  description->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(description);

  if (!item_.output.isEmpty()) {
    auto* section = new QVBoxLayout;
    section->setSpacing(7);
    section->addWidget(caption(QStringLiteral("完成后你会得到"), content));
    auto* pill = new FilledRow(withOpacity(colours.accent, 0.1), 8, content);
    auto* row = kitRow(pill, {11, 6, 11, 6}, 6);
    row->addWidget(symbolLabel(QStringLiteral("arrow.down.doc.fill"), 12, colours.accent, pill));
    QLabel* output = textLabel(item_.output, appFont(13, QFont::DemiBold), colours.label, pill);
    output->setWordWrap(false);
    row->addWidget(output);
    section->addWidget(pill, 0, Qt::AlignLeft);
    column->addLayout(section);
  }

  if (!item_.inputs.isEmpty()) {
    auto* section = new QVBoxLayout;
    section->setSpacing(8);
    section->addWidget(caption(QStringLiteral("需要提供"), content));
    auto* rows = new QVBoxLayout;
    rows->setSpacing(7);
    for (const SceneInput& input : item_.inputs) {
      auto* row = new QHBoxLayout;
      row->setSpacing(9);
      auto* dot = new FilledRow(
          input.required ? colours.orange : withOpacity(colours.secondaryLabel, 0.5), -1, content);
      dot->setFixedSize(7, 7);
      row->addWidget(dot, 0, Qt::AlignVCenter);
      QLabel* label = textLabel(input.label, appFont(13),
                                input.required ? colours.label : colours.secondaryLabel, content);
      row->addWidget(label, 1);
      row->addSpacing(6);
      const QColor badgeColour = input.required ? colours.orange : colours.secondaryLabel;
      auto* badge =
          new FilledRow(withOpacity(badgeColour, input.required ? 0.12 : 0.1), -1, content);
      auto* badgeRow = new QHBoxLayout(badge);
      badgeRow->setContentsMargins(6, 1, 6, 1);
      QLabel* badgeText =
          textLabel(input.required ? QStringLiteral("必填") : QStringLiteral("可选"), appFont(10.5),
                    badgeColour, badge);
      badgeText->setWordWrap(false);
      badgeRow->addWidget(badgeText);
      row->addWidget(badge, 0, Qt::AlignVCenter);
      rows->addLayout(row);
    }
    section->addLayout(rows);
    column->addLayout(section);
  }

  const bool clickable = item_.examples && !item_.examples->isEmpty();
  if (clickable || !item_.example.isEmpty()) {
    auto* section = new QVBoxLayout;
    section->setSpacing(8);
    section->addWidget(caption(QStringLiteral("这样问它"), content));
    const QStringList texts = clickable ? *item_.examples : QStringList{item_.example};
    for (const QString& text : texts) {
      auto* box = new TintedBox(9, content);
      box->setEnabled(clickable);
      auto* row = kitRow(box, {10, 10, 10, 10}, 8);
      row->addWidget(symbolLabel(QStringLiteral("quote.opening"), 12, colours.accent, box), 0,
                     Qt::AlignTop);
      QLabel* label = textLabel(text, appFont(12.5), colours.secondaryLabel, box);
      label->setAttribute(Qt::WA_TransparentForMouseEvents);
      row->addWidget(label, 1);
      if (clickable) {
        row->addSpacing(4);
        row->addWidget(symbolLabel(QStringLiteral("arrow.up.right"), 10,
                                   withOpacity(colours.secondaryLabel, 0.7), box),
                       0, Qt::AlignTop);
        box->setToolTip(QStringLiteral("带进对话，并以这句作开头"));
        box->setAccessibleName(text);
        box->setCursor(Qt::PointingHandCursor);
        connect(box, &QAbstractButton::clicked, this, [this, text] {
          if (actions_.onUseExample) actions_.onUseExample(text);
        });
        examples_.append(box);
      }
      section->addWidget(box);
    }
    column->addLayout(section);
  }
  column->addStretch();
  return content;
}

QWidget* SceneDetailCard::makeFooter() {
  auto* footer = new QWidget(this);
  auto* row = kitRow(footer, {20, 20, 20, 20}, 10);
  const bool design = item_.source == QLatin1String("design");
  auto* use =
      new KitButton(design ? QStringLiteral("去设计中心") : QStringLiteral("使用 · 带进对话"),
                    KitButton::Kind::primary, footer);
  connect(use, &QAbstractButton::clicked, this, [this] {
    if (actions_.onUse) actions_.onUse();
  });
  footer_.append(use);
  if (design && !item_.locked) {
    auto* inChat = new KitButton(QStringLiteral("带进对话"), KitButton::Kind::secondary, footer);
    connect(inChat, &QAbstractButton::clicked, this, [this] {
      if (actions_.onUseInChat) actions_.onUseInChat();
    });
    footer_.append(inChat);
  }
  auto* close = new KitButton(QStringLiteral("关闭"), KitButton::Kind::secondary, footer);
  connect(close, &QAbstractButton::clicked, this, [this] {
    if (actions_.onClose) actions_.onClose();
  });
  footer_.append(close);
  for (KitButton* button : footer_) row->addWidget(button);
  row->addStretch();
  return footer;
}

void SceneDetailCard::setMaxBodyHeight(int height) {
  maxBodyHeight_ = height;
  fitBody();
}

int SceneDetailCard::bodyHeight() const {
  return body_->height();
}

void SceneDetailCard::fitBody() {
  // Short content gets a body exactly its height; long content scrolls under a fixed header
  // and footer.
  const int contentHeight = content_->layout()->totalHeightForWidth(cardWidth);
  body_->setFixedHeight(
      std::min(contentHeight > 0 ? contentHeight : maxBodyHeight_, maxBodyHeight_));
  adjustSize();
}

void SceneDetailCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 16, 16);
  painter.fillPath(path, SceneHallColors::current().windowBackground);
}

void SceneDetailCard::mousePressEvent(QMouseEvent* event) {
  // Clicks on the card never reach the backdrop.
  event->accept();
}
