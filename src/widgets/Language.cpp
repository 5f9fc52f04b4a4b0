#include "widgets/Language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTranslator>

namespace {

// The translators this module installed carry this name, so that a later choice finds them.
constexpr auto kTranslatorName = "logshrink-language";

void installTranslator(const QString& file, const QString& directory)
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    translator->setObjectName(QString::fromLatin1(kTranslatorName));
    if (!translator->load(file, directory)) {
        delete translator;
        return;
    }
    QCoreApplication::installTranslator(translator);
}

} // namespace

Language languageFor(const QStringList& uiLanguages)
{
    bool otherLanguage = false;
    for (const QString& entry : uiLanguages) {
        // The language subtag: "zh" of "zh-Hant-TW", "de" of "de_DE.UTF-8".
        const QString language =
            entry.section(QRegularExpression(QStringLiteral("[-_.@]")), 0, 0).toLower();
        if (language == u"zh") {
            return Language::Chinese;
        }
        if (language == u"en") {
            return Language::English;
        }
        if (!language.isEmpty() && language != u"c" && language != u"posix") {
            otherLanguage = true;
        }
    }
    return otherLanguage ? Language::English : Language::Chinese;
}

std::optional<Language> forcedLanguage()
{
    const QString forced = qEnvironmentVariable("LOGSHRINK_LANGUAGE").trimmed();
    if (forced.isEmpty()) {
        return std::nullopt;
    }
    return languageFor({forced});
}

Language desktopLanguage()
{
    return forcedLanguage().value_or(languageFor(QLocale::system().uiLanguages()));
}

void useLanguage(Language language)
{
    QCoreApplication* app = QCoreApplication::instance();
    // Deleting a translator takes it off the application.
    qDeleteAll(app->findChildren<QTranslator*>(QString::fromLatin1(kTranslatorName),
                                               Qt::FindDirectChildrenOnly));
    switch (language) {
    case Language::Chinese:
        // The program's texts are written in Chinese; Qt's own come from Debian's translations.
        installTranslator(QStringLiteral("qtbase_zh_CN"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath));
        break;
    case Language::English:
        // Qt's own texts are written in English.
        installTranslator(QStringLiteral("logshrink_en"), QStringLiteral(":/i18n"));
        break;
    }
}
