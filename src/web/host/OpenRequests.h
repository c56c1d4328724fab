#pragma once

#include "web/DesignWebNavTarget.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <variant>

class ConfigManager;
class EmbeddedWebHost;
struct WebPageNeighbours;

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

// Opens what a page of the host's site asks for: a cloud document (not one of another tenant
// than `config`'s), a report window, a place in the design site or a team canvas, each only when
// the site lists its capability (its extra accepted types never count; the host answers any
// other as a type it does not take). The page is never answered. Main thread.
void handleOpenRequest(const QMap<QString, QString>& payload, EmbeddedWebHost& host,
                       const WebPageNeighbours& neighbours, const ConfigManager& config);
