#include "features/clouddocs/KnowledgeCenterView.h"

#include "features/clouddocs/KnowledgeQAView.h"
#include "features/clouddocs/KnowledgeService.h"
#include "features/clouddocs/KnowledgeSourcePanel.h"
#include "ui/CentreLoadState.h"
#include "ui/KnowledgeColors.h"
#include "ui/ThemeManager.h"

#include <QHBoxLayout>
#include <QPainter>

namespace {

// The thin line between the conversation and the passages.
class ColumnDivider : public QWidget {
 public:
  ColumnDivider(ThemeManager& theme, QWidget* parent) : QWidget(parent), theme_(theme) {
    setFixedWidth(1);
    connect(&theme_, &ThemeManager::themeChanged, this, qOverload<>(&QWidget::update));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), KnowledgeColors::forDarkMode(theme_.isDarkMode()).separator);
  }

 private:
  ThemeManager& theme_;
};

}  // namespace

KnowledgeCenterView::KnowledgeCenterView(KnowledgeService& service, ThemeManager& theme,
                                         std::function<void(const QUrl&)> openURL, QWidget* parent)
    : QWidget(parent),
      service_(service),
      conversation_(new KnowledgeQAView(service, theme, openURL, this)),
      sources_(new KnowledgeSourcePanel(theme, openURL, this)) {
  setObjectName(QStringLiteral("KnowledgeCenterView"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(conversation_, 1);
  row->addWidget(new ColumnDivider(theme, this));
  sources_->setFixedWidth(240);
  row->addWidget(sources_);
  connect(conversation_, &KnowledgeQAView::sourcesChosen, sources_,
          &KnowledgeSourcePanel::setChunks);
  // The panel never shows passages of the previous tenant's conversation.
  connect(&service_, &KnowledgeService::tenantGenerationChanged, sources_,
          [this] { sources_->setChunks({}); });
  followCentreLoadState(
      *this, &service_,
      [service = &service_] {
        if (service->loadFailed()) return CentreLoadState::failed;
        if (!service->currentSessionId() || service->isLoadingMessages())
          return CentreLoadState::loading;
        return service->messages().isEmpty() ? CentreLoadState::empty : CentreLoadState::loaded;
      },
      &KnowledgeService::loadFailedChanged, &KnowledgeService::currentSessionIdChanged,
      &KnowledgeService::isLoadingMessagesChanged, &KnowledgeService::messagesChanged);
}

void KnowledgeCenterView::setWindowControlsInset(int leading, int trailing) {
  conversation_->setContentsMargins(0, leading > 0 ? windowControlsStrip : 0, 0, 0);
  sources_->setContentsMargins(0, trailing > 0 ? windowControlsStrip : 0, 0, 0);
}

void KnowledgeCenterView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  service_.ensureSession();
}
