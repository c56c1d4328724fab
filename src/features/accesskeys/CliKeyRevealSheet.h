#pragma once

#include "features/accesskeys/CliKeyRecords.h"

#include "ui/KitSheet.h"

#include <optional>

class CliKeyService;
class KitButton;
class QLabel;
class ThemeManager;

// The one-time card of a new key: the key, the warning that it is never shown again, and the
// copy-ready setup texts for the tool picked. Closing it in any way drops the key from the
// service. Copies carry the clipboard's secret hint, so clipboard managers that honour it keep
// no history of the key.
class CliKeyRevealSheet : public KitSheet {
  Q_OBJECT

 public:
  // The hint clipboard managers (Klipper and others) read to leave an entry out of history.
  static const QString secretHintFormat;  // "x-kde-passwordManagerHint"

  CliKeyRevealSheet(const CliKeyPlaintext& created, CliKeyService& service, ThemeManager& theme,
                    const QString& installerBaseURL, QWidget* parent = nullptr);

  CliTool tool() const { return tool_; }
  void setTool(CliTool tool);
  const std::optional<QString>& copied() const { return copied_; }
  // The text of a block: "key", "install" or "connect".
  QString blockText(const QString& block) const;
  void copyBlock(const QString& block);
  void dismissKey();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();

  CliKeyPlaintext created_;
  CliKeyService& service_;
  QString installerBaseURL_;
  CliTool tool_ = CliTool::claudeCode;
  std::optional<QString> copied_;
  QList<KitButton*> copyButtons_;
  QList<KitButton*> toolButtons_;
  QLabel* connectTitle_;
  QLabel* connectText_;
};
