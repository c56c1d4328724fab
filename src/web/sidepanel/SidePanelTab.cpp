#include "web/sidepanel/SidePanelTab.h"

#include <QFileInfo>
#include <QUrl>

QString SidePanelTab::displayTitle() const {
  switch (kind) {
    case SidePanelKind::file:
    case SidePanelKind::excel: {
      const QString name = QFileInfo(url).fileName();
      return name.isEmpty() ? title : name;
    }
    case SidePanelKind::cloudPC:
      return title.isEmpty() ? QStringLiteral("云电脑") : title;
    case SidePanelKind::report:
    case SidePanelKind::web: {
      if (!title.isEmpty()) return title;
      const QUrl address(url, QUrl::StrictMode);
      if (address.isValid() && !address.host().isEmpty()) return address.host();
      return url;
    }
  }
  return title;
}
