// Whether a text still holds Chinese: a Han character, or CJK or full-width punctuation such as
// "：" and "，", which an English text never needs.
#pragma once

#include <QString>

namespace gui {

inline bool hasHan(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) ||
            (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFFEF)) {
            return true;
        }
    }
    return false;
}

} // namespace gui
