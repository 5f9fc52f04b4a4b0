// The short note that ends the window's caption and names the version of the build.
#pragma once

#include <QString>
#include <QStringView>

// "（logshrink 1.0 版）" for version 1.0.0 (" (logshrink 1.0)" in English): the tool's name and
// its version as major.minor, with the patch number only when it is not 0.
QString captionNote(QStringView version);
