// The catalogue as the server loads it: what each field means when given and when left out,
// and the catalogues it refuses at start.

#include "Catalogue.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace testserver;
using nlohmann::json;

namespace {

json minimal(const std::string& version = "16.0.4085.2")
{
    return {{"version", version}, {"databases", {{{"name", "master"}}}}};
}

} // namespace

TEST(CatalogueFields, DefaultsWhenLeftOut)
{
    json j = minimal();
    j["logins"] = {{{"name", "SA"}}, {{"name", "operator"}}};
    j["databases"].push_back({{"name", "Sales"}});
    const Catalogue c = Catalogue::fromJson(j);
    EXPECT_EQ(c.engineEdition, 3);
    EXPECT_TRUE(c.logins[0].sysadmin) << "sa is sysadmin, whatever its spelling";
    EXPECT_FALSE(c.logins[1].sysadmin);
    const Database& d = c.databases[1];
    EXPECT_EQ(d.holdsLog, "");
    EXPECT_EQ(d.logReuseWait, "NOTHING");
    EXPECT_EQ(d.availabilityGroup, "");
    EXPECT_FALSE(d.mirrored);
    EXPECT_TRUE(d.owners.empty());
    EXPECT_TRUE(d.databaseBackup);
    EXPECT_FALSE(d.dboptionDenied);

    json none = minimal();
    EXPECT_TRUE(Catalogue::fromJson(none).logins.at(0).sysadmin) << "the default login sa";
}

TEST(CatalogueFields, ReadAsGiven)
{
    json j = minimal();
    j["engine_edition"] = 4;
    j["logins"] = {{{"name", "sa"}, {"sysadmin", false}},
                   {{"name", "operator"}, {"sysadmin", true}}};
    j["databases"].push_back({{"name", "Sales"},
                              {"holds_log", "active_transaction"},
                              {"availability_group", "AG1"},
                              {"owners", {"operator", "SA"}},
                              {"database_backup", false}});
    j["databases"].push_back({{"name", "Mirror"},
                              {"mirrored", true},
                              {"holds_log", "DATABASE_MIRRORING"},
                              {"log_reuse_wait", "LOG_BACKUP"}});
    const Catalogue c = Catalogue::fromJson(j);
    EXPECT_EQ(c.engineEdition, 4);
    EXPECT_FALSE(c.logins[0].sysadmin);
    EXPECT_TRUE(c.logins[1].sysadmin);
    const Database& sales = c.databases[1];
    EXPECT_EQ(sales.holdsLog, "ACTIVE_TRANSACTION");
    EXPECT_EQ(sales.logReuseWait, "ACTIVE_TRANSACTION") << "what holds the log is reported";
    EXPECT_EQ(sales.availabilityGroup, "AG1");
    EXPECT_EQ(sales.owners, (std::vector<std::string>{"operator", "SA"}));
    EXPECT_FALSE(sales.databaseBackup);
    const Database& mirror = c.databases[2];
    EXPECT_TRUE(mirror.mirrored);
    EXPECT_EQ(mirror.holdsLog, "DATABASE_MIRRORING");
    EXPECT_EQ(mirror.logReuseWait, "LOG_BACKUP");
}
