#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

struct ChatMessage;
struct ModelVendorGroup;
struct SelectableModel;

// The chat column's and the composer's looks and choices as plain functions: the hint bands'
// texts, which form the send control takes, the input box's border, what the main area shows,
// the message list's signature, and the model picker's groups, badges and colours. No widgets
// and no services.
namespace ComposerChrome {

// ---- Hints above the conversation ----------------------------------------------------------
// Try-this suggestions of a page's tools: the first three non-blank "description" texts of the
// configuration's "tools" list, trimmed, each after "帮我".
QStringList pageToolSuggestions(const std::optional<QVariantMap>& pageConfig);
QString feishuBindingHintText(const QString& enterpriseName);

// ---- Send control and input box ------------------------------------------------------------
struct SendInputs {
  bool pageUnsupported = false;
  QString inputText;
  bool hasAttachments = false;
  // The forced skill, when one is set: its lead, whether it needs typed text, and its values
  // rendered as the parameter sentence.
  bool hasForcedSkill = false;
  QString paramsLead;
  bool promptRequired = false;
  QString skillParamText;
  bool pending = false;
};
bool canSend(const SendInputs& in);

enum class SendControl { stop, send, inert };
SendControl sendControl(bool pending, bool canSend);

// Opacity of the input box's border: strongest while edited, then hovered, faint while a turn
// runs.
double inputBorderOpacity(bool focused, bool hovered, bool pending);

// A session bound to a web page whose page offers the agent nothing to drive.
bool pageUnsupported(bool hasSession, std::optional<int> sessionBindingKind, bool hasPageHint);

// The input box's project folder chip: the session's own folder, else its project's; the
// project's name as the title, else the folder's last component. None without a folder.
struct FolderChip {
  QString symbol;  // "folder.badge.gearshape" in a project, else "folder.fill"
  QString title;
  bool inProject = false;  // the title is set semibold
  QString path;
  friend bool operator==(const FolderChip&, const FolderChip&) = default;
};
std::optional<FolderChip> folderChip(const std::optional<QString>& sessionFolder,
                                     const std::optional<QString>& projectName,
                                     const std::optional<QString>& projectFolder);

// ---- The column's main area ----------------------------------------------------------------
enum class ThirdPanelKind { none, spreadsheet, webPage, other };
enum class MainArea { messageList, emptyState, progress, blank };
struct MainAreaInputs {
  ThirdPanelKind thirdPanel = ThirdPanelKind::none;
  QString webAddress;
  bool hasSession = false;
  bool hasMessages = false;
  bool loadingMessages = false;
};
struct MainAreaChoice {
  MainArea area = MainArea::emptyState;
  QString note;  // the progress note's text
  friend bool operator==(const MainAreaChoice&, const MainAreaChoice&) = default;
};
MainAreaChoice mainArea(const MainAreaInputs& in);

// The tail of the shown session in one text: the list is rebuilt only when it changes.
QString messageListSignature(const std::optional<QString>& sessionId,
                             const QList<ChatMessage>& messages);

// The header's title of an expert or a project: the trimmed name of the first match, else the
// fallback ("专家", "项目").
QString titleFor(const QList<std::pair<QString, QString>>& idsAndNames, const QString& id,
                 const QString& fallback);

// ---- Model picker --------------------------------------------------------------------------
struct Badge {
  QString letter;
  QColor colour;
  friend bool operator==(const Badge&, const Badge&) = default;
};
// The vendor's colour by exact id; gray for any other.
QColor vendorColor(const QString& vendorId);
Badge vendorBadge(const ModelVendorGroup& group);
Badge modelBadgeStyle(const QString& modelId);
// The tag's colour; none means the secondary label colour.
std::optional<QColor> tagColor(const QString& tag);
// The group's models as offered, in the group's order, ids not offered skipped.
QList<SelectableModel> vendorModels(const ModelVendorGroup& group,
                                    const QList<SelectableModel>& models);
// The vendor row's dot: one of its offered models is the one in effect (never while following
// the default).
bool vendorHoldsCurrent(const ModelVendorGroup& group, const QList<SelectableModel>& models,
                        const QString& currentModelId, bool followingDefault);

// Which vendor's side list is open: entering a row moves it there, leaving does nothing, the
// list's own dismissal closes it only while it is still that vendor's, opening the picker
// starts with none.
struct VendorHover {
  std::optional<QString> hoveredVendor;
  void open() { hoveredVendor.reset(); }
  void enter(const QString& vendorId) { hoveredVendor = vendorId; }
  void dismissed(const QString& vendorId) {
    if (hoveredVendor == vendorId) hoveredVendor.reset();
  }
  bool isShown(const QString& vendorId) const { return hoveredVendor == vendorId; }
};

}  // namespace ComposerChrome
