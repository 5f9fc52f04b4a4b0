/*
 * Maps a product-version string to one of the ten generation rows and serves each row's fixed
 * facts. fromVersion parses up to four dotted numbers and matches major and minor against
 * kGenerations. row() then reaches the row by the Release value, so the table must stay in Release
 * order. versionText puts a given product version into the row's @@VERSION text in place of the
 * row's own. knowsLogReuseWait checks a log_reuse_wait_desc value against the release that first
 * reported it.
 */
#include "model/Generation.h"

#include <array>
#include <stdexcept>

namespace testserver {

namespace {

// @@VERSION as real servers of each generation answered it (tabs and line breaks included). Each
// is a Windows server, as the file paths of every catalogue have it. A build's first three lines
// are the same on Windows and Linux (2019's CU16-GDR reads "May 29 2022 15:55:47" on both), so
// the 2019 and 2022 rows join their build's lines to the last line of a Windows server of that
// release.
constexpr std::array<GenerationRow, 10> kGenerations = {{
    {Release::Sql2000, 8, 0, "2000", "8.00.2039",
     "Microsoft SQL Server  2000 - 8.00.2039 (Intel X86) \n\tMay  3 2005 23:18:38 \n\tCopyright "
     "(c) 1988-2003 Microsoft Corporation\n\tStandard Edition on Windows NT 5.2 (Build 3790: "
     "Service Pack 2)\n",
     0x71000001},
    {Release::Sql2005, 9, 0, "2005", "9.00.5000.00",
     "Microsoft SQL Server 2005 - 9.00.5000.00 (Intel X86) \n\tDec 10 2010 10:56:29 \n\tCopyright "
     "(c) 1988-2005 Microsoft Corporation\n\tStandard Edition on Windows NT 5.2 (Build 3790: "
     "Service Pack 2)\n",
     0x72090002},
    {Release::Sql2008, 10, 0, "2008", "10.0.6547.0",
     "Microsoft SQL Server 2008 (SP4-OD) (KB3144113) - 10.0.6547.0 (X64) \n\tFeb 22 2016 "
     "19:04:50 \n\tCopyright (c) 1988-2008 Microsoft Corporation\n\tEnterprise Edition (64-bit) "
     "on Windows NT 6.1 <X64> (Build 7601: Service Pack 1)",
     0x730A0003},
    {Release::Sql2008R2, 10, 50, "2008 R2", "10.50.6000.34",
     "Microsoft SQL Server 2008 R2 (SP3) - 10.50.6000.34 (X64) \n\tAug 19 2014 12:21:34 "
     "\n\tCopyright (c) Microsoft Corporation\n\tStandard Edition (64-bit) on Windows NT 6.1 <X64> "
     "(Build 7601: Service Pack 1)",
     0x730B0003},
    {Release::Sql2012, 11, 0, "2012", "11.0.3156.0",
     "Microsoft SQL Server 2012 (SP1) - 11.0.3156.0 (X64) \n\tMay  4 2015 18:48:09 \n\tCopyright "
     "(c) Microsoft Corporation\n\tEnterprise Edition (64-bit) on Windows NT 6.2 <X64> (Build "
     "9200: ) (Hypervisor)",
     0x74000004},
    {Release::Sql2014, 12, 0, "2014", "12.0.5223.6",
     "Microsoft SQL Server 2014 (SP2-GDR) (KB4505217) - 12.0.5223.6 (X64)\n\tMay 26 2019 "
     "20:36:50\n\tCopyright (c) Microsoft Corporation\n\tDeveloper Edition (64-bit) on Windows NT "
     "6.3 <X64> (Build 19045: ) (Hypervisor)",
     0x74000004},
    {Release::Sql2016, 13, 0, "2016", "13.0.5026.0",
     "Microsoft SQL Server 2016 (SP2) (KB4052908) - 13.0.5026.0 (X64) \n\tMar 18 2018 09:11:49 "
     "\n\tCopyright (c) Microsoft Corporation\n\tStandard Edition (64-bit) on Windows Server 2016 "
     "Standard 10.0 <X64> (Build 14393: ) (Hypervisor)",
     0x74000004},
    {Release::Sql2017, 14, 0, "2017", "14.0.3025.34",
     "Microsoft SQL Server 2017 (RTM-CU6) (KB4101464) - 14.0.3025.34 (X64) \n\tApr  9 2018 "
     "18:00:41 \n\tCopyright (C) 2017 Microsoft Corporation\n\tEnterprise Edition: Core-based "
     "Licensing (64-bit) on Windows 10 Enterprise 10.0 <X64> (Build 16299: )\n",
     0x74000004},
    {Release::Sql2019, 15, 0, "2019", "15.0.4236.7",
     "Microsoft SQL Server 2019 (RTM-CU16-GDR) (KB5014353) - 15.0.4236.7 (X64) \n\tMay 29 2022 "
     "15:55:47 \n\tCopyright (C) 2019 Microsoft Corporation\n\tDeveloper Edition (64-bit) on "
     "Windows Server 2019 Datacenter 10.0 <X64> (Build 17763: ) (Hypervisor)\n",
     0x74000004},
    {Release::Sql2022, 16, 0, "2022", "16.0.4085.2",
     "Microsoft SQL Server 2022 (RTM-CU9) (KB5030731) - 16.0.4085.2 (X64) \n\tSep 27 2023 "
     "12:05:43 \n\tCopyright (C) 2022 Microsoft Corporation\n\tDeveloper Edition (64-bit) on "
     "Windows Server 2022 Standard 10.0 <X64> (Build 20348: ) (Hypervisor)\n",
     0x74000004},
}};

// log_reuse_wait_desc values and the first generation that reports them.
struct ReuseWait {
    std::string_view reason;
    Release since;
};

// Each reason appears once; it counts from its own release through every later one, and none is
// retired.
constexpr std::array<ReuseWait, 14> kReuseWaits = {{
    {"NOTHING", Release::Sql2000},
    {"CHECKPOINT", Release::Sql2000},
    {"LOG_BACKUP", Release::Sql2000},
    {"ACTIVE_BACKUP_OR_RESTORE", Release::Sql2000},
    {"ACTIVE_TRANSACTION", Release::Sql2000},
    {"REPLICATION", Release::Sql2000},
    {"DATABASE_SNAPSHOT_CREATION", Release::Sql2005},
    {"LOG_SCAN", Release::Sql2000},
    {"OTHER_TRANSIENT", Release::Sql2005},
    {"DATABASE_MIRRORING", Release::Sql2005},
    {"AVAILABILITY_REPLICA", Release::Sql2012},
    {"OLDEST_PAGE", Release::Sql2012},
    {"XTP_CHECKPOINT", Release::Sql2014},
    {"SLOG_SCAN", Release::Sql2019},
}};

} // namespace

Generation Generation::fromVersion(std::string_view version)
{
    // Up to four dotted parts go into parts. count ends as the number of parts read, and pos ends
    // where reading stopped, so any text left unread can be detected afterwards.
    int parts[4] = {0, 0, 0, 0};
    int count = 0;
    std::size_t pos = 0;
    for (; count < 4; ++count) {
        const std::size_t dot = version.find('.', pos);
        const std::string_view part =
            version.substr(pos, dot == std::string_view::npos ? dot : dot - pos);
        // Each part must be one to five digits, so std::stoi cannot overflow an int. Anything else
        // stops the loop, and the check after the loop rejects it.
        if (part.empty() || part.size() > 5 ||
            part.find_first_not_of("0123456789") != std::string_view::npos)
            break;
        parts[count] = std::stoi(std::string(part));
        // The last part has no dot after it. For "15.0.2000.5" the loop reads 15, 0, 2000 and then
        // 5 here, giving count 4 with pos at the end of the text.
        if (dot == std::string_view::npos) {
            ++count;
            pos = version.size();
            break;
        }
        pos = dot + 1;
    }
    // Fewer than two parts, or text left unread, is refused. "15." stops at its empty second part
    // with count 1, and "15.0.1.2.3" leaves "3" unread after four parts.
    if (count < 2 || pos < version.size())
        throw std::invalid_argument("\"version\" must look like 8.00.2039, not \"" +
                                    std::string(version) + "\"");
    for (const GenerationRow& r : kGenerations) {
        // Minor is compared as a number, so "8.00" and "8.0" both find the 2000 row, while "10.5"
        // finds none: 2008 R2 needs "10.50".
        if (r.major != parts[0] || r.minor != parts[1])
            continue;
        // A build above 65535 leaves the loop and falls through to the same not-a-generation error
        // as an unknown major and minor.
        if (parts[2] > 65535)
            break;
        Generation g;
        g.release = r.release;
        g.major = parts[0];
        g.minor = parts[1];
        g.build = parts[2];
        return g;
    }
    throw std::invalid_argument("\"version\" " + std::string(version) +
                                " is not a server generation from 8 to 16 (8.00, 9.00, 10.0, "
                                "10.50, 11.0, 12.0, 13.0, 14.0, 15.0, 16.0)");
}

const GenerationRow& Generation::row() const
{
    // The array is indexed by the enum's value, which is why kGenerations lists its rows in
    // exactly Release's order.
    return kGenerations[static_cast<std::size_t>(release)];
}

std::string Generation::versionText(std::string_view productVersion) const
{
    std::string text(row().versionText);
    const std::string_view own = row().productVersion;
    // Only the first occurrence is replaced, and a text lacking the row's own version comes back
    // unchanged. For the 2000 row, passing "8.00.760" turns "- 8.00.2039 (Intel X86)" into "-
    // 8.00.760 (Intel X86)".
    if (const std::size_t at = text.find(own); at != std::string::npos)
        text.replace(at, own.size(), productVersion);
    return text;
}

bool Generation::knowsLogReuseWait(std::string_view reason) const
{
    // The first row with that reason decides, and a reason absent from the table is unknown on
    // every generation. "XTP_CHECKPOINT" is known on 2014 and later but not on 2012, and
    // "SLOG_SCAN" only from 2019.
    for (const ReuseWait& w : kReuseWaits)
        if (w.reason == reason)
            return since(w.since);
    return false;
}

} // namespace testserver
