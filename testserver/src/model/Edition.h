#pragma once
// What a server says its edition is, in the two places a client can ask: the last line of
// @@VERSION ("Developer Edition (64-bit) on Windows Server 2022 …"), whose edition part is also
// what SERVERPROPERTY('Edition') answers, and SERVERPROPERTY('EngineEdition'), the number the
// edition belongs to. The catalogue loader uses it to keep the two in step.

#include <string>
#include <string_view>

namespace testserver {

// The edition part of an @@VERSION text: its last line up to " on ", without the leading tab
// ("Standard Edition", "Enterprise Edition: Core-based Licensing (64-bit)"). Empty when the
// text has no such line.
std::string editionOf(std::string_view versionText);

// The SERVERPROPERTY('EngineEdition') that an edition belongs to: 1 Personal or Desktop Engine,
// 2 Standard (also Web, Workgroup, Business Intelligence), 3 Enterprise (also Developer and
// Evaluation), 4 Express. 0 for an edition this table does not know.
int engineEditionOf(std::string_view edition);

// What SERVERPROPERTY('Edition') answers on a server of `engineEdition` whose @@VERSION names no
// edition that engineEditionOf knows.
std::string editionNameOf(int engineEdition);

// Azure SQL Database (5) and Managed Instance (8): their @@VERSION names the service, not an
// edition ("Microsoft SQL Azure (RTM) - 12.0.2000.8", a build date and a copyright line), and
// their version is always 12.0.
bool isAzureEngineEdition(int engineEdition);
bool isAzureVersionText(std::string_view versionText);
std::string azureVersionText(std::string_view productVersion);
inline constexpr std::string_view kAzureProductVersion = "12.0.2000.8";

} // namespace testserver
