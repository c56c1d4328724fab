#pragma once

#include "web/DesignWebNavTarget.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <variant>

enum class BubbleColor;

// A place a page asks the app to open ("nav.open"), read from its payload: values other than
// "target" are trimmed of white space and line breaks, and an empty value counts as absent.
struct PageNavTarget {
  struct CloudDoc {
    QString docId;
    std::optional<QString> anchorKind;  // "thread" or "block"
    QString anchorId;
    std::optional<QString> tenantCode;
  };
  struct Report {
    QUrl url;
  };
  struct Design {
    std::optional<QString> taskId;
    std::optional<int> resultIndex;
    std::optional<QString> page;
  };
  struct Canvas {
    QString canvasId;
  };
  std::variant<CloudDoc, Report, Design, Canvas> value;

  // The capability a site must list to ask for this kind of place.
  QString capability() const;
  static std::optional<PageNavTarget> fromPayload(const QMap<QString, QString>& payload);
};

// What "nav.open" reaches in the rest of the app.
struct OpenRequestEnvironment {
  QString siteId;
  QString logTag;
  QStringList capabilities;  // the site's own; its extra accepted types never count
  std::function<std::optional<QString>()> tenantCode;
  std::function<void(const QString& message, BubbleColor color, double seconds)> showBubble;
  std::function<void(const QString& docId, const std::optional<QString>& anchor)> openCloudDoc;
  std::function<void(const QUrl& report)> openReportWindow;
  std::function<void()> showDesignCentre;  // closes the centres, then shows the design one
  std::function<void(const DesignWebNavTarget& target, DesignNavEntry entry)> navigateDesign;
  // The site's answer to a type it does not take (log line, and a decline where it declines).
  std::function<void(const QString& type)> unknownType;
};

// Opens what a page of an embedded site asks for: a cloud document, a report window, a place in
// the design site or a team canvas, each only when the site lists its capability. The page is
// never answered. Main thread.
void handleOpenRequest(const QMap<QString, QString>& payload, const OpenRequestEnvironment& env);
