#include "features/preview/FilePreviewPanel.h"

#include "chat/render/ChatMarkdownView.h"
#include "chat/render/MarkdownReply.h"
#include "chat/render/MarkdownTheme.h"
#include "features/preview/CSVGridView.h"
#include "features/preview/FilePreviewLoader.h"
#include "features/preview/FilePreviewShell.h"
#include "features/preview/PreviewFileAccess.h"
#include "features/preview/PreviewNoticeBar.h"
#include "features/preview/PreviewViewKit.h"
#include "features/preview/QuickLookPreview.h"
#include "features/preview/SourceTextView.h"
#include "state/AppState.h"
#include "ui/AppFont.h"
#include "ui/Formatting.h"
#include "ui/KitButton.h"
#include "ui/KitChip.h"
#include "ui/KitLayout.h"
#include "ui/KitSymbolButton.h"
#include "ui/SemanticColors.h"
#include "ui/SpinnerView.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <functional>

namespace {

// A plain box filled with a colour asked at every paint, so it follows the theme.
class FilledBox : public QWidget {
 public:
  FilledBox(std::function<QColor()> fill, QWidget* parent)
      : QWidget(parent), fill_(std::move(fill)) {}

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), fill_()); }

 private:
  std::function<QColor()> fill_;
};

QVBoxLayout* centredColumn(QWidget* page) {
  auto* column = kitColumn(page, {24, 0, 24, 0}, 9);
  column->addStretch(1);
  return column;
}

// A Markdown file is a document, not a reply: every text goes through the block pre-passes.
MarkdownPrepared renderedMarkdown(const QString& raw, bool isDark) {
  return MarkdownReply::rendered(raw, MarkdownTheme::forDarkMode(isDark),
                                 MarkdownReply::Prepass::everyText);
}

}  // namespace

FilePreviewPanel::FilePreviewPanel(const QString& path, bool isZoomed, AppState& state,
                                   ThemeManager& theme, FilePreviewShell& shell, QWidget* parent)
    : QWidget(parent),
      path_(path),
      isZoomed_(isZoomed),
      state_(state),
      theme_(theme),
      shell_(shell),
      kind_(FilePreviewKinds::forPath(path)),
      loader_(new FilePreviewLoader(this)) {
  setObjectName(QStringLiteral("FilePreviewPanel"));
  auto* column = kitColumn(this, {}, 0);
  buildHeader();
  divider_ = new FilledBox([this] { return withOpacity(theme_.currentTheme().border, 0.5); }, this);
  divider_->setFixedHeight(1);
  column->addWidget(divider_);

  auto* bodyHolder = new QWidget(this);
  body_ = new QStackedLayout(bodyHolder);
  column->addWidget(bodyHolder, 1);

  const auto stateText = [this](const QString& text, QWidget* page) {
    QLabel* label = kitLabel(text, kitFont(KitTextStyle::subheadline), {}, page);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    stateTexts_ << label;
    return label;
  };
  loadingPage_ = new QWidget(bodyHolder);
  QVBoxLayout* loading = centredColumn(loadingPage_);
  loading->addWidget(new SpinnerView(18, theme_.currentTheme().secondaryLabel, loadingPage_), 0,
                     Qt::AlignHCenter);
  loading->addWidget(stateText(QStringLiteral("正在读取…"), loadingPage_));
  loading->addStretch(1);

  failurePage_ = new QWidget(bodyHolder);
  QVBoxLayout* failure = centredColumn(failurePage_);
  failureSymbol_ = kitSymbol(failurePage_);
  failure->addWidget(failureSymbol_, 0, Qt::AlignHCenter);
  failureText_ = stateText({}, failurePage_);
  failure->addWidget(failureText_);
  auto* open =
      new KitButton(QStringLiteral("用系统程序打开"), KitButton::Kind::secondary, failurePage_);
  open->setButtonSize(KitButton::Size::small);
  connect(open, &KitButton::clicked, this, [this] { shell_.openWithDefaultApp(path_); });
  failure->addWidget(open, 0, Qt::AlignHCenter);
  failure->addStretch(1);

  emptyPage_ = new QWidget(bodyHolder);
  QVBoxLayout* empty = centredColumn(emptyPage_);
  emptySymbol_ = kitSymbol(emptyPage_);
  empty->addWidget(emptySymbol_, 0, Qt::AlignHCenter);
  empty->addWidget(stateText(QStringLiteral("这个文件是空的"), emptyPage_));
  empty->addStretch(1);

  textPage_ = new QWidget(bodyHolder);
  auto* text = kitColumn(textPage_, {}, 0);
  noticeBar_ = new PreviewNoticeBar(theme_, textPage_);
  noticeBar_->setObjectName(QStringLiteral("FilePreviewNotice"));
  connect(noticeBar_, &PreviewNoticeBar::openFullFile, this,
          [this] { shell_.openWithDefaultApp(PreviewViewKit::expandedPath(path_)); });
  text->addWidget(noticeBar_);
  for (QWidget* page : {loadingPage_, failurePage_, emptyPage_, textPage_}) body_->addWidget(page);

  bindFolder();
  loader_->setFolderSource([this] { return boundFolder_; });
  connect(loader_, &FilePreviewLoader::changed, this, &FilePreviewPanel::refresh);
  connect(&state_, &AppState::previewSourceModeChanged, this, &FilePreviewPanel::refresh);
  connect(&theme_, &ThemeManager::themeChanged, this, &FilePreviewPanel::applyTheme);
  applyTheme();
  refresh();
}

FilePreviewPanel::~FilePreviewPanel() = default;

void FilePreviewPanel::buildHeader() {
  auto* header = new QWidget(this);
  auto* row = kitRow(header, {10, 8, 10, 8}, 4);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(1);
  title_ = kitLabel({}, kitFont(KitTextStyle::callout, QFont::DemiBold), {}, header);
  title_->setMinimumWidth(40);
  title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  subtitle_ = kitLabel(QStringLiteral(" "), kitFont(KitTextStyle::footnote), {}, header);
  titles->addWidget(title_);
  titles->addWidget(subtitle_);
  row->addLayout(titles, 1);
  row->addSpacing(8);

  switch_ = new QWidget(header);
  switch_->setObjectName(QStringLiteral("FilePreviewSourceSwitch"));
  auto* segments = kitRow(switch_, {}, 2);
  previewChip_ = new KitChip(QStringLiteral("预览"), switch_);
  sourceChip_ = new KitChip(QStringLiteral("源码"), switch_);
  for (KitChip* chip : {previewChip_, sourceChip_}) {
    segments->addWidget(chip);
    connect(chip, &KitChip::clicked, this, [this, chip] {
      state_.setPreviewSourceMode(chip == sourceChip_);
      refresh();
    });
  }
  row->addWidget(switch_);

  const auto tool = [this, header, row](const QString& symbol, const QString& tip,
                                        std::function<void()> action) {
    auto* button = new KitSymbolButton(header);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setLookSource([this, button] {
      KitSymbolButton::Look look;
      look.symbol = button->property("symbol").toString();
      look.symbolSize = 13;
      look.font = appFont(11, QFont::Medium);
      look.colour = theme_.currentTheme().secondaryLabel;
      look.height = 22;
      look.minWidth = 24;
      look.disabledOpacity = 0.4;
      return look;
    });
    button->setProperty("symbol", symbol);
    connect(button, &KitSymbolButton::clicked, this, std::move(action));
    row->addWidget(button);
    tools_ << button;
    return button;
  };
  copy_ = tool(QStringLiteral("doc.on.doc"), QStringLiteral("复制全文"), [this] { copyAll(); });
  tool(QStringLiteral("folder"), QStringLiteral("在文件管理器中显示"),
       [this] { shell_.revealInFileManager(PreviewViewKit::expandedPath(path_)); });
  tool(QStringLiteral("arrow.up.forward.square"), QStringLiteral("用系统程序打开"),
       [this] { shell_.openWithDefaultApp(PreviewViewKit::expandedPath(path_)); });
  zoom_ = tool(isZoomed_ ? QStringLiteral("arrow.down.right.and.arrow.up.left")
                         : QStringLiteral("arrow.up.left.and.arrow.down.right"),
               isZoomed_ ? QStringLiteral("收回侧栏") : QStringLiteral("放大"),
               [this] { state_.setPreviewZoomed(!state_.previewZoomed()); });
  tool(QStringLiteral("xmark"), QStringLiteral("关闭预览"), [this] { shell_.closePreview(path_); });
  static_cast<QVBoxLayout*>(layout())->addWidget(header);
}

void FilePreviewPanel::bindFolder() {
  // Files from elsewhere (a downloaded attachment) are read where they are; a file of the
  // working folder never again from outside it, whatever its path comes to point at.
  const std::optional<QString> folder = shell_.previewFolder();
  boundFolder_.reset();
  if (folder && !folder->isEmpty() &&
      PreviewFileAccess::staysInside(PreviewViewKit::expandedPath(path_), folder))
    boundFolder_ = folder;
}

void FilePreviewPanel::setPath(const QString& path) {
  if (path == path_) return;
  path_ = path;
  bindFolder();
  kind_ = FilePreviewKinds::forPath(path);
  loader_->load(path_);
  refresh();
}

void FilePreviewPanel::chatTurnEnded() {
  loader_->reloadIfChanged(path_);
  if (auto* look = qobject_cast<QuickLookPreview*>(content_.data())) look->refresh();
}

QWidget* FilePreviewPanel::noticeBar() const {
  return noticeBar_;
}

QWidget* FilePreviewPanel::openFullButton() const {
  return noticeBar_->openFullButton();
}

bool FilePreviewPanel::isReduced() const {
  return loader_->truncated() ||
         (kind_ == FilePreviewKind::markdown && loader_->byteSize() > reducedMarkdownSize);
}

QString FilePreviewPanel::subtitle(const QDateTime& now) const {
  QStringList parts;
  if (loader_->byteSize() > 0) parts << Formatting::byteCount(loader_->byteSize());
  if (loader_->mtime())
    parts << relativeModifiedText(*loader_->mtime(), now) + QStringLiteral("修改");
  return parts.isEmpty() ? QStringLiteral(" ") : parts.join(QStringLiteral(" · "));
}

QString FilePreviewPanel::noticeText() const {
  const bool textKind = kind_ == FilePreviewKind::markdown || kind_ == FilePreviewKind::html ||
                        kind_ == FilePreviewKind::text || kind_ == FilePreviewKind::csv;
  if (!textKind || !isReduced()) return {};
  if (kind_ == FilePreviewKind::html && !state_.previewSourceMode()) return {};
  const QString size =
      loader_->byteSize() > 0 ? Formatting::byteCount(loader_->byteSize()) : QString();
  if (!loader_->truncated())
    return QStringLiteral("文档较大（") + size +
           QStringLiteral("），已按纯文本显示——正文是完整的，只是不做排版");
  if (kind_ == FilePreviewKind::markdown && !state_.previewSourceMode())
    return QStringLiteral("文件较大（") + size +
           QStringLiteral("），只读了开头一段，并按纯文本显示");
  return QStringLiteral("文件较大（") + size + QStringLiteral("），只读了开头一段");
}

QString FilePreviewPanel::relativeModifiedText(const QDateTime& at, const QDateTime& now) {
  if (at.secsTo(now) < 60) return QStringLiteral("刚刚");
  const QDate day = at.toLocalTime().date();
  const QDate today = now.toLocalTime().date();
  if (day == today) return Formatting::dateTime(at, QStringLiteral("HH:mm"));
  if (day == today.addDays(-1)) return QStringLiteral("昨天");
  if (day.year() == today.year()) return Formatting::dateTime(at, QStringLiteral("M月d日"));
  return Formatting::dateTime(at, QStringLiteral("yyyy年M月d日"));
}

void FilePreviewPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  loader_->load(path_);
}

void FilePreviewPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  elideTitle();
}

void FilePreviewPanel::elideTitle() {
  // One line, cut in the middle, so both the start of the name and its extension stay.
  const QString name = PreviewViewKit::fileName(path_);
  title_->setText(
      title_->fontMetrics().elidedText(name, Qt::ElideMiddle, std::max(title_->width(), 40)));
  title_->setToolTip(name);
}

void FilePreviewPanel::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), theme_.currentTheme().surfaceBackground);
}

QString FilePreviewPanel::contentKey() const {
  const bool source = state_.previewSourceMode();
  switch (kind_) {
    case FilePreviewKind::spreadsheet:
      return QStringLiteral("sheet");
    case FilePreviewKind::other:
      return QStringLiteral("quicklook");
    case FilePreviewKind::csv:
      return QStringLiteral("csv");
    case FilePreviewKind::html:
      return source ? QStringLiteral("source") : QStringLiteral("html");
    case FilePreviewKind::markdown:
      return source || isReduced() ? QStringLiteral("source") : QStringLiteral("markdown");
    case FilePreviewKind::text:
      break;
  }
  return QStringLiteral("source");
}

void FilePreviewPanel::refresh() {
  elideTitle();
  subtitle_->setText(subtitle());
  const bool textKind = kind_ != FilePreviewKind::spreadsheet && kind_ != FilePreviewKind::other;
  copy_->setVisible(textKind);
  copy_->setEnabled(!loader_->raw().isEmpty());
  switch_->setVisible(kind_ == FilePreviewKind::html ||
                      (kind_ == FilePreviewKind::markdown && !isReduced()));
  previewChip_->setSelected(!state_.previewSourceMode());
  sourceChip_->setSelected(state_.previewSourceMode());

  if (!textKind)
    bodyState_ = BodyState::content;
  else if (loader_->isLoading())
    bodyState_ = BodyState::loading;
  else if (loader_->failure())
    bodyState_ = BodyState::failure;
  else if (!loader_->raw().isEmpty())
    bodyState_ = BodyState::content;
  else
    bodyState_ = BodyState::empty;
  switch (bodyState_) {
    case BodyState::loading:
      body_->setCurrentWidget(loadingPage_);
      return;
    case BodyState::failure:
      failureText_->setText(*loader_->failure());
      body_->setCurrentWidget(failurePage_);
      return;
    case BodyState::empty:
      body_->setCurrentWidget(emptyPage_);
      return;
    case BodyState::content:
      break;
  }
  noticeBar_->present(
      loader_->truncated() ? QStringLiteral("scissors") : QStringLiteral("doc.plaintext"),
      noticeText(), loader_->truncated());
  rebuildContent();
  body_->setCurrentWidget(textPage_);
}

void FilePreviewPanel::rebuildContent() {
  const QString key = contentKey();
  if (key != contentKey_ || !content_) {
    if (content_) content_->deleteLater();
    contentKey_ = key;
    content_ = makeContent();
    static_cast<QVBoxLayout*>(textPage_->layout())->addWidget(content_, 1);
  }
  const QColor textColor = SemanticColors::forDarkMode(theme_.isDarkMode()).textSecondary;
  if (auto* source = qobject_cast<SourceTextView*>(content_.data()))
    source->setText(loader_->raw(), textColor);
  else if (auto* grid = qobject_cast<CSVGridView*>(content_.data()))
    grid->setRaw(loader_->raw());
  else if (auto* look = qobject_cast<QuickLookPreview*>(content_.data()))
    look->setPath(PreviewViewKit::expandedPath(path_));
  else if (key == QLatin1String("markdown")) {
    if (auto* view = content_->findChild<ChatMarkdownView*>())
      view->setPrepared(renderedMarkdown(loader_->raw(), theme_.isDarkMode()));
  }
}

QWidget* FilePreviewPanel::makeContent() {
  const QString path = PreviewViewKit::expandedPath(path_);
  if (contentKey_ == QLatin1String("sheet")) {
    if (QWidget* sheet = shell_.makeSpreadsheetView(path)) return sheet;
  }
  if (contentKey_ == QLatin1String("html")) {
    if (QWidget* page = shell_.makeLocalHTMLView(path)) return page;
    contentKey_ = QStringLiteral("source");
    return new SourceTextView;
  }
  if (contentKey_ == QLatin1String("sheet") || contentKey_ == QLatin1String("quicklook")) {
    auto* look = new QuickLookPreview(theme_);
    look->setFolderSource([this] { return boundFolder_; });
    connect(look, &QuickLookPreview::openRequested, this,
            [this](const QString& file) { shell_.openWithDefaultApp(file); });
    return look;
  }
  if (contentKey_ == QLatin1String("csv")) return new CSVGridView(theme_);
  if (contentKey_ == QLatin1String("markdown")) {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("FilePreviewMarkdown"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    PreviewViewKit::clearBackground(scroll);
    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(holder);
    const int side = isZoomed_ ? 28 : 20;
    row->setContentsMargins(side, 18, side, 40);
    auto* view = new ChatMarkdownView(holder);
    if (isZoomed_) view->setMaximumWidth(720);
    if (isZoomed_) row->addStretch(1);
    row->addWidget(view, isZoomed_ ? 0 : 1, Qt::AlignTop);
    row->addStretch(isZoomed_ ? 1 : 0);
    scroll->setWidget(holder);
    return scroll;
  }
  return new SourceTextView;
}

void FilePreviewPanel::applyTheme() {
  const Theme& theme = theme_.currentTheme();
  kitSetTextColour(title_, theme.label);
  kitSetTextColour(subtitle_, withOpacity(theme.secondaryLabel, 0.8));
  for (QLabel* label : stateTexts_) kitSetTextColour(label, theme.secondaryLabel);
  kitSetSymbol(failureSymbol_, QStringLiteral("doc.text.magnifyingglass"),
               withOpacity(theme.secondaryLabel, 0.4), 26);
  kitSetSymbol(emptySymbol_, QStringLiteral("doc"), withOpacity(theme.secondaryLabel, 0.35), 26);
  if (auto* spinner = loadingPage_->findChild<SpinnerView*>())
    spinner->setColor(theme.secondaryLabel);
  for (KitSymbolButton* tool : tools_) tool->update();
  refresh();
  update();
}

void FilePreviewPanel::copyAll() {
  QApplication::clipboard()->setText(loader_->raw());
  state_.showBubble(QStringLiteral("已复制全文"), BubbleColor::success, 3);
}
