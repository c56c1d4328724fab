#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

// The system's file panels and file manager as the workspace uses them; tests answer them.
class OfficePanels {
 public:
  virtual ~OfficePanels() = default;
  // The open panel: several files of the kinds the editor opens, no folders; empty on cancel.
  virtual QStringList chooseFiles(QWidget* parent) = 0;
  // The save panel with a suggested name, restricted to `extension` when one is given.
  virtual std::optional<QString> chooseSaveTarget(QWidget* parent, const QString& suggestedName,
                                                  const QString& extension) = 0;
  // Shows the file selected in the file manager.
  virtual void reveal(const QString& path) = 0;
  // Opens the file in the desktop's default application for it.
  virtual void openWithSystem(const QString& path) = 0;
};

// QFileDialog panels; the file manager over its D-Bus interface, else the folder opened.
class DesktopOfficePanels final : public OfficePanels {
 public:
  QStringList chooseFiles(QWidget* parent) override;
  std::optional<QString> chooseSaveTarget(QWidget* parent, const QString& suggestedName,
                                          const QString& extension) override;
  void reveal(const QString& path) override;
  void openWithSystem(const QString& path) override;
};
