#pragma once

#include <QByteArray>
#include <QString>

struct ActionCall;

// `read_excel`: a workbook of the call's folder (.xlsx, .xlsm) read by python3 with openpyxl
// into the cell form of the spreadsheet component, optionally capped in rows per sheet.
namespace SpreadsheetActions {

QByteArray readExcel(const ActionCall& call);
// The first python3 of the usual places that is executable; empty when none is.
QString pythonProgram();

}  // namespace SpreadsheetActions
