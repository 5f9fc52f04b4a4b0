#include "text/Visible.h"

#include <QCoreApplication>

namespace text {

namespace {

constexpr char16_t kVisibleBlank = u'\u2420';

bool isControl(char32_t c)
{
    return c < 0x20 || c == 0x7f;
}

// Control characters have pictures of their own (U+2400 to U+2421); C1 controls do not.
char16_t controlPicture(char32_t c)
{
    return c == 0x7f ? u'\u2421' : char16_t(0x2400 + c);
}

// Characters that show nothing, or that reorder or join the text around them, in any name.
bool isInvisible(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:       // C0 and C1 controls
    case QChar::Other_Format:        // bidirectional marks and overrides, zero-width marks, BOM
    case QChar::Other_Surrogate:     // half of a pair without its other half
    case QChar::Separator_Line:      // U+2028
    case QChar::Separator_Paragraph: // U+2029
        return true;
    default:
        return false;
    }
}

// A "<" that begins text of the mark's own shape.
bool beginsMark(const QString& text, qsizetype at)
{
    if (!QStringView(text).mid(at).startsWith(u"<U+"))
        return false;
    auto isHexDigit = [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
    };
    const qsizetype digitsFrom = at + 3;
    qsizetype i = digitsFrom;
    while (i < text.size() && isHexDigit(text[i]))
        ++i;
    return i > digitsFrom && i < text.size() && text[i] == u'>';
}

// Walks the text a code point at a time (a lone surrogate is a code point of its own), and
// hands each to `show`, which appends what stands for it. The result shares the input's data
// when nothing was replaced.
template <typename Show> QString rewrite(const QString& text, Show show)
{
    QString out;
    bool changed = false;
    for (qsizetype i = 0; i < text.size();) {
        qsizetype units = 1;
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            units = 2;
        }
        const QString replacement = show(c, i, units);
        if (replacement.isNull()) {
            if (changed)
                out += QStringView(text).mid(i, units);
        } else {
            if (!changed) {
                out = text.left(i);
                changed = true;
            }
            out += replacement;
        }
        i += units;
    }
    return changed ? out : text;
}

QString visibleCharacter(char32_t c)
{
    if (isControl(c))
        return QString(QChar(controlPicture(c)));
    if (isInvisible(c))
        return codePointMark(c);
    return {};
}

} // namespace

QString codePointMark(char32_t codePoint)
{
    //: The mark that stands for an invisible character in a name, with its code point in
    //: hexadecimal; displayName() tells it from a name's own text by this shape, "<U+" hex ">".
    return QCoreApplication::translate("Visible", "<U+%1>")
        .arg(QStringLiteral("%1").arg(uint(codePoint), 4, 16, QChar(u'0')).toUpper());
}

QString visible(const QString& message)
{
    return rewrite(message, [](char32_t c, qsizetype, qsizetype) { return visibleCharacter(c); });
}

QString displayName(const QString& name)
{
    // The blanks at either end: those before the first other character and after the last.
    qsizetype lead = 0;
    while (lead < name.size() && name[lead] == u' ')
        ++lead;
    qsizetype trail = name.size();
    while (trail > lead && name[trail - 1] == u' ')
        --trail;

    return rewrite(name, [&](char32_t c, qsizetype at, qsizetype units) -> QString {
        if (c == u' ')
            return at < lead || at >= trail ? QString(QChar(kVisibleBlank)) : QString();
        if (const QString shown = visibleCharacter(c); !shown.isNull())
            return shown;
        // A control picture or visible blank in the name itself would read as the character it
        // pictures, and a "<U+...>" as the character it names.
        if ((c >= 0x2400 && c <= 0x2426) || (c == u'<' && beginsMark(name, at)))
            return codePointMark(c);
        // Blanks other than the ordinary one look like it (or like nothing): inside a name only
        // the ideographic blank, as wide as a Chinese character, is told apart by its width.
        if (QChar::category(c) == QChar::Separator_Space) {
            const bool outermost = at == lead || at + units == trail;
            if (c != u'\u3000' || outermost)
                return codePointMark(c);
        }
        return {};
    });
}

} // namespace text
