#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Where a page the service pushes ("open_h5" and "close_h5") goes when the side panel's
// container is on: its report tab. The service's own live report pages are always trusted; this
// neighbour may trust more. Without it, with the container on, a pushed page has nowhere to open.
class PushedPages {
 public:
  virtual ~PushedPages() = default;

  // Whether a pushed page that is not one of the service's own live report pages may open.
  virtual bool isTrustedOrigin(const QUrl& url) = 0;
  // Opening and closing the report tab of a session (none: the shown one).
  virtual void openReportTab(const QString& url, const QString& title,
                             const std::optional<QString>& ownerSessionId) = 0;
  virtual void closeReportTab(const std::optional<QString>& ownerSessionId) = 0;
};

class NullPushedPages final : public PushedPages {
 public:
  bool isTrustedOrigin(const QUrl&) override { return false; }
  void openReportTab(const QString&, const QString&, const std::optional<QString>&) override {}
  void closeReportTab(const std::optional<QString>&) override {}
};
