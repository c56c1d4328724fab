#pragma once

#include <QByteArray>
#include <QList>
#include <QtEndian>

// Small PDFs written byte by byte with a sound cross-reference table, so a reader takes the
// objects as they are rather than rebuilding the file. Objects are numbered from 1; the first is
// the catalog.
namespace pdf_fixtures {

// The objects in the file's body, found through a classic cross-reference table.
inline QByteArray withTable(const QList<QByteArray>& objects) {
  QByteArray out = "%PDF-1.4\n";
  QList<qsizetype> offsets;
  for (qsizetype i = 0; i < objects.size(); ++i) {
    offsets.append(out.size());
    out += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
  }
  const qsizetype table = out.size();
  out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const qsizetype offset : offsets)
    out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
  out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(table) + "\n%%EOF\n";
  return out;
}

// The objects compressed into one object stream and found through a cross-reference stream, as
// a PDF 1.5 writer keeps them (unfiltered, which readers take as they take deflated ones).
inline QByteArray inObjectStream(const QList<QByteArray>& objects) {
  QByteArray head;
  QByteArray body;
  for (qsizetype i = 0; i < objects.size(); ++i) {
    head += QByteArray::number(i + 1) + ' ' + QByteArray::number(body.size()) + ' ';
    body += objects.at(i) + '\n';
  }
  head += '\n';
  const qsizetype streamNumber = objects.size() + 1;
  const qsizetype tableNumber = objects.size() + 2;
  QByteArray out = "%PDF-1.5\n";
  const qsizetype streamOffset = out.size();
  out += QByteArray::number(streamNumber) + " 0 obj\n<< /Type /ObjStm /N " +
         QByteArray::number(objects.size()) + " /First " + QByteArray::number(head.size()) +
         " /Length " + QByteArray::number(head.size() + body.size()) + " >>\nstream\n" + head +
         body + "\nendstream\nendobj\n";
  const qsizetype tableOffset = out.size();
  // Rows of /W [1 4 2]: the kind, then the offset or the stream's number, then the index.
  auto row = [](int kind, quint32 field, quint16 index) {
    QByteArray bytes(7, '\0');
    bytes[0] = char(kind);
    qToBigEndian(field, bytes.data() + 1);
    qToBigEndian(index, bytes.data() + 5);
    return bytes;
  };
  QByteArray rows = row(0, 0, 65535);
  for (qsizetype i = 0; i < objects.size(); ++i) rows += row(2, quint32(streamNumber), quint16(i));
  rows += row(1, quint32(streamOffset), 0) + row(1, quint32(tableOffset), 0);
  out += QByteArray::number(tableNumber) + " 0 obj\n<< /Type /XRef /Size " +
         QByteArray::number(tableNumber + 1) + " /W [1 4 2] /Root 1 0 R /Length " +
         QByteArray::number(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\n";
  out += "startxref\n" + QByteArray::number(tableOffset) + "\n%%EOF\n";
  return out;
}

inline const QByteArray catalog = "<< /Type /Catalog /Pages 2 0 R >>";

// A page tree whose root lists itself as its kid.
inline QList<QByteArray> treeListingItself() {
  return {catalog, "<< /Type /Pages /Kids [2 0 R] /Count 1 >>"};
}

// A page tree whose root's kid lists the root again.
inline QList<QByteArray> treeLoopingThroughItsKid() {
  return {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Pages /Kids [2 0 R] /Count 1 /Parent 2 0 R >>"};
}

inline QList<QByteArray> onePageTree() {
  return {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"};
}

}  // namespace pdf_fixtures
