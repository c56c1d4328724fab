#pragma once

// The settings page as the adapter reaches it: on screen, taking every message, which it keeps.
#include "settings/web/SettingsWebAdapter.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <utility>

class RecordedSettingsPage final : public SettingsPageChannel {
 public:
  void send(const QString& type, const QJsonObject& payload, Delivered delivered) override {
    sent.append({type, payload});
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [delivered] { delivered(true); }, Qt::QueuedConnection);
  }
  void ready() override {}
  void close() override {}
  bool isVisible() const override { return true; }
  qsizetype count(const QString& type) const {
    qsizetype n = 0;
    for (const auto& [sentType, payload] : sent) n += sentType == type;
    return n;
  }
  QList<std::pair<QString, QJsonObject>> sent;
};
