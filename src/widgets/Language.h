// The language the window speaks and the translations that make it speak it: the program's own
// texts (written in Chinese, the source language; English from the translation built into the
// program) and Qt's texts on its own widgets (the boxes' buttons, the input dialog's). The
// program's entry picks the desktop's language; the tests pick one explicitly.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

enum class Language { Chinese, English };

// The rule, for the desktop's UI languages in the order of preference (as QLocale's
// uiLanguages() lists them, "zh-TW" or "de_DE.UTF-8" alike): the first Chinese or English entry
// decides; a list of other languages only gets English; a list without any language (the C or
// POSIX locale, or nothing at all) gets Chinese, which the tool has always spoken.
Language languageFor(const QStringList& uiLanguages);

// What LOGSHRINK_LANGUAGE forces ("en", "zh_CN", read by the same rule), when it is set.
std::optional<Language> forcedLanguage();

// The language forced, else the desktop's (LANGUAGE, LC_ALL, LC_MESSAGES, LANG as Qt reads them).
Language desktopLanguage();

// Makes the application speak the language from now on, replacing what an earlier call set.
// Needs the application object. Where a translation is missing (Qt's own Chinese is a package of
// its own) the texts it would translate stay as they are written.
void useLanguage(Language language);
