// What a batch did, read to its end: every row set with its rows, every message the server
// printed, and its failure. One type for the database layer that reads it and the workflow that
// decides on it; plain values, no ODBC, so that the workflow's tests build results by hand.
#pragma once

#include <vector>

#include <QString>
#include <QStringList>

namespace db {

// One row set of a batch.
struct RowSet {
    QStringList columns;
    std::vector<QStringList> rows; // NULL reads as empty
    int messagesBefore = 0;        // how many of the batch's messages came before it
};

// A message the server printed (severity 10 and below).
struct ServerMessage {
    int number = 0;
    QString text; // as the server wrote it, one visible line
};

// Everything a batch returned up to its end, and its first failure. A statement that fails does
// not stop the reading: what came before and after it is here too.
struct BatchResult {
    std::vector<RowSet> rowSets;
    std::vector<ServerMessage> messages;
    bool failed = false;
    QString error; // the failure as the operator reads it, one line per error, without the
                   // full stop that the error box adds
    std::vector<int> errorNumbers; // the failure's message numbers, in the server's order
    bool cancelled = false;        // the operator cancelled it (it failed, and this is why)
};

} // namespace db
