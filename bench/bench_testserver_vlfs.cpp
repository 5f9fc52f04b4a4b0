// Prints how long the VLFs of a log with 100,000 of them take to read through the FreeTDS ODBC
// driver, every row fetched: sys.dm_db_log_info as the tool asks it from 2017 on, and DBCC
// LOGINFO as it asks it before (testserver/catalogues/vlfs-100k.json).

#include "testserver/OdbcProbe.h"
#include "testserver/TestServer.h"

#include <chrono>
#include <cstdio>

int main()
{
    TestServer server(TestServer::catalogue("vlfs-100k"));
    probe::Connection c;
    if (c.connect(probe::connectionString(server.port(), "dba", "Secret#1")) !=
        probe::Rc::Success) {
        std::fprintf(stderr, "cannot connect\n");
        return 1;
    }
    const struct {
        const char* name;
        const char* sql;
    } reads[] = {
        {"sys.dm_db_log_info",
         "USE [Bloated]  SELECT file_id, vlf_begin_offset, vlf_size_mb, vlf_active FROM "
         "sys.dm_db_log_info(DB_ID()) SELECT log_reuse_wait_desc FROM sys.databases WHERE name = "
         "N'Bloated'"},
        {"DBCC LOGINFO", "USE [Bloated]  DBCC LOGINFO SELECT log_reuse_wait_desc FROM "
                         "sys.databases WHERE name = N'Bloated'"},
    };
    for (const auto& read : reads) {
        for (int round = 1; round <= 3; ++round) {
            const auto start = std::chrono::steady_clock::now();
            std::size_t rows = 0;
            for (const probe::Step& s : c.run(read.sql))
                rows += s.rows.size();
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            std::printf("%s, round %d: %zu rows in %.1f ms\n", read.name, round, rows, ms);
        }
    }
    return 0;
}
