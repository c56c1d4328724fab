// The XLSX copy of a CSV document: the page builds the workbook, the user picks where it goes,
// the safe save writes it and the copy opens in an editor of its own. The CSV file and its
// unsaved edits are never touched.
#include "office/editor/OfficeEditor.h"

#include "core/Background.h"
#include "office/OfficeFileIO.h"
#include "web/WebDialogs.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

// The largest copy written: 50 MB.
constexpr qsizetype kLargestCopy = 52'428'800;

}  // namespace

void OfficeEditor::exportXlsxCopy(Done done) {
  if (saving_ || closed_) {
    // A closed editor may be gone before this turn ends; its caller still hears why.
    return postToMain(QCoreApplication::instance(), [done = std::move(done)] {
      done(OfficeError{QStringLiteral("文件正在保存或已关闭")});
    });
  }
  saving_ = true;
  publish();
  const std::optional<QString> instance = instance_;
  const std::optional<QString> document = documentKey_;
  const QPointer<OfficeEditor> self(this);
  // Every way out clears the lock first.
  auto finish =
      std::make_shared<Done>([self, done = std::move(done)](OfficeOutcome<OfficeDone> out) {
        if (self) {  // answers its caller when the editor is gone
          self->saving_ = false;
          self->publish();
        }
        done(std::move(out));
      });
  request(QStringLiteral("get_state"), {}, [self, instance, document, finish](OfficeOutcome<QJsonObject> state) {
    // Answers its caller when the editor is gone.
    if (!self) return (*finish)(OfficeError{QStringLiteral("文件正在保存或已关闭")});
    if (!state.isOk()) return (*finish)(state.error());
    const QJsonValue revision = state.value().value(QStringLiteral("revision"));
    self->request(
        QStringLiteral("export_xlsx_copy"),
        {{QStringLiteral("expectedRevision"),
          revision.isUndefined() ? QJsonValue(self->revision_) : revision}},
        [self, instance, document, finish](OfficeOutcome<QJsonObject> exported) {
          // Answers its caller when the editor is gone.
          if (!self) return (*finish)(OfficeError{QStringLiteral("文件正在保存或已关闭")});
          if (!exported.isOk()) return (*finish)(exported.error());
          self->writeXlsxCopy(exported.value(), instance, document, finish);
        });
  });
}

void OfficeEditor::writeXlsxCopy(const QJsonObject& exported, const std::optional<QString>& instance,
                                 const std::optional<QString>& document,
                                 std::shared_ptr<Done> finish) {
  // Said out loud rather than ending quietly: the user asked for a file and gets none.
  const auto decoded = exportedBytes(exported);
  if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.size() > kLargestCopy)
    return (*finish)(OfficeError{QStringLiteral("导出字节无效或超过 50 MB")});
  const QByteArray bytes = *decoded;
  const bool openCopy = exported.value(QStringLiteral("openInEditor")) != QJsonValue(false);

  const std::optional<QString> chosen =
      dialogs_.saveFileName(web_, QFileInfo(path_).completeBaseName() + QStringLiteral(".xlsx"));
  if (!chosen) return (*finish)(OfficeDone{});
  const QString target = OfficeFiles::canonicalPath(*chosen);
  const auto acceptable = [this, instance, document, target] {
    return QFileInfo(target).suffix().toLower() == QLatin1String("xlsx") && isCurrentAccount() &&
           !closed_ && instance_ == instance && documentKey_ == document &&
           !workspace_->isOpenInAnotherEditor(*this, target) && target != path_;
  };
  if (!acceptable()) return (*finish)(OfficeError{QStringLiteral("副本路径或身份无效")});
  const QPointer<OfficeEditor> self(this);
  io_.run([target] { return currentOfficeFileDigest(target); },
          [self, target, bytes, openCopy, acceptable, finish](
              OfficeOutcome<std::optional<QString>> digest) {
            // Answers its caller when the editor is gone.
            if (!self || !acceptable()) return (*finish)(OfficeError{QStringLiteral("副本路径或身份无效")});
            if (!digest.isOk()) return (*finish)(digest.error());
            self->io_.save(
                OfficeSaveRequest{target, bytes, digest.value(), false, false},
                [self, target, openCopy, finish](OfficeOutcome<QString> saved) {
                  if (!saved.isOk()) return (*finish)(saved.error());
                  // The file is written: its caller hears so when the editor is gone.
                  if (!self) return (*finish)(OfficeDone{});
                  if (!openCopy) {
                    self->setStatus(QStringLiteral(
                        "XLSX 副本已导出，请用 Excel／WPS 打开；源 CSV 修改仍保留。"));
                    return (*finish)(OfficeDone{});
                  }
                  self->workspace_->openFile(target, [finish](OfficeOutcome<OfficeDone> opened) {
                    (*finish)(std::move(opened));
                  });
                });
          });
}
