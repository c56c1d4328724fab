#include "office/blueprints/BlueprintService.h"

#include "api/DomainError.h"
#include "api/GeneratedImageResult.h"
#include "api/ServerlessAPIClient.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "core/MainThreadCheck.h"
#include "office/blueprints/BlueprintSessionStore.h"

#include <QFile>
#include <QRegularExpression>

namespace {

QString resourceText(const QString& name) {
  QFile file(QStringLiteral(":/blueprints/prompts/") + name);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

QString firstLineOf(const QString& text) {
  const QString trimmed = text.trimmed();
  const qsizetype end = trimmed.indexOf(u'\n');
  return end < 0 ? trimmed : trimmed.left(end);
}

const QString kPosterInstruction = QStringLiteral(
    "You are an expert infographic and information-poster designer. Turn the source blueprint "
    "content below into ONE polished, image-based infographic poster.\n"
    "Requirements:\n"
    "- A single premium infographic poster, not an illustration.\n"
    "- 16:9 composition preferred.\n"
    "- Strong hierarchy: one large title, 3 to 5 structured content blocks, clear visual grouping.\n"
    "- Short, minimal visible text: keywords, short labels, numbers, arrows, icons, simple charts "
    "and modular cards. No long paragraphs and no tiny unreadable text.\n"
    "- Modern, high-end, presentation-ready style; a dark background with elegant contrast unless "
    "the content clearly suggests otherwise.\n"
    "- Suitable for a management review, a strategic report or a keynote-style presentation.\n"
    "- Process-oriented content becomes a roadmap or flow infographic; comparative content a split "
    "comparison infographic; analytical content an executive-summary infographic.\n"
    "\nTopic:\n");

}  // namespace

QString BlueprintService::planningPrompt() {
  static const QString text = resourceText(QStringLiteral("planning.txt"));
  return text;
}

QString BlueprintService::generationPrompt() {
  static const QString text = resourceText(QStringLiteral("generation.txt"));
  return text;
}

QStringList BlueprintService::extractPages(const QString& text) {
  static const QRegularExpression wrapper(
      QStringLiteral("<blueprint-page[^>]*>\\s*([\\s\\S]*?)\\s*</blueprint-page>"));
  QStringList pages;
  for (auto matches = wrapper.globalMatch(text); matches.hasNext();) {
    const QString page = matches.next().captured(1).trimmed();
    if (!page.isEmpty()) pages.append(page);
  }
  if (!pages.isEmpty()) return pages;
  static const QString doctype = QStringLiteral("<!DOCTYPE html>");
  static const QString closing = QStringLiteral("</html>");
  qsizetype from = 0;
  while (true) {
    const qsizetype start = text.indexOf(doctype, from, Qt::CaseInsensitive);
    if (start < 0) break;
    const qsizetype end = text.indexOf(closing, start, Qt::CaseInsensitive);
    if (end < 0) break;
    pages.append(text.mid(start, end + closing.size() - start));
    from = end + closing.size();
  }
  return pages;
}

QString BlueprintService::displayText(const PPTChatMessage& message) {
  if (message.text.isEmpty())
    return message.isStreaming ? QStringLiteral("⏳ 思考中...") : QString();
  const QString lower = message.text.toLower();
  if (!lower.contains(QStringLiteral("<!doctype html>")) && !lower.contains(QStringLiteral("<html")))
    return message.text;
  return lower.contains(QStringLiteral("</html>")) ? QStringLiteral("✅ 蓝图已生成，请在右侧查看。")
                                                   : QStringLiteral("⏳ 正在生成蓝图代码...");
}

void BlueprintService::finishGeneration(const QString& text, const QUuid& placeholderId) {
  VELTO_EXPECT_MAIN_THREAD();
  AppLogger::shared().writeLine(AppLogger::Level::debug, QStringLiteral("Blueprint"),
                                QStringLiteral("raw response ") + QString::number(text.size()) +
                                    QStringLiteral(" chars"),
                                {});
  const QStringList pages = extractPages(text);
  if (!pages.isEmpty()) {
    setHtmlPages(pages);
    setPhase(BlueprintPhase::done);
    setStatusText(placeholderId, QStringLiteral("✅ 蓝图已生成（") + QString::number(pages.size()) +
                                     QStringLiteral(" 页），请在右侧查看和下载。"));
    env_.store.save(currentSessionId_, messages(), htmlPages());
    return;
  }
  setStatusText(placeholderId,
                text.isEmpty() ? QStringLiteral("❌ 服务无响应，请检查 De-Dirod 是否运行")
                               : QStringLiteral("❌ 蓝图解析失败。\n原始响应片段：") +
                                     text.left(200).replace(u'\n', u' '));
  setPhase(BlueprintPhase::planning);
}

// ---- Image version ----------------------------------------------------------------------------

QString BlueprintService::imageVersionPrompt() const {
  QList<PPTChatMessage> selected;
  for (const PPTChatMessage& message : messages()) {
    if (message.isSystem || message.isFailure() || message.text.startsWith(QStringLiteral("🎨")))
      continue;
    if (message.role == PPTChatMessage::Role::assistant && message.isInitialGeneration) continue;
    selected.append(message);
  }
  const auto firstUser = std::find_if(selected.begin(), selected.end(), [](const auto& message) {
    return message.role == PPTChatMessage::Role::user;
  });
  const QString topic = firstLineOf(enrichedFirstUserMessage_.value_or(
      firstUser != selected.end() ? firstUser->text : QStringLiteral("信息蓝图")));
  const bool withImage = std::any_of(selected.begin(), selected.end(), [](const auto& message) {
    return message.role == PPTChatMessage::Role::user && !message.image.isNull();
  });
  QString conversation = transcript(selected);
  if (conversation.size() > imagePromptLimit)
    conversation = conversation.left(imagePromptLimit) + QStringLiteral("\n...[内容已截断]");
  const qsizetype pages = htmlPages().size();
  return kPosterInstruction + topic + QStringLiteral("\n\nNotes:\n- ") +
         (pages < 2 ? QStringLiteral("当前蓝图为单页，请生成更具视觉冲击力的一张图。")
                    : QStringLiteral("当前蓝图为 ") + QString::number(pages) +
                          QStringLiteral(" 页，请压缩提炼成一张图。")) +
         QStringLiteral("\n- ") +
         (withImage ? QStringLiteral("The original blueprint discussion referenced an image; keep "
                                     "the visual theme coherent if relevant.")
                    : QStringLiteral("No source image is required; focus on information design "
                                     "and layout quality.")) +
         QStringLiteral("\n\nSource blueprint conversation:\n") + conversation;
}

void BlueprintService::generateImageVersion() {
  VELTO_EXPECT_MAIN_THREAD();
  if (isBusy() || isGeneratingImageVersion()) return;
  if (messages().isEmpty()) {
    setImageVersionErrorMessage(QStringLiteral("请先生成蓝图内容"));
    return;
  }
  const std::optional<QString> unionId = env_.config.userUnionId();
  if (!unionId || unionId->isEmpty()) {
    setImageVersionErrorMessage(QStringLiteral("当前用户信息缺失，无法生成图片版"));
    return;
  }
  setIsGeneratingImageVersion(true);
  setImageVersionErrorMessage(std::nullopt);
  env_.client.generateImage(
      *unionId, imageVersionPrompt(),
      guarded(this, [this, stamp = env_.config.ownerStamp()](
                        const std::variant<GeneratedImageResult, DomainError>& result) {
        // The poster of an earlier user or team is not shown to the next one.
        if (!env_.config.ownsWork(stamp)) {
          AppLogger::shared().log(QStringLiteral("Blueprint"),
                                  QStringLiteral("image version of an earlier owner dropped"));
          return;
        }
        setIsGeneratingImageVersion(false);
        if (const auto* error = std::get_if<DomainError>(&result)) {
          setImageVersionErrorMessage(error->description);
          return;
        }
        const auto& image = std::get<GeneratedImageResult>(result);
        setImageVersion(BlueprintImageVersion{.id = QUuid::createUuid(),
                                              .mimeType = image.mimeType,
                                              .remoteURL = image.ossURL,
                                              .imageData = image.imageData});
      }));
}
