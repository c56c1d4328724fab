#pragma once

#include "app/launch/MainWindowFrame.h"

class AppServices;
class MainWindowView;
class UpdateCheckService;

// The three-pane main window: the frame with the signed-in program's view in it, made in one
// step where no frame is shown yet (the launch otherwise hands its frame over, see
// MainWindowView::installIn).
class MainWindow : public MainWindowFrame {
  Q_OBJECT

 public:
  MainWindow(AppServices& services, UpdateCheckService& updater, bool sidePanelContainer,
             QWidget* parent = nullptr);

  MainWindowView& view() const;
};
