// Prints how long the window takes from the drop-down of its database list to the filled list,
// beside the time FreeTDS's tsql takes to list the same names from the same server, for a
// server of 1000 and one of 32767 databases, and the program's peak memory over the rounds of
// each (from the memory in use when they start: windows opened, lists loaded, windows closed).
//
// Each round opens a fresh window, so the figure includes the connect, as the operator's first
// drop-down does. The window's round and tsql's round alternate, so that a change of load on
// the machine touches both sides alike; the figures are medians over the rounds.

#include "Measure.h"
#include "Unit1.h"
#include "db/Query.h"
#include "testserver/TestServer.h"
#include "widgets/Application.h"
#include "widgets/DropDownList.h"
#include "widgets/Edit.h"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using bench::median;
using bench::millisecondsSince;
using bench::resetPeak;
using bench::statusKilobytes;

constexpr int kRounds = 11;

std::string catalogueOf(int databases)
{
    nlohmann::json catalogue = nlohmann::json::parse(TestServer::catalogue("demo"));
    auto& list = catalogue["databases"];
    for (int i = int(list.size()); i < databases; ++i) {
        list.push_back({{"name", "db_" + std::to_string(i) + "_数据"},
                        {"files", {{{"name", "log"}, {"size_kb", 1024}, {"usage", "log only"}}}}});
    }
    return catalogue.dump();
}

struct Figures {
    int listed = 0;
    double window = 0; // median, ms
    double layer = 0;
    double tsql = 0;
    long peakKilobytes = 0;
};

bool measure(int databases, Figures& figures)
{
    TestServer server(catalogueOf(databases));
    resetPeak();
    const QString address = QStringLiteral("127.0.0.1,%1").arg(server.port());
    const std::string tsql =
        "printf 'select name from sysdatabases\\ngo\\nexit\\n' | tsql -H 127.0.0.1 -p " +
        std::to_string(server.port()) + " -U sa -P '' >/dev/null 2>&1";

    std::vector<double> window;
    std::vector<double> reference;
    for (int round = 0; round < kRounds; ++round) {
        {
            TForm1 form;
            form.show();
            form.Edit1->setText(address);
            const auto start = Clock::now();
            form.ComboBox1->showPopup(); // raises the drop-down, which connects and fills the list
            window.push_back(millisecondsSince(start));
            figures.listed = form.ComboBox1->itemCount();
            form.ComboBox1->hidePopup();
        }
        const auto start = Clock::now();
        if (std::system(tsql.c_str()) != 0) {
            std::fprintf(stderr, "tsql failed\n");
            return false;
        }
        reference.push_back(millisecondsSince(start));
    }

    // The database layer alone, on one open connection: the query and every row read, each name
    // folded as it comes and none kept.
    std::vector<double> layer;
    {
        db::Connection data;
        db::Query query(data);
        data.setConnectionString(QStringLiteral("Provider=SQLOLEDB.1;Password=;User ID=sa;"
                                                "Initial Catalog=Master;Data Source=") +
                                 address);
        data.setConnected(true);
        for (int round = 0; round < kRounds; ++round) {
            int names = 0;
            const auto start = Clock::now();
            const db::BatchResult result =
                query.run(QStringLiteral("select name from sysdatabases "),
                          [&names](const db::RowSet&, const QStringList& row) {
                              names += row.front().isEmpty() ? 0 : 1;
                          });
            layer.push_back(millisecondsSince(start));
            if (result.failed || names != databases) {
                std::fprintf(stderr, "the database layer read %d of %d names: %s\n", names,
                             databases, qPrintable(result.error));
                return false;
            }
        }
    }

    figures.window = median(window);
    figures.layer = median(layer);
    figures.tsql = median(reference);
    figures.peakKilobytes = statusKilobytes("VmHWM:");
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    Application app(argc, argv);

    std::printf("medians over %d rounds; window: drop-down to filled list, connect included; "
                "layer: the query and its rows, connected already; tsql: process start "
                "included\n",
                kRounds);
    std::printf("memory in use before the first drop-down: %ld KB\n", statusKilobytes("VmRSS:"));
    std::printf("%9s %7s %10s %9s %8s %13s %8s\n", "databases", "listed", "window ms", "layer ms",
                "tsql ms", "window/tsql", "peak KB");
    bool complete = true;
    for (const int databases : {1000, 32767}) {
        Figures figures;
        if (!measure(databases, figures)) {
            return 1;
        }
        std::printf("%9d %7d %10.1f %9.1f %8.1f %13.2f %8ld\n", databases, figures.listed,
                    figures.window, figures.layer, figures.tsql, figures.window / figures.tsql,
                    figures.peakKilobytes);
        std::fflush(stdout);
        complete = complete && figures.listed == databases;
    }
    return complete ? 0 : 1;
}
