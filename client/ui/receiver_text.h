#pragma once

#include <QString>

// The receiver's own text (its device name, its version) as the windows show it: one
// line, and nothing shown that a screen reader would not read. Line and paragraph
// breaks and tabs become blanks; every other control character (NUL included) becomes
// U+FFFD, so that what follows it is shown and read alike.
QString ReceiverText(const QString& text);
