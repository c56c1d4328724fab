#include "settings/native/VoiceReadingPicker.h"

#include "chat/voice/VoiceRules.h"
#include "chat/voice/VoiceService.h"
#include "core/Guarded.h"
#include "platform/SettingsStore.h"
#include "settings/native/SettingsLook.h"
#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/KitText.h"
#include "ui/KitLayout.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// A rounded area in a colour of the current theme that reports the pointer and clicks.
class PickerArea final : public QWidget {
 public:
  PickerArea(ThemeManager& theme, qreal radius, std::function<QColor()> fill,
             std::function<QColor()> outline, QWidget* parent)
      : QWidget(parent), radius_(radius), fill_(std::move(fill)), outline_(std::move(outline)) {
    connect(&theme, &ThemeManager::themeChanged, this, qOverload<>(&QWidget::update));
  }
  std::function<void()> clicked, entered, left;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
    painter.fillPath(shape, fill_());
    if (outline_) {
      painter.setPen(QPen(outline_(), 0.5));
      painter.drawPath(shape);
    }
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (clicked && rect().contains(event->position().toPoint())) clicked();
  }
  void enterEvent(QEnterEvent*) override {
    if (entered) entered();
  }
  void leaveEvent(QEvent*) override {
    if (left) left();
  }

 private:
  qreal radius_;
  std::function<QColor()> fill_;
  std::function<QColor()> outline_;
};

}  // namespace

VoiceReadingPicker::VoiceReadingPicker(Environment environment, QWidget* parent)
    : QWidget(parent), env_(std::move(environment)) {
  setObjectName(QStringLiteral("VoiceReadingPicker"));
  hover_.setSingleShot(true);
  hover_.setInterval(hoverDelay);
  connect(&hover_, &QTimer::timeout, this, [this] { startPreview(hoverId_); });
  ThemeManager& theme = env_.theme;
  auto* column = kitColumn(this, {}, 8);

  auto* header = new PickerArea(
      theme, 8, [&theme] { return withOpacity(theme.currentTheme().text, 0.04); }, {}, this);
  header->setObjectName(QStringLiteral("voiceHeader"));
  header->clicked = [this] { toggleExpanded(); };
  auto* headerRow = kitRow(header, {12, 9, 12, 9}, 8);
  auto* wave = new QLabel(header);
  headerRow->addWidget(wave);
  headerLabel_ = SettingsLook::label(QString(), appFont(14), theme, SettingsLook::text(), header);
  headerLabel_->setObjectName(QStringLiteral("voiceLabel"));
  headerRow->addWidget(headerLabel_);
  headerRow->addStretch();
  chevron_ = new QLabel(header);
  headerRow->addWidget(chevron_);
  column->addWidget(header);
  header_ = header;
  renderers_ << [this, wave] {
    const Theme& colours = env_.theme.currentTheme();
    // The icon set has no waveform in a disc; the plain waveform reads the same.
    wave->setPixmap(Icons::pixmap(QStringLiteral("waveform"), colours.primary, 15,
                                  devicePixelRatioF()));
    headerLabel_->setText(currentLabel(selectedVoice()));
    chevron_->setPixmap(Icons::pixmap(expanded_ ? QStringLiteral("chevron.up")
                                                : QStringLiteral("chevron.down"),
                                      withOpacity(colours.text, 0.4), 11, devicePixelRatioF(), 3));
  };

  auto* list = new PickerArea(
      theme, 8, [&theme] { return withOpacity(theme.currentTheme().text, 0.03); },
      [&theme] { return withOpacity(theme.currentTheme().text, 0.08); }, this);
  list->setObjectName(QStringLiteral("voiceList"));
  auto* rows = kitColumn(list, {4, 4, 4, 4}, 2);
  for (const VoiceRules::VoiceOption& option : VoiceRules::voiceCatalogue()) {
    const QString id = option.id;
    auto* row = new PickerArea(
        theme, 6,
        [this, id, &theme] {
          const Theme& colours = theme.currentTheme();
          if (selectedVoice() == id) return withOpacity(colours.primary, 0.1);
          if (previewingId_ == id) return withOpacity(colours.text, 0.05);
          return QColor(Qt::transparent);
        },
        {}, list);
    row->setObjectName(QStringLiteral("voice-") + id);
    row->clicked = [this, id] { choose(id); };
    row->entered = [this, id] { scheduleHoverPreview(id); };
    row->left = [this] { cancelHoverPreview(); };
    auto* line = kitRow(row, {8, 7, 8, 7}, 8);
    auto* mark = new QLabel(row);
    mark->setFixedWidth(18);
    line->addWidget(mark);
    auto* name = new QLabel(option.name, row);
    name->setFont(appFont(14));
    line->addWidget(name);
    line->addStretch();
    auto* check = new QLabel(row);
    line->addWidget(check);
    rows->addWidget(row);
    renderers_ << [this, id, row, mark, name, check] {
      const Theme& colours = env_.theme.currentTheme();
      const bool selected = selectedVoice() == id;
      const qreal ratio = devicePixelRatioF();
      // The icon set has no person with sound waves; one person in a disc stands for all.
      mark->setPixmap(previewingId_ == id
                          ? Icons::pixmap(QStringLiteral("speaker.wave.2.fill"), colours.primary,
                                          12, ratio)
                          : Icons::pixmap(QStringLiteral("person.circle"),
                                          withOpacity(colours.text, 0.45), 12, ratio));
      kitFollowTextColour(name, env_.theme,
                          selected ? SettingsLook::primary() : SettingsLook::text());
      check->setVisible(selected);
      check->setPixmap(
          Icons::pixmap(QStringLiteral("checkmark"), colours.primary, 11, ratio, 3));
      row->update();
    };
  }
  column->addWidget(list);
  column->addStretch();
  list_ = list;
  connect(&theme, &ThemeManager::themeChanged, this, &VoiceReadingPicker::render);
  connect(&env_.defaults, &SettingsStore::valueChanged, this, [this](const QString& key) {
    if (key == QLatin1String(VoiceService::speakerKey)) render();
  });
  render();
}

VoiceReadingPicker::~VoiceReadingPicker() {
  hover_.stop();
}

QString VoiceReadingPicker::currentLabel(const QString& selected) {
  for (const VoiceRules::VoiceOption& option : VoiceRules::voiceCatalogue())
    if (option.id == selected) return option.name;
  return QStringLiteral("默认音色");
}

QString VoiceReadingPicker::selectedVoice() const {
  return env_.defaults.value(QLatin1String(VoiceService::speakerKey), VoiceRules::defaultVoiceId())
      .toString();
}

void VoiceReadingPicker::toggleExpanded() {
  expanded_ = !expanded_;
  // No sample outlives the open list.
  if (!expanded_) stopPreview();
  render();
}

void VoiceReadingPicker::scheduleHoverPreview(const QString& voiceId) {
  hoverId_ = voiceId;
  hover_.start();
}

void VoiceReadingPicker::cancelHoverPreview() {
  hover_.stop();
}

void VoiceReadingPicker::choose(const QString& voiceId) {
  env_.defaults.setValue(QLatin1String(VoiceService::speakerKey), voiceId);
  startPreview(voiceId);
}

void VoiceReadingPicker::startPreview(const QString& voiceId) {
  previewingId_ = voiceId;
  render();
  // The end of an older sample must not clear the marker of the one that replaced it.
  env_.voice.speak(
      sampleText, voiceId, std::nullopt,
      guarded(
          this,
          [voiceId](const VoiceReadingPicker& picker) { return picker.previewingId_ == voiceId; },
          [this] {
            previewingId_.reset();
            render();
          }));
}

void VoiceReadingPicker::stopPreview() {
  hover_.stop();
  previewingId_.reset();
  env_.voice.stop();
  render();
}

void VoiceReadingPicker::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  stopPreview();
}

void VoiceReadingPicker::render() {
  list_->setVisible(expanded_);
  for (const auto& renderer : renderers_) renderer();
}
