// Rows read a block at a time: one fetch fills bound column buffers for many rows, and each value
// becomes a QString only when it is read. Private to the database layer; Query walks the block
// and falls back to reading row by row where a row set or the driver does not allow blocks.
#pragma once

#include <memory>
#include <vector>

#include <QString>

#include <sql.h>

namespace db::odbc {

class RowBlock {
public:
    // Binds every column of the statement's current row set for fetches of up to maxRows rows.
    // Returns null, leaving the statement as it was, when a column's width is not bounded by
    // its description or the driver refuses a step; the row set is then read row by row.
    static std::unique_ptr<RowBlock> bind(SQLHSTMT statement, SQLSMALLINT columns, int maxRows);

    ~RowBlock(); // unbinds, so that the statement reads its next row set as if never bound
    RowBlock(const RowBlock&) = delete;
    RowBlock& operator=(const RowBlock&) = delete;

    // Fetches the next block, as SQLFetch would fetch one row.
    SQLRETURN fetch();

    qsizetype fetched() const { return qsizetype(m_fetched); } // rows the driver delivered
    // The leading rows of the block that the driver delivered sound and whole; a row after them
    // failed or holds a value longer than its buffer.
    qsizetype sound() const { return m_sound; }
    // A block shorter than the row array is the row set's last: the driver stops short only at
    // the end of the rows or at a failure. Fetching again would read into the next statement's
    // results, which belong to SQLMoreResults.
    bool last() const { return m_fetched < m_rows; }

    // A value of one of the sound rows; a null QString for NULL.
    QString value(qsizetype row, int column) const;

private:
    struct Column {
        qsizetype width = 0; // UTF-16 units per value, terminator included
        std::unique_ptr<SQLWCHAR[]> text;
        std::unique_ptr<SQLLEN[]> lengths;
    };

    RowBlock(SQLHSTMT statement, SQLULEN rows);
    qsizetype countSound() const;

    SQLHSTMT m_statement;
    SQLULEN m_rows;
    SQLULEN m_fetched = 0;
    std::unique_ptr<SQLUSMALLINT[]> m_status;
    std::vector<Column> m_columns;
    qsizetype m_sound = 0;
};

} // namespace db::odbc
