// The connection strings of the three login fields, and of the same login to one database.
#include "workflow/Login.h"

#include <gtest/gtest.h>

using namespace workflow;

namespace {

TEST(ConnectionStringText, OrdinaryValuesGoInAsTyped)
{
    EXPECT_EQ(connectionString(QStringLiteral("(local)"), QStringLiteral("sa"), QString()),
              QStringLiteral("Provider=SQLOLEDB.1;Password=;User ID=sa;Initial Catalog=Master;"
                             "Data Source=(local)"));
    EXPECT_EQ(connectionString(QString(), QStringLiteral("sa"), QStringLiteral("pw")),
              QStringLiteral("Provider=SQLOLEDB.1;Password=pw;User ID=sa;Initial Catalog=Master;"
                             "Data Source="));
}

// Each field, and the database a connection of its own goes to, is quoted where a ";", a quote
// or an outer blank would cut or change it.
TEST(ConnectionStringText, EveryValueIsQuotedWhereTheSyntaxWouldChangeIt)
{
    EXPECT_EQ(connectionString(QStringLiteral("h;Database=x"), QStringLiteral(" sa"),
                               QStringLiteral("p\"w")),
              QStringLiteral("Provider=SQLOLEDB.1;Password=\"p\"\"w\";User ID=\" sa\";Initial "
                             "Catalog=Master;Data Source=\"h;Database=x\""));
    EXPECT_EQ(connectionStringTo(QStringLiteral("Provider=SQLOLEDB.1;Password=;User ID=sa;Initial "
                                                "Catalog=Master;Data Source=h"),
                                 QStringLiteral(" my;db")),
              QStringLiteral("Provider=SQLOLEDB.1;Password=;User ID=sa;Initial Catalog=Master;"
                             "Data Source=h;Initial Catalog=\" my;db\""));
}

} // namespace
