/*
 * Reads the edition out of an @@VERSION text and maps it to a SERVERPROPERTY('EngineEdition')
 * number through a table of known edition names. It also maps a number back to a default edition
 * name when the text names no edition the table knows. It recognises and builds the Azure form of
 * @@VERSION, which names the service rather than an edition.
 */
#include "model/Edition.h"

#include <array>

namespace testserver {

namespace {

struct EditionRow {
    std::string_view name; // as @@VERSION and SERVERPROPERTY('Edition') begin it
    int engineEdition;
};

// The editions of SQL Server 2000 to 2022 as their servers name them; a name is followed in the
// text by nothing, " (64-bit)", ": Core-based Licensing …" or " with Advanced Services …".
constexpr std::array<EditionRow, 12> kEditions = {{
    {"Desktop Engine", 1},
    {"Personal Edition", 1},
    {"Standard Edition", 2},
    {"Web Edition", 2},
    {"Workgroup Edition", 2},
    {"Business Intelligence Edition", 2},
    {"Enterprise Edition", 3},
    {"Enterprise Evaluation Edition", 3},
    {"Developer Edition", 3},
    {"Data Center Edition", 3},
    {"Express Edition", 4},
    {"Windows Embedded SQL", 4},
}};

} // namespace

std::string editionOf(std::string_view text)
{
    // Trailing blanks and line breaks go first, so a text that ends in "\n", as several generation
    // rows do, still yields its last non-empty line.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '\t'))
        text.remove_suffix(1);
    const std::size_t lineStart = text.rfind('\n');
    // A text with no line break left after trimming has no edition line, so the result is empty.
    if (lineStart == std::string_view::npos)
        return {};
    std::string_view line = text.substr(lineStart + 1);
    while (!line.empty() && (line.front() == '\t' || line.front() == ' '))
        line.remove_prefix(1);
    // When the line has no " on ", find gives npos and the whole line is kept. For "\tStandard
    // Edition on Windows NT 5.2 …" the result is "Standard Edition".
    return std::string(line.substr(0, line.find(" on ")));
}

int engineEditionOf(std::string_view edition)
{
    for (const EditionRow& e : kEditions) {
        if (!edition.starts_with(e.name))
            continue;
        const std::string_view rest = edition.substr(e.name.size());
        // The name must end at a boundary: "Enterprise Edition: Core-based Licensing (64-bit)"
        // gives 3 and "Express Edition with Advanced Services" gives 4. A longer word that merely
        // begins with a table name does not match. The first matching row wins.
        if (rest.empty() || rest.front() == ' ' || rest.front() == ':')
            return e.engineEdition;
    }
    return 0;
}

std::string editionNameOf(int engineEdition)
{
    switch (engineEdition) {
    case 1:
        return "Personal Edition";
    case 2:
        return "Standard Edition (64-bit)";
    case 3:
        return "Enterprise Edition (64-bit)";
    case 4:
        return "Express Edition (64-bit)";
    default:
        // Azure SQL Database and Managed Instance answer so.
        return "SQL Azure";
    }
}

bool isAzureEngineEdition(int engineEdition)
{
    return engineEdition == 5 || engineEdition == 8;
}

bool isAzureVersionText(std::string_view versionText)
{
    return versionText.starts_with("Microsoft SQL Azure ");
}

std::string azureVersionText(std::string_view productVersion)
{
    // The result begins with the prefix that isAzureVersionText tests, trailing blank included, so
    // the text this builds is always recognised as Azure.
    return "Microsoft SQL Azure (RTM) - " + std::string(productVersion) +
           " \n\tSep 19 2024 14:30:41 \n\tCopyright (C) 2022 Microsoft Corporation\n";
}

} // namespace testserver
