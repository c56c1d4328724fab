#pragma once

#include "diagnostics/SecretShapes.h"

#include <QList>

class TextRuns;

// Secrets found by the label that names them, in a reading of a log line: a key naming a
// credential ("api_key", "X-Api-Key", "Pass Word", "Password for bob", "seed phrase") or a
// Chinese label (密码, 验证码, 口令, 密保答案, ...; パスワード, 비밀번호, пароль too) with its
// value, quoted or not; a code or password said in a sentence ("your code is 123456",
// "token为abc123"); a command line's option's argument ("--password x"); a personal number after
// the label that names it (身份证号, 卡号, passport). A label is read word by word, so words that
// only hold one (keyboard, barcode, monkey, sessions) name nothing.
namespace SecretLabels {

// Appends the spans of the values the labels in `text` name. `valueOnNextLine` is set when the
// text ends with a label and its colon: the value is on the next line.
void find(const TextRuns& text, QList<SecretShapes::Span>& spans, bool* valueOnNextLine);

// Whether a JSON member named `name` holding `value` holds a labelled secret, read as the line
// `"name":"value"` is read: its name is a label whose value the line masks (so a count under a
// plural or a measure, an outcome's code and the app's own session id are none).
bool namesValue(const QString& name, const QString& value);

}  // namespace SecretLabels
