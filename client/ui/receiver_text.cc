/*
 * Builds the result one character at a time, picking each output character by its code and Unicode
 * category.
 */
#include "client/ui/receiver_text.h"

QString ReceiverText(const QString& text) {
  QString line;
  line.reserve(text.size());
  for (const QChar c : text) {
    const QChar::Category category = c.category();
    const ushort u = c.unicode();
    if (u == '\t' || u == '\n' || u == '\v' || u == '\f' || u == '\r' || u == 0x85 ||
        category == QChar::Separator_Line || category == QChar::Separator_Paragraph) {
      line += QLatin1Char(' ');
    } else if (category == QChar::Other_Control) {
      line += QChar(QChar::ReplacementCharacter);
    } else {
      line += c;
    }
  }
  return line;
}
