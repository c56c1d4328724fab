#pragma once

#include "features/clouddocs/KnowledgeRecords.h"

#include <QUrl>
#include <QWidget>

#include <functional>

class KnowledgeQAView;
class KnowledgeService;
class KnowledgeSourcePanel;
class ThemeManager;

// The knowledge base's page in the main window: the conversation beside the 240-point panel
// of the passages its newest answer cites. Each showing asks the service for the tenant's
// session; a tenant switch empties the panel at once.
class KnowledgeCenterView : public QWidget {
  Q_OBJECT

 public:
  KnowledgeCenterView(KnowledgeService& service, ThemeManager& theme,
                      std::function<void(const QUrl&)> openURL, QWidget* parent = nullptr);

  // The main window's controls lie over the top of the column on their side; that column's
  // content moves down below the strip they sit in.
  Q_INVOKABLE void setWindowControlsInset(int leading, int trailing);
  static constexpr int windowControlsStrip = 28;

  KnowledgeQAView* conversation() const { return conversation_; }
  KnowledgeSourcePanel* sources() const { return sources_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  KnowledgeService& service_;
  KnowledgeQAView* conversation_;
  KnowledgeSourcePanel* sources_;
};
