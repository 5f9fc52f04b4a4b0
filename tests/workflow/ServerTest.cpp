// The kinds of server, from the version reported at login and, on version 12, the engine edition.
#include "workflow/Server.h"

#include "rows/RowName.h"

#include <gtest/gtest.h>

using namespace workflow;

namespace {

using rows::PrintTo;

// One server: the version string from login, the edition if it was read, the kind that serverKind
// must give, and what readsEngineEdition must say for that version.
struct KindCase {
    const char* name;
    QString version;
    std::optional<int> edition; // SERVERPROPERTY('EngineEdition'), where it was read
    ServerKind kind;
    bool readsEdition; // the version is one whose kind only the edition tells
};

class Kinds : public testing::TestWithParam<KindCase> {};

// The major number sets the kind. 8, 9, an empty version or a non-number give Before2008. 10,
// including 10.50, gives Sql2008. 11 and later give Sql2012On. "9.00" reads like "09.00".
TEST_P(Kinds, ComeFromTheVersionAndOnVersion12FromTheEngineEdition)
{
    // Only on version 12 does the edition change the kind: 5 gives AzureSqlDatabase, 8 gives
    // ManagedInstance, and 3 or no edition gives Sql2012On. Edition 5 on version 16 is ignored.
    EXPECT_EQ(serverKind(GetParam().version, GetParam().edition), GetParam().kind);
    // Among these rows, readsEngineEdition is true only for the 12.00 versions.
    EXPECT_EQ(readsEngineEdition(GetParam().version), GetParam().readsEdition);
}

INSTANTIATE_TEST_SUITE_P(
    Server, Kinds,
    testing::Values(
        KindCase{"sql2000", QStringLiteral("08.00.2039"), std::nullopt, ServerKind::Before2008,
                 false},
        KindCase{"sql2005", QStringLiteral("09.00.5000"), std::nullopt, ServerKind::Before2008,
                 false},
        KindCase{"sql2008", QStringLiteral("10.00.6547"), std::nullopt, ServerKind::Sql2008, false},
        KindCase{"sql2008r2", QStringLiteral("10.50.6000"), std::nullopt, ServerKind::Sql2008,
                 false},
        KindCase{"sql2012", QStringLiteral("11.00.3156"), std::nullopt, ServerKind::Sql2012On,
                 false},
        KindCase{"sql2016", QStringLiteral("13.00.5026"), std::nullopt, ServerKind::Sql2012On,
                 false},
        KindCase{"sql2022", QStringLiteral("16.00.4085"), std::nullopt, ServerKind::Sql2012On,
                 false},
        KindCase{"no_leading_zero", QStringLiteral("9.00.1399"), std::nullopt,
                 ServerKind::Before2008, false},
        KindCase{"empty", QString(), std::nullopt, ServerKind::Before2008, false},
        KindCase{"not_a_number", QStringLiteral("Azure"), std::nullopt, ServerKind::Before2008,
                 false},
        // Version 12 is SQL Server 2014 unless the edition names a service.
        KindCase{"version12_edition_unread", QStringLiteral("12.00.2000"), std::nullopt,
                 ServerKind::Sql2012On, true},
        KindCase{"sql2014_standard", QStringLiteral("12.00.2000"), 3, ServerKind::Sql2012On, true},
        KindCase{"azure_sql_database", QStringLiteral("12.00.2000"), 5,
                 ServerKind::AzureSqlDatabase, true},
        KindCase{"managed_instance", QStringLiteral("12.00.2000"), 8, ServerKind::ManagedInstance,
                 true},
        KindCase{"edition_ignored_off_version12", QStringLiteral("16.00.4085"), 5,
                 ServerKind::Sql2012On, false}),
    rows::name);

} // namespace
