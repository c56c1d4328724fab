#include "web/sidepanel/SidePanelTabBody.h"

#include "core/OfficeEditorKind.h"
#include "ui/KitLayout.h"
#include "ui/UnavailableNotice.h"
#include "web/WebProfile.h"

#include <QVBoxLayout>

namespace {

// Stands for a view whose subsystem is not in the app yet, or a page the web engine cannot run
// here: a plain sentence with the tab's title; the view's name stays the object name.
QWidget* placeholder(const QString& viewName, const SidePanelTab& tab) {
  const bool page = tab.kind == SidePanelKind::web || tab.kind == SidePanelKind::report;
  const QString title = tab.displayTitle();
  auto* notice = new UnavailableNotice(page && WebProfile::unavailableReason()
                                           ? UnavailableNotice::webEngineUnavailable(title)
                                           : UnavailableNotice::cannotOpenHere(title));
  notice->setObjectName(viewName);
  return notice;
}

}  // namespace

SidePanelTabBody::SidePanelTabBody(const SidePanelTab& tab, const PanelOwner& owner, Makers makers,
                                   QWidget* parent)
    : QWidget(parent), tab_(tab), owner_(owner), makers_(std::move(makers)) {
  setObjectName(QStringLiteral("SidePanelTabBody"));
  kitColumn(this, {}, 0);
  buildContent();
}

QString SidePanelTabBody::contentViewName(const SidePanelTab& tab) {
  switch (tab.kind) {
    case SidePanelKind::file:
      return officeEditorKind(tab.url) ? QStringLiteral("OfficeEditorPane")
                                       : QStringLiteral("FilePreviewPanel");
    case SidePanelKind::excel:
      return officeEditorKind(tab.url) ? QStringLiteral("OfficeEditorPane")
                                       : QStringLiteral("ExcelPreviewView");
    case SidePanelKind::cloudPC:
      return QStringLiteral("CloudPCTabContent");
    case SidePanelKind::report:
    case SidePanelKind::web:
      break;
  }
  return QStringLiteral("WebTabContent");
}

void SidePanelTabBody::setTab(const SidePanelTab& tab) {
  const QString before = contentViewName(tab_);
  const bool sameAddressMatters =
      tab.kind != SidePanelKind::web && tab.kind != SidePanelKind::report;
  const bool rebuild =
      contentViewName(tab) != before || (sameAddressMatters && tab.url != tab_.url);
  tab_ = tab;
  if (rebuild)
    buildContent();
  else if (auto* follows = dynamic_cast<Content*>(content_))
    follows->showTab(tab);
}

void SidePanelTabBody::buildContent() {
  if (content_) {
    // Out of the layout at once; a signal of the old content may be what got here.
    content_->hide();
    layout()->removeWidget(content_);
    content_->deleteLater();
  }
  const QString name = contentViewName(tab_);
  const Maker* maker = nullptr;
  if (name == QLatin1String("OfficeEditorPane"))
    maker = &makers_.officeEditor;
  else if (name == QLatin1String("FilePreviewPanel"))
    maker = &makers_.filePreview;
  else if (name == QLatin1String("ExcelPreviewView"))
    maker = &makers_.excelPreview;
  else if (name == QLatin1String("CloudPCTabContent"))
    maker = &makers_.cloudPC;
  else
    maker = &makers_.web;
  content_ = *maker ? (*maker)(tab_, owner_) : nullptr;
  if (!content_) content_ = placeholder(name, tab_);
  layout()->addWidget(content_);
}
