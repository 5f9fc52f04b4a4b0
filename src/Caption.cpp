#include "Caption.h"

#include <QList>

using namespace Qt::Literals::StringLiterals;

QString captionNote(QStringView version)
{
    QList<QStringView> parts = version.split(u'.');
    while (parts.size() > 2 && parts.back() == u"0") {
        parts.removeLast();
    }
    QString shown;
    for (QStringView part : parts) {
        if (!shown.isEmpty()) {
            shown += u'.';
        }
        shown += part;
    }
    return u"（自制小工具 "_s + shown + u" 版）"_s;
}
