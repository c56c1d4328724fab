#pragma once

#include "web/DesignWebNavTarget.h"

#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

// One embedded site of the service: what the host needs to know to show it and talk to it.
struct EmbeddedWebSite {
  using BaseURL = std::function<std::optional<QUrl>()>;
  using OnScreen = std::function<bool()>;

  QString id;
  QString logTag;
  QString displayName;
  BaseURL base;  // read anew on every use
  QStringList capabilities;
  QStringList inboundExtras;
  std::optional<DesignWebNavTarget> defaultLanding;
  QString homePath;
  bool writesLegacyLocalStorage = false;
  bool declinesUnknownTypes = false;
  QString popupTitle;
  QString notifyKind;
  OnScreen isOnScreen;

  bool accepts(const QString& type) const {
    return capabilities.contains(type) || inboundExtras.contains(type);
  }

  // A base address read from configuration text; none when it does not parse.
  static std::optional<QUrl> parseBase(const QString& text);

  static EmbeddedWebSite design(BaseURL base, OnScreen onScreen);
  static EmbeddedWebSite projects(BaseURL base, OnScreen onScreen);
  static EmbeddedWebSite library(BaseURL base, OnScreen onScreen);
  static EmbeddedWebSite settings(BaseURL base, OnScreen onScreen);
  static EmbeddedWebSite documentChat(BaseURL base, OnScreen onScreen);
};
