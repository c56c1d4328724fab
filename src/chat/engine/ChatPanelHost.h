#pragma once

#include "state/H5PreviewInfo.h"

#include <QJsonArray>
#include <QString>
#include <QStringList>

// What the engine asks of the side panel when it builds a turn and when a pushed page opens:
// the tabs the agent may drive and the H5 panel cache. Without it no tab is reported.
class ChatPanelHost {
 public:
  virtual ~ChatPanelHost() = default;

  // The request's "client_caps" for these names.
  virtual QJsonArray capabilityReport(const QStringList& names, const QString& sessionId) = 0;
  // Whether the session shows a web page the agent can drive.
  virtual bool hasDrivableWebPage(const QString& sessionId) = 0;
  // Keeps the session's panel in the current tenant's H5 panel cache and saves it.
  virtual void rememberH5Panel(const QString& sessionId, const H5PreviewInfo& panel) = 0;
};

class NullChatPanelHost final : public ChatPanelHost {
 public:
  QJsonArray capabilityReport(const QStringList& names, const QString&) override {
    return QJsonArray::fromStringList(names);
  }
  bool hasDrivableWebPage(const QString&) override { return false; }
  void rememberH5Panel(const QString&, const H5PreviewInfo&) override {}
};
