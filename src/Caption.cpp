#include "Caption.h"

#include <QCoreApplication>
#include <QList>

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
    return QCoreApplication::translate("Caption", "（logshrink %1 版）").arg(shown);
}
