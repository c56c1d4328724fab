#include "web/host/OpenRequests.h"

#include "core/AbsoluteWebURL.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "state/BubbleColor.h"
#include "web/host/EmbeddedWebHost.h"
#include "web/host/PagePayload.h"
#include "web/host/WebPageNeighbours.h"

namespace {

void openLog(const EmbeddedWebHost& host, const QString& message,
             AppLogger::Level level = AppLogger::Level::info) {
  AppLogger::shared().log(host.site().logTag, message, level);
}

}  // namespace

QString PageNavTarget::capability() const {
  if (std::holds_alternative<CloudDoc>(value)) return QStringLiteral("cloud_doc.open");
  if (std::holds_alternative<Report>(value)) return QStringLiteral("report.open");
  if (std::holds_alternative<Design>(value)) return QStringLiteral("design.open");
  return QStringLiteral("canvas.open");
}

std::optional<PageNavTarget> PageNavTarget::fromPayload(const QMap<QString, QString>& payload) {
  const QString target = payload.value(QStringLiteral("target"));
  if (target == QLatin1String("cloud_doc")) {
    const std::optional<QString> docId = trimmedPayloadValue(payload, "docId");
    if (!docId) return std::nullopt;
    CloudDoc doc{*docId, std::nullopt, {}, trimmedPayloadValue(payload, "tenantCode")};
    if (const auto thread = trimmedPayloadValue(payload, "threadId")) {
      doc.anchorKind = QStringLiteral("thread");
      doc.anchorId = *thread;
    } else if (const auto block = trimmedPayloadValue(payload, "blockId")) {
      doc.anchorKind = QStringLiteral("block");
      doc.anchorId = *block;
    }
    return PageNavTarget{doc};
  }
  if (target == QLatin1String("report")) {
    const std::optional<QString> address = trimmedPayloadValue(payload, "url");
    if (!address) return std::nullopt;
    const std::optional<QUrl> url = absoluteWebURL(*address);
    if (!url || !url->path().startsWith(QLatin1String("/r/"))) return std::nullopt;
    return PageNavTarget{Report{*url}};
  }
  if (target == QLatin1String("design")) {
    Design design{trimmedPayloadValue(payload, "taskId"), std::nullopt,
                  trimmedPayloadValue(payload, "page")};
    if (const auto index = trimmedPayloadValue(payload, "resultIndex")) {
      bool ok = false;
      const int number = index->toInt(&ok);
      if (ok && number >= 0) design.resultIndex = number;
    }
    return PageNavTarget{design};
  }
  const std::optional<QString> canvas = trimmedPayloadValue(payload, "canvasId");
  if (!canvas) return std::nullopt;
  return PageNavTarget{Canvas{*canvas}};
}

void handleOpenRequest(const QMap<QString, QString>& payload, EmbeddedWebHost& host,
                       const WebPageNeighbours& neighbours, const ConfigManager& config) {
  const EmbeddedWebSite& site = host.site();
  const std::optional<PageNavTarget> target = PageNavTarget::fromPayload(payload);
  if (!target) {
    const QString named = payload.value(QStringLiteral("target"));
    openLog(host,
            QStringLiteral("nav.open 认不出落点 target=") +
                (named.isEmpty() ? QStringLiteral("-") : named) + QStringLiteral("，忽略"),
            AppLogger::Level::warn);
    if (site.capabilities.contains(QStringLiteral("cloud_doc.open")))
      neighbours.appState->showBubble(QStringLiteral("没能打开（地址不完整），请刷新后重试"),
                                      BubbleColor::warning, 3);
    return;
  }
  if (!site.capabilities.contains(target->capability())) {
    host.handleUnknownBridgeType(QStringLiteral("nav.open"), nullptr);
    return;
  }
  if (const auto* doc = std::get_if<PageNavTarget::CloudDoc>(&target->value)) {
    const QString current = config.tenantCode().value_or(QString());
    if (doc->tenantCode && !current.isEmpty() && *doc->tenantCode != current) {
      openLog(host,
              QStringLiteral("nav.open 云文档属于租户 %1，当前停在 %2，不开窗")
                  .arg(*doc->tenantCode, current),
              AppLogger::Level::warn);
      neighbours.appState->showBubble(
          QStringLiteral("这篇文档在租户 %1 里，切换到那个租户再看").arg(*doc->tenantCode),
          BubbleColor::warning, 3);
      return;
    }
    const QString anchor =
        doc->anchorKind ? *doc->anchorKind + QLatin1Char('=') + doc->anchorId : QStringLiteral("-");
    openLog(host, QStringLiteral("网页请求开云文档 docId=%1 anchor=%2").arg(doc->docId, anchor));
    neighbours.windows->openCloudDoc(
        doc->docId, doc->anchorKind ? std::optional<QString>(doc->anchorId) : std::nullopt);
    return;
  }
  if (const auto* report = std::get_if<PageNavTarget::Report>(&target->value)) {
    openLog(host, QStringLiteral("网页请求开报告页 path=") + report->url.path());
    neighbours.windows->openReportWindow(report->url);
    return;
  }
  DesignWebNavTarget place;
  DesignNavEntry entry = DesignNavEntry::assetLibrary;
  if (const auto* design = std::get_if<PageNavTarget::Design>(&target->value)) {
    place.taskId = design->taskId.value_or(QString());
    place.resultIndex = design->resultIndex.value_or(-1);
    place.page = design->page.value_or(QString());
    if (place.isEmpty()) {
      openLog(host, QStringLiteral("网页请求切到「设计」"));
      neighbours.design->showDesignCentre();
      return;
    }
    openLog(host, QStringLiteral("网页请求在「设计」里打开 taskId=%1 page=%2")
                      .arg(place.taskId.isEmpty() ? QStringLiteral("-") : place.taskId,
                           place.page.isEmpty() ? QStringLiteral("-") : place.page));
    if (site.id == QLatin1String("projects")) entry = DesignNavEntry::pelkoTask;
  } else {
    const auto& canvas = std::get<PageNavTarget::Canvas>(target->value);
    openLog(host, QStringLiteral("网页请求在设计里开团队画布 id=") + canvas.canvasId);
    place.page = QStringLiteral("teamCanvas");
    place.id = canvas.canvasId;
  }
  neighbours.design->showDesignCentre();
  neighbours.design->navigateDesign(place, entry);
}
