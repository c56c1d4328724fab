#pragma once

#include <QByteArray>
#include <QString>

struct ActionCall;

// `read_excel`: a workbook of the call's folder (.xlsx, .xlsm) read by python3 with openpyxl
// into the cell form of the spreadsheet component, optionally capped in rows per sheet.
namespace SpreadsheetActions {

QByteArray readExcel(const ActionCall& call);
// The action's reply made from the reader program's standard output (trimmed UTF-8), which is
// checked as untrusted input: a list of sheets without a cap, an object with `sheets` with one.
QByteArray readerReply(const QString& output, qint64 maxRows, const QString& fileName);
// The first python3 of the usual places that is executable; empty when none is.
QString pythonProgram();

}  // namespace SpreadsheetActions
