#pragma once

#include <QUrl>

#include <optional>

class QString;
class QToolButton;
class QWidget;
struct Theme;

// What the toolbars over panel pages share: the H5 preview, the web panel and the side panel's
// web and cloud-PC tabs draw the same strip.
namespace PanelToolbar {

// A flat button: no frame or fill, the pointing hand, the tooltip also its accessible name.
QToolButton* button(const QString& tooltip, QWidget* parent);
// The 20-point button of a side-panel tab's toolbar, named for its icon and its tests.
QToolButton* tabButton(const QString& name, const QString& tooltip, QWidget* parent);
// The strip's fill and text and its divider line in the theme's colours.
void applyColors(QWidget* toolbar, QWidget* divider, const Theme& theme);
// A page address as a panel is given it: a valid URL with a scheme, else none.
std::optional<QUrl> pageURL(const QString& text);

}  // namespace PanelToolbar
