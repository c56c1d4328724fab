#include "app/IngestService.h"

#include "app/ShellTargets.h"
#include "app/launch/MainWindowManager.h"
#include "chat/engine/AttachmentUpload.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/MessageAttachment.h"
#include "chat/sessions/ContainerService.h"
#include "chat/sessions/ConversationService.h"
#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/Guarded.h"
#include "core/LoggedText.h"
#include "sidebar/NewProjectForm.h"
#include "state/AppState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <utility>

namespace {

const QString kIngestTag = QStringLiteral("Ingest");

constexpr std::array<std::pair<const char*, const char*>, 21> kMimeTypes{{
    {"mp4", "video/mp4"},
    {"mov", "video/quicktime"},
    {"webm", "video/webm"},
    {"m4v", "video/x-m4v"},
    {"avi", "video/x-msvideo"},
    {"mkv", "video/x-matroska"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"png", "image/png"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"pdf", "application/pdf"},
    {"txt", "text/plain"},
    {"csv", "text/csv"},
    {"md", "text/plain"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"xls", "application/vnd.ms-excel"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"doc", "application/msword"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"ppt", "application/vnd.ms-powerpoint"},
}};

// What a file turned into on the worker: an attachment, or a toast for the user.
struct FileOutcome {
  std::optional<MessageAttachment::Source> source;
  std::optional<QPair<QString, int>> toast;  // message and seconds
};

// The file that `path` leads to now (links followed); none when there is none.
std::optional<IngestService::AgreedFile> fileAt(const QString& path) {
  struct stat status {};
  if (::stat(QFile::encodeName(path).constData(), &status) != 0) return std::nullopt;
  return IngestService::AgreedFile{status.st_dev, status.st_ino};
}

// `agreed`: read only when the opened file is the one the user agreed to (none: any).
FileOutcome readOne(const QString& path, const std::optional<IngestService::AgreedFile>& agreed) {
  const QFileInfo info(path);
  const QString name = info.fileName();
  const QString mime = IngestService::mimeType(path);
  if (AttachmentUpload::isVideoMimeType(mime)) {
    if (const auto message = AttachmentUpload::videoTooLargeMessage(name, info.size())) {
      // The message names the file: the line says only which file and how large.
      AppLogger::shared().log(QStringLiteral("ChatVideo"),
                              QStringLiteral("🛑 视频超限未附加 name=") +
                                  LoggedText::path(path) + QStringLiteral(" size=") +
                                  QString::number(info.size()),
                              AppLogger::Level::warn);
      return {std::nullopt, QPair<QString, int>(*message, 5)};
    }
  }
  // Only regular files are read: a pipe or a device would never end.
  if (!info.isFile()) {
    AppLogger::shared().log(kIngestTag,
                            QStringLiteral("读取文件失败 path=") + LoggedText::path(path));
    return {};
  }
  if (info.size() > IngestService::fileSizeCap) {
    AppLogger::shared().log(kIngestTag, QStringLiteral("文件超过上限未附加 path=") +
                                            LoggedText::path(path) + QStringLiteral(" size=") +
                                            QString::number(info.size()));
    return {std::nullopt,
            QPair<QString, int>(QStringLiteral("文件超过 100 MB，未附加：") + name, 3)};
  }
  // Opened without waiting, so that a pipe put in its place after the check cannot hold the
  // worker, and checked as opened: still a regular file and, when the user was asked, the one
  // the question named (a link swapped in since leads nowhere).
  const int fd =
      ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat status {};
  if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    if (fd >= 0) ::close(fd);
    AppLogger::shared().log(kIngestTag,
                            QStringLiteral("读取文件失败 path=") + LoggedText::path(path));
    return {};
  }
  if (agreed && !(IngestService::AgreedFile{status.st_dev, status.st_ino} == *agreed)) {
    ::close(fd);
    AppLogger::shared().log(
        kIngestTag, QStringLiteral("文件在确认之后变了，未读取 path=") + LoggedText::path(path));
    return {};
  }
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    AppLogger::shared().log(kIngestTag,
                            QStringLiteral("读取文件失败 path=") + LoggedText::path(path));
    return {};
  }
  // Read no more than the cap, in case the file grew after the check.
  QByteArray data = file.read(IngestService::fileSizeCap + 1);
  if (data.size() > IngestService::fileSizeCap) {
    return {std::nullopt,
            QPair<QString, int>(QStringLiteral("文件超过 100 MB，未附加：") + name, 3)};
  }
  const bool image = mime.startsWith(QStringLiteral("image/"));
  return {
      MessageAttachment::Source{.data = std::move(data),
                                .mimeType = mime,
                                .fileName = name,
                                .localPath = image ? std::nullopt : std::optional<QString>(path)},
      std::nullopt};
}

QString listForConfirmation(const QStringList& paths) {
  QStringList lines;
  for (const QString& path : paths) lines << QStringLiteral("· ") + path;
  return lines.join(QLatin1Char('\n'));
}

// How much of a handed-over text the question shows.
constexpr qsizetype kQuotedTextLength = 200;

// One file of a handed-over turn as the question shows it: where a link leads is said, since
// that is what would be read.
QString handedOverFileLine(const QString& path) {
  const QString target = QFileInfo(path).canonicalFilePath();
  QString line = QStringLiteral("· ") + path;
  if (target.isEmpty())
    line += QStringLiteral("（不存在）");
  else if (target != QDir::cleanPath(path))
    line += QStringLiteral("（实际是 ") + target + QStringLiteral("）");
  return line;
}

}  // namespace

IngestService::IngestService(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {}

QString IngestService::sourceWord(Source source) {
  switch (source) {
    case Source::urlScheme:
      return QStringLiteral("urlScheme");
    case Source::services:
      return QStringLiteral("services");
    case Source::drop:
      return QStringLiteral("drop");
    case Source::webBridge:
      return QStringLiteral("webBridge");
  }
  return {};
}

QString IngestService::mimeType(const QString& path) {
  // The text after the last dot of the last path component, as the platform gives it.
  const QString name = path.section(QLatin1Char('/'), -1);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
  if (!extension.isEmpty()) {
    for (const auto& [known, type] : kMimeTypes)
      if (extension == QLatin1String(known)) return QString::fromLatin1(type);
  }
  return QStringLiteral("application/octet-stream");
}

QString IngestService::defaultPromptForAttachments(const QList<MessageImage>& attachments) {
  const bool allImages =
      !attachments.isEmpty() &&
      std::all_of(attachments.begin(), attachments.end(), [](const MessageImage& attachment) {
        return attachment.mimeType.startsWith(QStringLiteral("image/"));
      });
  QString measure;
  if (allImages)
    measure = attachments.size() == 1 ? QStringLiteral("张") : QStringLiteral("些");
  else
    measure = attachments.size() < 2 ? QStringLiteral("个") : QStringLiteral("些");
  return QStringLiteral("帮我看下这") + measure +
         (allImages ? QStringLiteral("图片") : QStringLiteral("文件"));
}

void IngestService::log(const QString& message) const {
  AppLogger::shared().log(kIngestTag, message);
}

void IngestService::ingest(const std::optional<QString>& text, const QStringList& paths,
                           Source source) {
  if (QThread::currentThread() != thread()) {
    postToMain(this, [this, text, paths, source] { ingest(text, paths, source); });
    return;
  }
  sendFirstTurn(text.value_or(QString()).trimmed(), paths, source);
}

void IngestService::ingestHandedOver(const std::optional<QString>& text, const QStringList& paths) {
  if (QThread::currentThread() != thread()) {
    postToMain(this, [this, text, paths] { ingestHandedOver(text, paths); });
    return;
  }
  const QString trimmed = text.value_or(QString()).trimmed();
  const bool namesFiles = std::any_of(paths.begin(), paths.end(),
                                      [](const QString& path) { return !QFileInfo(path).isDir(); });
  // Nothing to read or send (signed out; no text and no files; folders only, of which a single
  // one becomes a project after its own question): as any ingest.
  if (!env_.state.isAuthenticated() || (trimmed.isEmpty() && !namesFiles)) {
    sendFirstTurn(trimmed, paths, Source::services);
    return;
  }
  askBeforeHandedOverTurn(trimmed, paths);
}

void IngestService::askBeforeHandedOverTurn(const QString& text, const QStringList& paths) {
  log(QStringLiteral("摄入 source=") + sourceWord(Source::services) + QStringLiteral(" files=") +
      QString::number(paths.size()) + QStringLiteral(" hasText=") +
      (text.isEmpty() ? QStringLiteral("false") : QStringLiteral("true")));
  log(QStringLiteral("另一次启动转交的内容，先问用户"));
  env_.windows.openMainWindow();
  env_.state.closeAllCenters();
  QStringList files;
  QStringList lines;
  AgreedFiles agreed;
  for (const QString& path : paths) {
    if (QFileInfo(path).isDir()) continue;
    files << path;
    lines << handedOverFileLine(path);
    if (const auto file = fileAt(path)) agreed.insert(path, *file);
  }
  if (!text.isEmpty()) {
    lines << QStringLiteral("文字：") + text.left(kQuotedTextLength) +
                 (text.size() > kQuotedTextLength ? QStringLiteral("…") : QString());
  }
  askOnBehalf(
      this, env_.confirm,
      Confirmation{QStringLiteral("发送到 Velto"),
                   QStringLiteral("另一个程序请 Velto 把下面的内容发给助手，开始一个新对话"
                                  "（同意后读取文件并立即发送）：\n") +
                       lines.join(QLatin1Char('\n')),
                   QStringLiteral("发送")},
      [this, text, files, agreed] {
        if (files.isEmpty()) {
          startSessionWithAttachments(text, {}, Source::services);
          return;
        }
        readAttachments(text, files, Source::services, agreed);
      },
      [this, count = files.size()] {
        log(QStringLiteral("另一次启动转交的内容未获同意，未读取未发送 files=") +
            QString::number(count));
      });
}

void IngestService::sendFirstTurn(const QString& text, const QStringList& paths, Source source) {
  const bool hasText = !text.isEmpty();
  log(QStringLiteral("摄入 source=") + sourceWord(source) + QStringLiteral(" files=") +
      QString::number(paths.size()) + QStringLiteral(" hasText=") +
      (hasText ? QStringLiteral("true") : QStringLiteral("false")));
  if (!env_.state.isAuthenticated()) {
    env_.windows.openMainWindow();
    env_.state.showBubble(QStringLiteral("请先登录后再发送"), BubbleColor::warning, 3);
    return;
  }
  if (!hasText && paths.isEmpty()) {
    log(QStringLiteral("无文本无文件，忽略"));
    return;
  }
  env_.windows.openMainWindow();
  env_.state.closeAllCenters();
  if (paths.isEmpty()) {
    sendIntoNewSession(text, {}, source);
    return;
  }
  // A single folder without text becomes a project (after the user's yes), not a turn.
  if (paths.size() == 1 && !hasText && QFileInfo(paths.front()).isDir()) {
    createProjectFromFolder(paths.front());
    return;
  }
  if (source != Source::urlScheme) {
    readAttachments(text, paths, source);
    return;
  }
  // A link names files of its own choosing: nothing is read until the user agrees.
  QStringList files;
  for (const QString& path : paths)
    if (!QFileInfo(path).isDir()) files << path;
  if (files.isEmpty()) {
    startSessionWithAttachments(text, {}, source);
    return;
  }
  askOnBehalf(
      this, env_.confirm,
      Confirmation{QStringLiteral("放进输入框"),
                   QStringLiteral("这个链接想把下面的文件放进新对话的输入框（不会自动发送，"
                                  "发送前你可以再看一遍）：\n") +
                       listForConfirmation(files),
                   QStringLiteral("放进输入框")},
      [this, text, files, source] { readAttachments(text, files, source); },
      [this, count = files.size()] {
        log(QStringLiteral("链接带来的文件未获同意，未读取 files=") + QString::number(count));
      });
}

void IngestService::readAttachments(const QString& text, const QStringList& paths, Source source,
                                    const std::optional<AgreedFiles>& agreed) {
  const QPointer<IngestService> self(this);
  backgroundThreadPool(BackgroundPool::ui).start([self, text, paths, source, agreed] {
    QList<MessageAttachment> read;
    for (const QString& path : paths) {
      if (QFileInfo(path).isDir()) continue;
      std::optional<AgreedFile> expected;
      if (agreed) {
        // A file that was not there when the user was asked is not read now either.
        if (!agreed->contains(path)) {
          AppLogger::shared().log(kIngestTag, QStringLiteral("确认时文件不存在，未读取 path=") +
                                                  LoggedText::path(path));
          continue;
        }
        expected = agreed->value(path);
      }
      const FileOutcome outcome = readOne(path, expected);
      if (outcome.toast) {
        const auto [message, seconds] = *outcome.toast;
        // Copied by name: clang takes no structured binding in a capture list.
        postToMain(self, [self, message = message, seconds = seconds] {
          self->env_.state.showBubble(message, BubbleColor::warning, seconds);
        });
      }
      if (outcome.source) read << MessageAttachment::make(*outcome.source);
    }
    postToMain(self, [self, text, read, source] {
      self->startSessionWithAttachments(text, read, source);
    });
  });
}

void IngestService::startSessionWithAttachments(const QString& text,
                                                const QList<MessageAttachment>& read,
                                                Source source) {
  QString prompt = text;
  if (prompt.isEmpty()) {
    if (read.isEmpty()) {
      env_.state.showBubble(QStringLiteral("文件读取失败，未发送"), BubbleColor::error, 3);
      return;
    }
    QList<MessageImage> images;
    for (const MessageAttachment& attachment : read) images << attachment.image;
    prompt = defaultPromptForAttachments(images);
  }
  sendIntoNewSession(prompt, read, source);
}

void IngestService::sendIntoNewSession(const QString& text,
                                       const QList<MessageAttachment>& attachments, Source source) {
  env_.conversations.createConversation(
      std::nullopt, std::nullopt,
      guarded(this, [this, text, attachments, source](const std::optional<Conversation>& made) {
        Environment& env = env_;
        if (!made) {
          env.state.showBubble(QStringLiteral("会话创建失败，请重试"), BubbleColor::error, 3);
          return;
        }
        if (source == Source::urlScheme) {
          // What a link brings waits in the composer for the user to read and send.
          QList<MessageImage> images;
          for (const MessageAttachment& attachment : attachments) images << attachment.image;
          env.state.setPendingChatAttachments(images);
          env.state.setPendingChatDraft(text);
          env.state.showBubble(QStringLiteral("链接带来的内容已放进输入框，确认后再发送"),
                               BubbleColor::info, 3);
          log(QStringLiteral("已放入输入框 prompt.len=") + QString::number(text.size()) +
              QStringLiteral(" images=") + QString::number(attachments.size()));
          return;
        }
        env.engine.sendToSessionAgent(text, attachments);
        log(QStringLiteral("已发送 prompt.len=") + QString::number(text.size()) +
            QStringLiteral(" images=") + QString::number(attachments.size()));
      }));
}

void IngestService::createProjectFromFolder(const QString& folder) {
  const QString path = QDir::cleanPath(folder);
  const QString name = QFileInfo(path).fileName();
  // The sidebar's rule for dropped folders holds for those that come from outside too.
  if (NewProjectForm::isRefusedFolder(path, QDir::homePath())) {
    log(QStringLiteral("未创建项目（根目录、系统文件夹或主目录） path=") + LoggedText::path(path));
    env_.state.showBubble(NewProjectForm::refusedDropText(), BubbleColor::warning, 3);
    return;
  }
  askOnBehalf(
      this, env_.confirm,
      Confirmation{QStringLiteral("创建项目"),
                   QStringLiteral("把文件夹「") + name +
                       QStringLiteral("」建成项目？项目里的对话可以让助手读写这个文件夹。\n") +
                       path,
                   QStringLiteral("创建项目")},
      [this, path, name] {
        log(QStringLiteral("创建项目 path=") + LoggedText::path(path));
        env_.targets.sidebarLists->seedProjectInstructions(path);
        ContainerService* containers = &env_.containers;
        containers->createProject(
            name, path,
            [containers = QPointer(containers)](const std::optional<ProjectContainer>& project) {
              if (project && containers) containers->startSessionInProject(*project);
            });
      },
      [this, path] {
        log(QStringLiteral("未创建项目（用户取消） path=") + LoggedText::path(path));
      });
}
