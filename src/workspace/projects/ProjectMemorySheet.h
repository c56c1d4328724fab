#pragma once

#include "ui/KitSheet.h"
#include "workspace/projects/ProjectMemoryBoard.h"

#include <QColor>
#include <QPointer>

#include <optional>

class ProjectMemoryRow;
class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
struct ProjectViewEnvironment;

// What the agent remembers about one project, as one list the user corrects: the rules, the
// criteria drawn from the folder's documents and the notes of conversations, each editable in
// place and deletable; a field that adds a rule; a button that reads the folder's documents
// again. A window-modal sheet over the project page.
class ProjectMemorySheet : public KitSheet {
  Q_OBJECT

 public:
  struct Notice {
    QString text;
    bool isError = false;
  };
  static constexpr int noticeClearMSecs = 4000;

  ProjectMemorySheet(ProjectViewEnvironment& env, QString folder, QColor brand,
                     QWidget* parent = nullptr);

  // The file name, less ".md" or ".txt".
  static QString sourceDisplayName(const QString& sourceFile);
  // The text up to and including its first "。" (all of it without one).
  static QString firstSentence(const QString& text);

  const ProjectMemoryBoard::Board& board() const { return board_; }
  QList<ProjectMemoryRow*> rows() const;
  QLineEdit* draftField() const { return draft_; }
  bool showsAddButton() const;
  const std::optional<QString>& editingId() const { return editingId_; }
  const std::optional<QString>& expandedId() const { return expandedId_; }
  const std::optional<QString>& hoverId() const { return hoverId_; }
  const std::optional<Notice>& notice() const { return notice_; }
  bool isRefreshing() const { return refreshing_; }
  bool showsEmptyState() const;
  // What the footer shows now, and whether it offers "详情"/"收起".
  QString footerText() const;
  QString detailButtonText() const;

  void reload();
  void addRule();
  void beginEdit(const QString& id);
  void saveEdit();
  void deleteRow(const QString& id);
  void reread();
  void toggleQuote(const QString& id);
  void hoverChanged(const QString& id, bool inside);
  void toggleDetail();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  using Success = std::function<void(const ProjectMemoryBoard::WriteResult&)>;
  void applyWriteResult(const ProjectMemoryBoard::WriteResult& result, const Success& success);
  void setNotice(const Notice& notice);
  void scheduleNoticeClear();
  void rebuildRows();
  void refreshFooter();
  void refreshHeader();
  std::optional<ProjectMemoryBoard::Row> rowWithId(const QString& id) const;

  ProjectViewEnvironment& env_;
  QString folder_;
  QColor brand_;
  ProjectMemoryBoard::Board board_;
  std::optional<QString> editingId_;
  std::optional<QString> expandedId_;
  std::optional<QString> hoverId_;
  std::optional<Notice> notice_;
  bool refreshing_ = false;
  bool showDetail_ = false;

  QToolButton* rereadButton_;
  QToolButton* closeButton_;
  QLineEdit* draft_;
  QToolButton* addButton_;
  QScrollArea* scroll_;
  QVBoxLayout* rowsLayout_;
  QWidget* empty_;
  QLabel* footer_;
  QToolButton* detailButton_;
  QList<QPointer<ProjectMemoryRow>> rows_;
};
