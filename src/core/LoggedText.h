#pragma once

#include <QString>

// What a log line says of a text the user typed (a message, a title, a name, a search) or of a
// file of the user's: never the text itself, since the log is uploaded and copied into the
// support bundle. Its length in characters, and a tag that tells two texts apart within this run:
// the first 8 hexadecimal digits of an HMAC-SHA-256 keyed with random bytes made for this
// process and kept nowhere, so that nobody reading a log can test a guess against a tag.
namespace LoggedText {

// "len=12 #1a2b3c4d"; "len=0" for an empty text.
QString typed(const QString& text);

// A file or folder of the user's: "#1a2b3c4d.docx", the tag of its whole path and its suffix
// when that is a short run of ASCII letters and digits; "-" for none.
QString path(const QString& path);

}  // namespace LoggedText
