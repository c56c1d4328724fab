#pragma once

#include "web/host/PanelOwner.h"
#include "web/sidepanel/SidePanelTab.h"

#include <QWidget>

#include <functional>

// The content of one side-panel tab, chosen by its kind: the office editor for files it opens,
// the file or spreadsheet preview for others, the page of a report or web tab and the cloud
// PC's screen. Each content comes from a maker its subsystem installs; a missing maker gives a
// placeholder named after the view it stands for.
class SidePanelTabBody : public QWidget {
  Q_OBJECT

 public:
  // A content that follows its tab's new title or address without being made again.
  class Content {
   public:
    virtual ~Content() = default;
    virtual void showTab(const SidePanelTab& tab) = 0;
  };

  using Maker = std::function<QWidget*(const SidePanelTab& tab, const PanelOwner& owner)>;
  struct Makers {
    Maker officeEditor;  // "OfficeEditorPane"
    Maker filePreview;   // "FilePreviewPanel"
    Maker excelPreview;  // "ExcelPreviewView"
    Maker web;           // "WebTabContent": report and web tabs
    Maker cloudPC;       // "CloudPCTabContent"
  };

  SidePanelTabBody(const SidePanelTab& tab, const PanelOwner& owner, Makers makers,
                   QWidget* parent = nullptr);

  // The name of the view that shows `tab`.
  static QString contentViewName(const SidePanelTab& tab);

  const SidePanelTab& tab() const { return tab_; }
  QWidget* content() const { return content_; }
  // A new value of the same tab. The content is made again only when it would show something
  // else: another view, another file, or another cloud PC's address. A page that navigated by
  // itself keeps its content.
  void setTab(const SidePanelTab& tab);

 private:
  void buildContent();

  SidePanelTab tab_;
  PanelOwner owner_;
  Makers makers_;
  QWidget* content_ = nullptr;
};
