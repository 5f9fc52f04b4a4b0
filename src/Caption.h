// The short note that ends the window's caption and names the version of the build.
#pragma once

#include <QString>
#include <QStringView>

// "（自制小工具 1.0 版）" for version 1.0.0: the version as major.minor, with the patch number only
// when it is not 0, between the note's words and the full-width parentheses.
QString captionNote(QStringView version);
