// The open payload of "open" and "reload", with the cloud conversion of .doc and .xls files on
// the way. One conversion per editor runs at a time: a newer opening cancels the older one, and
// a result is re-checked (account, close, page, path) before it reaches the page.
#include "office/editor/OfficeEditor.h"

#include "core/Background.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "web/ShippedPages.h"

#include <QFileInfo>

#include <utility>

namespace {

const QString kConverting = QStringLiteral("正在云端转换旧版文件；原件保持不变…");

bool convertsFirst(const QString& path) {
  const QString extension = QFileInfo(path).suffix().toLower();
  return extension == QLatin1String("doc") || extension == QLatin1String("xls");
}

}  // namespace

QJsonObject OfficeEditor::openPayload(const QString& name, const QByteArray& bytes,
                                      const QString& baseline) const {
  QJsonObject payload{{QStringLiteral("name"), name},
                      {QStringLiteral("documentKey"), expectedKey_},
                      {QStringLiteral("tenantCode"), tenant_},
                      {QStringLiteral("userId"), user_},
                      {QStringLiteral("baseline"), baseline}};
  // The page of the shipped scheme takes the bytes from an address of its own origin, once,
  // within the opening's deadline: no Base64 copy of the file in a script in either process.
  if (base_.scheme() == QLatin1String(ShippedPages::scheme))
    payload.insert(
        QStringLiteral("bytesUrl"),
        ShippedPages::offer(base_, bytes, deadlineFor(QStringLiteral("open"))).toString());
  else
    payload.insert(QStringLiteral("base64"), QString::fromLatin1(bytes.toBase64()));
  return payload;
}

void OfficeEditor::makeOpenPayload(const OfficeSnapshot& snapshot, PayloadDone done) {
  const QFileInfo file(path_);
  if (!convertsFirst(path_))
    return done(openPayload(file.fileName(), snapshot.data, snapshot.baseline));

  cancelConversion();
  const QUuid generation = QUuid::createUuid();
  conversionGeneration_ = generation;
  converting_ = true;
  status_ = kConverting;
  publish();

  // The caller hears once: the converted payload, the failure, or nothing when cancelled.
  auto waiting = std::make_shared<PayloadDone>(std::move(done));
  if (!conversion_) {
    postToMain(this, [this, generation, waiting] {
      PayloadDone answer = std::exchange(*waiting, nullptr);
      if (!answer) return;
      finishConversion(generation);
      answer(OfficeOutcome<QJsonObject>(
          OfficeError{QStringLiteral("云端转换服务暂不可用，请稍后重试。原件未修改。")}));
    });
    conversionTask_ = [waiting] {
      if (PayloadDone answer = std::exchange(*waiting, nullptr)) answer(std::nullopt);
    };
    return;
  }

  const QPointer<OfficeEditor> self(this);
  const std::optional<QString> instance = instance_;
  const QString path = path_;
  const QString name = file.completeBaseName() + u'.' + officeSaveExtension(path_);
  const OfficeConversion::Cancel upload = conversion_->convert(
      snapshot.data, path_, config_.apiBaseURL(), applyHeaders_,
      guarded(this,
              [this, instance](const QString& text) { showConversionProgress(text, instance); }),
      [self, generation, instance, path, name, baseline = snapshot.baseline,
       waiting](OfficeOutcome<QByteArray> converted) {
        PayloadDone answer = std::exchange(*waiting, nullptr);
        // The caller's answer is taken out first, even once the editor is gone.
        if (!self || !answer) return;
        self->finishConversion(generation);
        if (!converted.isOk()) return answer(OfficeOutcome<QJsonObject>(converted.error()));
        if (!self->isCurrentAccount() || self->closed_ || self->instance_ != instance ||
            self->path_ != path)
          return answer(
              OfficeOutcome<QJsonObject>(OfficeError{QStringLiteral("账号、文件或页面已变化")}));
        answer(OfficeOutcome<QJsonObject>(self->openPayload(name, converted.value(), baseline)));
      });
  conversionTask_ = [upload, waiting] {
    upload();
    if (PayloadDone answer = std::exchange(*waiting, nullptr)) answer(std::nullopt);
  };
}

void OfficeEditor::finishConversion(const std::optional<QUuid>& generation) {
  if (conversionGeneration_ != generation) return;
  const bool was = converting_;
  converting_ = false;
  conversionTask_ = nullptr;
  conversionGeneration_.reset();
  if (was) publish();
}

void OfficeEditor::showConversionProgress(const QString& text,
                                          const std::optional<QString>& instance) {
  if (closed_ || !isCurrentAccount() || instance_ != instance) return;
  setStatus(text);
}

void OfficeEditor::cancelConversion() {
  OfficeConversion::Cancel task = std::exchange(conversionTask_, nullptr);
  finishConversion(conversionGeneration_);
  if (task) task();
}
