#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

struct ActionCall;

// `read_excel`: a workbook of the call's folder (.xlsx, .xlsm) read by python3 with openpyxl
// into the cell form of the spreadsheet component, optionally capped in rows per sheet. The
// interpreter may be one the agent planted (a conda folder in a home-bound conversation), so it
// never runs outside the sandbox.
namespace SpreadsheetActions {

// While a read of the same file with the same cap runs, a call waits for its reply rather than
// starting a second reader.
QByteArray readExcel(const ActionCall& call);
// How many calls wait for a running read now.
int callsWaitingForARunningRead();
// The action's reply made from the reader program's standard output (trimmed UTF-8), which is
// checked as untrusted input: a list of sheets without a cap, an object with `sheets` with one.
QByteArray readerReply(const QString& output, qint64 maxRows, const QString& fileName);
// The first python3 of the usual places that is executable; empty when none is. An
// installation in the home folder (ScopedPath::interpreterPrefixes) is named where it really
// lies, links resolved, and passed over when that is the home folder or a folder holding it.
QString pythonProgram();

// The installation folder of `python` when it lies in the home folder (".../bin/python3"), with
// no link on the way, which the reader's sandbox shows read-only; empty otherwise.
QString readerPrefix(const QString& python, const QString& home);

// The reader program on the open workbook, run isolated (-I) in the sandbox without network,
// where it sees the workbook alone, read-only; and a run of `read` shared by the calls of one key.
QByteArray runReader(const QString& python, int workbook, qint64 maxRows, const QString& fileName);
QByteArray readOnce(const QString& key, const std::function<QByteArray()>& read);

}  // namespace SpreadsheetActions
