#pragma once

#include <QList>
#include <QUrl>

#include <functional>

class QFileDialog;
class QWidget;

// The open panel for invoice files: several files, no folders, PDF and the usual image types,
// confirmed with "上传". Qt's own dialog, window-modal over `parent`; `chosen` gets the files
// when the user confirms with at least one. The dialog deletes itself when it closes.
QFileDialog* openInvoicePanel(QWidget* parent, std::function<void(const QList<QUrl>&)> chosen);

// The panel's name filter.
QString invoiceFileFilter();
