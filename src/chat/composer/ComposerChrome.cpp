#include "chat/composer/ComposerChrome.h"

#include "chat/engine/ChatMessage.h"
#include "chat/sessions/ModelVendorGroup.h"
#include "chat/sessions/SelectableModel.h"
#include "ui/ComposerColors.h"

#include <QUrl>

namespace ComposerChrome {

namespace {

// Brand colours: the same in both appearances.
const ComposerColors& chromeBrand() {
  return ComposerColors::light();
}

const QColor& chromeGray() {
  return chromeBrand().otherVendor;
}

QString chromeFirstUpper(const QString& text) {
  return text.isEmpty() ? QString() : text.left(1).toUpper();
}

}  // namespace

QStringList pageToolSuggestions(const std::optional<QVariantMap>& pageConfig) {
  QStringList suggestions;
  if (!pageConfig) return suggestions;
  const QVariant tools = pageConfig->value(QStringLiteral("tools"));
  if (tools.typeId() != QMetaType::QVariantList) return suggestions;
  for (const QVariant& entry : tools.toList()) {
    if (entry.typeId() != QMetaType::QVariantMap) continue;
    const QVariant description = entry.toMap().value(QStringLiteral("description"));
    if (description.typeId() != QMetaType::QString) continue;
    const QString trimmed = description.toString().trimmed();
    if (trimmed.isEmpty()) continue;
    suggestions.append(QStringLiteral("帮我") + trimmed);
    if (suggestions.size() == 3) break;
  }
  return suggestions;
}

QString feishuBindingHintText(const QString& enterpriseName) {
  return QStringLiteral("当前企业（") + enterpriseName + QStringLiteral("）飞书未绑定，去设置绑定");
}

bool canSend(const SendInputs& in) {
  if (in.pageUnsupported) return false;
  const QString typed = in.inputText.trimmed();
  const bool skillTextCounts = in.hasForcedSkill && !in.paramsLead.isEmpty() &&
                               !in.promptRequired && typed.isEmpty() &&
                               !in.skillParamText.isEmpty();
  if (typed.isEmpty() && !in.hasAttachments && !skillTextCounts) return false;
  return !in.pending;
}

SendControl sendControl(bool pending, bool canSendNow) {
  if (pending) return SendControl::stop;
  return canSendNow ? SendControl::send : SendControl::inert;
}

double inputBorderOpacity(bool focused, bool hovered, bool pending) {
  if (focused && !pending) return 0.22;
  if (hovered && !pending) return 0.16;
  return 0.09;
}

bool pageUnsupported(bool hasSession, std::optional<int> sessionBindingKind, bool hasPageHint) {
  return hasSession && sessionBindingKind == 1 && !hasPageHint;
}

std::optional<FolderChip> folderChip(const std::optional<QString>& sessionFolder,
                                     const std::optional<QString>& projectName,
                                     const std::optional<QString>& projectFolder) {
  QString path = sessionFolder.value_or(QString());
  if (path.isEmpty()) path = projectFolder.value_or(QString());
  if (path.isEmpty()) return std::nullopt;
  FolderChip chip;
  chip.path = path;
  chip.inProject = projectName.has_value();
  chip.symbol =
      chip.inProject ? QStringLiteral("folder.badge.gearshape") : QStringLiteral("folder.fill");
  if (projectName) {
    chip.title = *projectName;
  } else {
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/')) trimmed.chop(1);
    chip.title = trimmed.section(u'/', -1);
  }
  return chip;
}

MainAreaChoice mainArea(const MainAreaInputs& in) {
  switch (in.thirdPanel) {
    case ThirdPanelKind::spreadsheet:
      return {MainArea::messageList, {}};
    case ThirdPanelKind::webPage: {
      if (in.hasMessages || in.loadingMessages) return {MainArea::messageList, {}};
      const QUrl address(in.webAddress, QUrl::StrictMode);
      if (!in.webAddress.isEmpty() && address.isValid()) return {MainArea::blank, {}};
      return {MainArea::progress, QStringLiteral("正在打开…")};
    }
    case ThirdPanelKind::none:
    case ThirdPanelKind::other:
      break;
  }
  if (!in.hasSession) return {MainArea::emptyState, {}};
  if (in.hasMessages) return {MainArea::messageList, {}};
  if (in.loadingMessages) return {MainArea::progress, QStringLiteral("加载中…")};
  return {MainArea::emptyState, {}};
}

QString messageListSignature(const std::optional<QString>& sessionId,
                             const QList<ChatMessage>& messages) {
  QStringList parts;
  parts << sessionId.value_or(QStringLiteral("-")) << QString::number(messages.size());
  if (messages.isEmpty()) {
    parts << QStringLiteral("-") << QStringLiteral("0") << QStringLiteral("0")
          << QStringLiteral("0") << QStringLiteral("0") << QStringLiteral("-");
    return parts.join(u'#');
  }
  const ChatMessage& last = messages.constLast();
  parts << last.id << QString::number(last.text.size()) << QString::number(last.isStreaming ? 1 : 0)
        << QString::number(last.contentBlocks.size());
  if (last.contentBlocks.isEmpty()) {
    parts << QStringLiteral("0") << QStringLiteral("-");
  } else {
    const ContentBlock& block = last.contentBlocks.constLast();
    parts << QString::number(block.text.size())
          << (block.toolStep ? StepStatusText::raw(block.toolStep->status) : QStringLiteral("-"));
  }
  return parts.join(u'#');
}

QString titleFor(const QList<std::pair<QString, QString>>& idsAndNames, const QString& id,
                 const QString& fallback) {
  for (const auto& [entryId, name] : idsAndNames) {
    if (entryId != id) continue;
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
  }
  return fallback;
}

QColor vendorColor(const QString& vendorId) {
  const ComposerColors& brand = chromeBrand();
  if (vendorId == QLatin1String("zhipu")) return brand.zhipu;
  if (vendorId == QLatin1String("deepseek")) return brand.deepseek;
  if (vendorId == QLatin1String("doubao")) return brand.doubao;
  if (vendorId == QLatin1String("moonshot")) return brand.moonshot;
  if (vendorId == QLatin1String("qwen")) return brand.qwen;
  return chromeGray();
}

Badge vendorBadge(const ModelVendorGroup& group) {
  return {chromeFirstUpper(group.name), vendorColor(group.vendor)};
}

Badge modelBadgeStyle(const QString& modelId) {
  const QString lower = modelId.toLower();
  if (lower.contains(QLatin1String("glm"))) return {QStringLiteral("G"), vendorColor("zhipu")};
  if (lower.contains(QLatin1String("deepseek")))
    return {QStringLiteral("D"), vendorColor("deepseek")};
  if (lower.contains(QLatin1String("doubao"))) return {QStringLiteral("豆"), vendorColor("doubao")};
  return {chromeFirstUpper(modelId), chromeGray()};
}

std::optional<QColor> tagColor(const QString& tag) {
  const ComposerColors& brand = chromeBrand();
  if (tag.contains(QStringLiteral("价格"))) return brand.priceTag;
  if (tag.contains(QStringLiteral("图"))) return brand.imageTag;
  if (tag.contains(QStringLiteral("深度")) || tag.contains(QStringLiteral("推理")))
    return brand.reasoningTag;
  return std::nullopt;
}

QList<SelectableModel> vendorModels(const ModelVendorGroup& group,
                                    const QList<SelectableModel>& models) {
  QList<SelectableModel> found;
  for (const QString& id : group.models) {
    for (const SelectableModel& model : models) {
      if (model.model == id) {
        found.append(model);
        break;
      }
    }
  }
  return found;
}

bool vendorHoldsCurrent(const ModelVendorGroup& group, const QList<SelectableModel>& models,
                        const QString& currentModelId, bool followingDefault) {
  if (followingDefault) return false;
  for (const SelectableModel& model : vendorModels(group, models))
    if (model.model == currentModelId) return true;
  return false;
}

}  // namespace ComposerChrome
