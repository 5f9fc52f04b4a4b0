// Prints how long the window takes from the pick of a database to its filled fields (its log
// files, the chosen one's path and size, and its usage read from the server's VLFs), for a
// database whose log holds 10 VLFs and one whose log holds 100,000, beside the time FreeTDS's
// tsql takes to read the same VLF rows from the same server, and the program's peak memory over
// the picks of each (from the memory in use when they start).
//
// The window is connected once; each round picks the database anew, as an operator does. The
// window's round and tsql's round alternate, so that a change of load on the machine touches
// both sides alike; the figures are medians over the rounds.

#include "Measure.h"
#include "Unit1.h"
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
constexpr int kVlfKb = 64;

// A SQL Server 2022 with two more databases: "ten" and "many", whose logs hold that many VLFs of
// 64 KB, their last two active (a log that went round its file).
std::string catalogue()
{
    nlohmann::json catalogue = nlohmann::json::parse(TestServer::catalogue("2022"));
    for (const auto& [name, vlfs] : {std::pair{"ten", 10}, std::pair{"many", 100000}}) {
        nlohmann::json log = {
            {"name", std::string(name) + "_log"},
            {"filename", std::string("D:\\Logs\\") + name + "_log.ldf"},
            {"size_kb", std::int64_t(vlfs) * kVlfKb},
            {"usage", "log only"},
            {"vlf", {{"size_kb", kVlfKb}, {"active_from", vlfs - 2}, {"active_count", 2}}}};
        nlohmann::json data = {{"name", name},
                               {"filename", std::string("D:\\Data\\") + name + ".mdf"},
                               {"size_kb", 8192},
                               {"usage", "data only"}};
        catalogue["databases"].push_back(
            {{"name", name}, {"recovery", "SIMPLE"}, {"files", {data, log}}});
    }
    return catalogue.dump();
}

struct Figures {
    QString usage;     // the field as the window showed it
    double window = 0; // median, ms
    double tsql = 0;
    long peakKilobytes = 0;
};

bool measure(TestServer& server, TForm1& form, const QString& database, Figures& figures)
{
    int index = form.ComboBox1->itemCount() - 1;
    while (index >= 0 && form.ComboBox1->item(index) != database) {
        --index;
    }
    if (index < 0) {
        std::fprintf(stderr, "%s is not listed\n", qPrintable(database));
        return false;
    }
    const std::string tsql =
        "printf 'USE [" + database.toStdString() +
        "]\\ngo\\nSELECT file_id, vlf_begin_offset, vlf_size_mb, vlf_active FROM "
        "sys.dm_db_log_info(DB_ID())\\ngo\\nexit\\n' | tsql -H 127.0.0.1 -p " +
        std::to_string(server.port()) + " -U sa -P '' >/dev/null 2>&1";

    std::vector<double> window;
    std::vector<double> reference;
    resetPeak();
    for (int round = 0; round < kRounds; ++round) {
        form.ComboBox1->setSelectedIndex(index);
        const auto start = Clock::now();
        form.ComboBox1Click(form.ComboBox1); // the pick: log files, path, size and usage
        window.push_back(millisecondsSince(start));
        figures.usage = form.Edit7->text();

        const auto started = Clock::now();
        if (std::system(tsql.c_str()) != 0) {
            std::fprintf(stderr, "tsql failed\n");
            return false;
        }
        reference.push_back(millisecondsSince(started));
    }
    figures.peakKilobytes = statusKilobytes("VmHWM:");
    figures.window = median(window);
    figures.tsql = median(reference);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    Application app(argc, argv);
    TestServer server(catalogue());

    TForm1 form;
    form.show();
    form.Edit1->setText(QStringLiteral("127.0.0.1,%1").arg(server.port()));
    form.ComboBox1->showPopup(); // connects and lists the databases
    form.ComboBox1->hidePopup();

    std::printf("medians over %d rounds; window: the pick to the filled fields, connected "
                "already; tsql: the same VLF rows, process start included\n",
                kRounds);
    std::printf("%9s %-22s %10s %8s %13s %8s\n", "database", "usage", "window ms", "tsql ms",
                "window/tsql", "peak KB");
    long tenPeak = 0;
    double tenWindow = 0;
    for (const char* database : {"ten", "many"}) {
        Figures figures;
        if (!measure(server, form, QString::fromLatin1(database), figures)) {
            return 1;
        }
        std::printf("%9s %-22s %10.1f %8.1f %13.2f %8ld\n", database,
                    figures.usage.toUtf8().constData(), figures.window, figures.tsql,
                    figures.window / figures.tsql, figures.peakKilobytes);
        std::fflush(stdout);
        if (QLatin1String(database) == QLatin1String("ten")) {
            tenPeak = figures.peakKilobytes;
            tenWindow = figures.window;
        } else {
            std::printf("100,000 VLFs against 10: %.1f times the time, %+ld KB of peak memory\n",
                        figures.window / tenWindow, figures.peakKilobytes - tenPeak);
        }
    }
    return 0;
}
