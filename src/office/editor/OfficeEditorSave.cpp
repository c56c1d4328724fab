// Saving through the page: it exports the bytes under a one-time id, the app writes them with
// the safe save (in place, or where the save panel points) and confirms under the same id.
#include "office/editor/OfficeEditor.h"

#include "core/Background.h"
#include "core/Guarded.h"
#include "office/OfficeFileIO.h"
#include "web/WebDialogs.h"
#include "web/host/WebView.h"

#include <QFileInfo>

namespace {

// The base64 length of the size limit, plus the padding slack.
constexpr qsizetype kLongestExport = 69'905'074;

bool isLegacyTarget(const QString& path) {
  const QString extension = QFileInfo(path).suffix().toLower();
  return extension == QLatin1String("doc") || extension == QLatin1String("dotx") ||
         extension == QLatin1String("xls");
}

}  // namespace

QByteArray::FromBase64Result OfficeEditor::exportedBytes(const QJsonObject& exported) {
  const QJsonValue base64 = exported.value(QStringLiteral("base64"));
  if (!base64.isString() || base64.toString().size() > kLongestExport)
    return {{}, QByteArray::Base64DecodingStatus::IllegalInputLength};
  return QByteArray::fromBase64Encoding(base64.toString().toLatin1(),
                                        QByteArray::AbortOnBase64DecodingErrors);
}

struct SaveRun {
  QString id;
  bool copy = false;
  QJsonObject payload;
  std::optional<QString> instance;
  std::optional<QString> documentKey;
  QByteArray bytes;
  OfficeEditor::Done done;
};

void OfficeEditor::save(bool saveAs, Done done) {
  if (saving_) {
    postToMain(this, [done] { done(OfficeError{QStringLiteral("另一次保存正在进行")}); });
    return;
  }
  request(QStringLiteral("get_state"), {},
          guarded(this, [this, saveAs, done](OfficeOutcome<QJsonObject> state) {
            if (!state.isOk()) return done(state.error());
            const qint64 revision =
                jsonInteger(state.value().value(QStringLiteral("revision"))).value_or(revision_);
            request(QStringLiteral("export"),
                    {{QStringLiteral("expectedRevision"), revision},
                     {QStringLiteral("saveAs"), saveAs}},
                    guarded(this, [this, saveAs, done](OfficeOutcome<QJsonObject> exported) {
                      if (!exported.isOk()) return done(exported.error());
                      writeExport(exported.value(), false, saveAs, done);
                    }));
          }));
}

void OfficeEditor::handleSaveRequest(const std::optional<QString>& instance,
                                     const std::optional<QString>& documentKey,
                                     const QJsonObject& payload, bool copy) {
  if (instance_ != instance || documentKey_ != documentKey || closed_) return;
  writeExport(payload, copy, false, guarded(this, [this](OfficeOutcome<OfficeDone> written) {
                if (!written.isOk()) setStatus(written.error().message);
              }));
}

// The caller's wish for a new name counts as much as the export's own `saveAs`: "另存为…" always
// reaches the save panel.
void OfficeEditor::writeExport(const QJsonObject& payload, bool copy, bool saveAsWished,
                               Done done) {
  const auto refuse = [this, &done](const QString& text) {
    postToMain(this, [done = std::move(done), text] { done(OfficeError{text}); });
  };
  const QJsonValue idValue = payload.value(copy ? QStringLiteral("copyId") : QStringLiteral("saveId"));
  if (!idValue.isString()) return refuse(QStringLiteral("导出缺少确认编号"));
  const QString id = idValue.toString();
  if (written_.contains(id)) {
    postToMain(this, [done = std::move(done)] { done(OfficeDone{}); });
    return;
  }
  if (saving_ || !isCurrentAccount() || closed_)
    return refuse(QStringLiteral("文件或账号已变化，或正在保存"));
  written_.insert(id);
  saving_ = true;
  publish();
  auto run = std::make_shared<SaveRun>(
      SaveRun{id, copy, payload, instance_, documentKey_, {}, std::move(done)});

  const auto decoded = exportedBytes(payload);
  if (!decoded) return failSave(run, {QStringLiteral("导出字节无效或超过 50 MB")});
  run->bytes = *decoded;
  const QJsonValue baselineValue = payload.value(QStringLiteral("baseline"));
  const std::optional<QString> expected =
      baselineValue.isString() ? std::optional<QString>(baselineValue.toString()) : std::nullopt;

  QString suggested;
  if (copy) {
    const QJsonValue name = payload.value(QStringLiteral("copyName"));
    suggested = name.isString() ? name.toString() : QStringLiteral("副本.bin");
  } else if (conflict_ || originalReadOnly_ || isLegacyTarget(path_) || saveAsWished ||
             payload.value(QStringLiteral("saveAs")).toBool(false)) {
    suggested = QFileInfo(path_).completeBaseName() + u'.' + officeSaveExtension(path_);
  } else {
    if (instance_ != run->instance || documentKey_ != run->documentKey || !isCurrentAccount() ||
        closed_ || workspace_->isOpenInAnotherEditor(*this, path_))
      return failSave(run, {QStringLiteral("文件、编辑器或账号已变化，不能覆盖目标")});
    return writeTo(run, path_, expected);
  }

  // The page names a file, never a folder: only the user's panel choice picks where it goes.
  if (suggested.isEmpty() || QFileInfo(suggested).fileName() != suggested ||
      suggested.contains(u'/') || suggested.contains(QChar(0)))
    return failSave(run, {QStringLiteral("副本名称无效")});
  const std::optional<QString> chosen = dialogs_.saveFileName(web_, suggested);
  if (!chosen) return failSave(run, {QStringLiteral("已取消另存，修改仍保留")});
  const QString target = OfficeFiles::canonicalPath(*chosen);
  if (copy && target == path_) return failSave(run, {QStringLiteral("结果副本不能覆盖当前原件")});
  if (!copy && QFileInfo(target).suffix().toLower() != officeSaveExtension(path_))
    return failSave(run, {QStringLiteral("另存为必须保留正确格式扩展名")});
  if (!copy && (conflict_ || originalReadOnly_) && target == path_)
    return failSave(run, {QStringLiteral("原件已变化或只读，请另存新文件")});
  io_.run([target] { return currentOfficeFileDigest(target); },
          guarded(this, [this, run, target](OfficeOutcome<std::optional<QString>> digest) {
            if (!digest.isOk()) return failSave(run, digest.error());
            if (instance_ != run->instance || documentKey_ != run->documentKey ||
                !isCurrentAccount() || closed_ || workspace_->isOpenInAnotherEditor(*this, target))
              return failSave(run, {QStringLiteral("文件、编辑器或账号已变化，不能覆盖目标")});
            writeTo(run, target, digest.value());
          }));
}

void OfficeEditor::writeTo(std::shared_ptr<SaveRun> run, const QString& target,
                           std::optional<QString> expected) {
  // The target is canonical: the editor's own file, or the save panel's choice resolved.
  io_.save(OfficeSaveRequest{target, run->bytes, std::move(expected), run->copy, false, true},
           guarded(this, [this, run, target](OfficeOutcome<QString> saved) {
             if (!saved.isOk()) return failSave(run, saved.error());
             if (instance_ != run->instance || !isCurrentAccount())
               return failSave(
                   run, {QStringLiteral("文件已写盘但页面已变化，请检查磁盘后重开，不要重复保存")});
             QJsonObject confirmation;
             QString command;
             if (run->copy) {
               command = QStringLiteral("confirm_copy");
               confirmation = {{QStringLiteral("copyId"), run->id},
                               {QStringLiteral("success"), true}};
             } else {
               const QString key = currentDocumentKey(target);
               pendingIdentity_ = Identity{target, key, saved.value()};
               command = QStringLiteral("confirm_save");
               confirmation = {{QStringLiteral("saveId"), run->id},
                               {QStringLiteral("success"), true},
                               {QStringLiteral("baseline"), saved.value()},
                               {QStringLiteral("documentKey"), key},
                               {QStringLiteral("name"), QFileInfo(target).fileName()}};
             }
             request(command, confirmation,
                     guarded(this, [this, run](OfficeOutcome<QJsonObject> sent) {
                       if (!sent.isOk()) return failSave(run, sent.error());
                       if (!run->copy) conflict_ = false;
                       saving_ = false;
                       status_.clear();
                       publish();
                       run->done(OfficeDone{});
                     }));
           }));
}

// The page keeps its document and its unsaved state; it hears why under the export's id.
void OfficeEditor::failSave(std::shared_ptr<SaveRun> run, const OfficeError& error) {
  if (pendingIdentity_) conflict_ = true;
  QJsonObject failure{{run->copy ? QStringLiteral("copyId") : QStringLiteral("saveId"), run->id},
                      {QStringLiteral("success"), false},
                      {QStringLiteral("message"), error.message}};
  request(run->copy ? QStringLiteral("confirm_copy") : QStringLiteral("confirm_save"), failure,
          [](OfficeOutcome<QJsonObject>) {});
  saving_ = false;
  publish();
  const Done done = std::move(run->done);
  postToMain(this, [done, error] { done(error); });
}
