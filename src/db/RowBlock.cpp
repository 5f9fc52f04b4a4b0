#include "db/RowBlock.h"

#include "db/Handles.h"

#include <algorithm>

namespace db::odbc {

namespace {

// A block's buffers stay within this many bytes whatever the widths of the row set's columns.
constexpr qsizetype kBlockBytes = 1024 * 1024;

// Columns declared wider than this many characters are long values (and max types, which
// declare nothing): their row sets are read row by row, a piece at a time.
constexpr SQLLEN kWidestColumn = 8000;

// The FreeTDS driver keeps a text value in its client character set, UTF-8, in room it sizes
// at four bytes per declared character, and refuses a value that outgrows that room; one UTF-8
// byte never makes more than one UTF-16 unit. So four units per declared character take every
// text value the driver can hand over, even one from a server that sends more than its column
// declares, which a buffer of the declared width would cut. The cut cannot be mended inside a
// block: the driver keeps only the block's last row, offers SQLGetData in a block only after
// SQLSetPos (SQL_GD_BLOCK, not SQL_GD_BOUND), and refuses SQLSetPos on a forward-only result
// without a server cursor (HY109).
constexpr qsizetype kUnitsPerDeclaredCharacter = 4;

// UTF-16 units that any value of the column takes as text, terminator excluded, as far as the
// column's description bounds it; 0 where it does not. Numbers are formatted by the driver
// within their display size, floats within the widest text of a double; dates, binary and
// sql_variant values are left to the row by row reading, since their text is not bounded as
// plainly.
qsizetype textWidth(SQLHSTMT statement, SQLUSMALLINT column)
{
    SQLLEN type = 0;
    SQLLEN display = 0;
    if (!succeeded(SQLColAttributeW(statement, column, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr,
                                    &type)) ||
        !succeeded(SQLColAttributeW(statement, column, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr,
                                    &display)) ||
        display <= 0 || display > kWidestColumn) {
        return 0;
    }
    switch (type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
        return qsizetype(display) * kUnitsPerDeclaredCharacter;
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    case SQL_GUID:
        return qsizetype(display);
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        // A double as the driver writes it takes at most 24 characters (sign, 17 digits, point,
        // exponent), its declared display size; the room to spare costs little.
        return std::max<qsizetype>(display, 40);
    default:
        return 0;
    }
}

} // namespace

RowBlock::RowBlock(SQLHSTMT statement, SQLULEN rows) : m_statement(statement), m_rows(rows) {}

RowBlock::~RowBlock()
{
    // The buffers go with this object: the driver must not write into them again.
    SQLFreeStmt(m_statement, SQL_UNBIND);
    SQLSetStmtAttrW(m_statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    SQLSetStmtAttrW(m_statement, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttrW(m_statement, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
}

std::unique_ptr<RowBlock> RowBlock::bind(SQLHSTMT statement, SQLSMALLINT columns, int maxRows)
{
    if (columns <= 0 || maxRows < 2) {
        return nullptr;
    }
    std::vector<qsizetype> widths;
    qsizetype rowBytes = qsizetype(sizeof(SQLUSMALLINT));
    for (SQLUSMALLINT column = 1; column <= columns; ++column) {
        const qsizetype width = textWidth(statement, column);
        if (width == 0) {
            return nullptr;
        }
        widths.push_back(width + 1);
        rowBytes += (width + 1) * qsizetype(sizeof(SQLWCHAR)) + qsizetype(sizeof(SQLLEN));
    }
    const qsizetype rows = std::min<qsizetype>(maxRows, kBlockBytes / rowBytes);
    if (rows < 2) {
        return nullptr; // a block of one row would be the row by row reading, bound
    }

    std::unique_ptr<RowBlock> block(new RowBlock(statement, SQLULEN(rows)));
    // Left uninitialised: the driver writes each value and its length before they are read.
    block->m_status = std::make_unique_for_overwrite<SQLUSMALLINT[]>(size_t(rows));
    for (const qsizetype width : widths) {
        Column column;
        column.width = width;
        column.text = std::make_unique_for_overwrite<SQLWCHAR[]>(size_t(width * rows));
        column.lengths = std::make_unique_for_overwrite<SQLLEN[]>(size_t(rows));
        block->m_columns.push_back(std::move(column));
    }

    // SQL_SUCCESS only: SQL_SUCCESS_WITH_INFO would mean the driver took another value.
    bool bound =
        SQLSetStmtAttrW(statement, SQL_ATTR_ROW_ARRAY_SIZE,
                        reinterpret_cast<SQLPOINTER>(SQLULEN(rows)), 0) == SQL_SUCCESS &&
        SQLSetStmtAttrW(statement, SQL_ATTR_ROW_STATUS_PTR, block->m_status.get(), 0) ==
            SQL_SUCCESS &&
        SQLSetStmtAttrW(statement, SQL_ATTR_ROWS_FETCHED_PTR, &block->m_fetched, 0) == SQL_SUCCESS;
    for (size_t i = 0; bound && i < block->m_columns.size(); ++i) {
        Column& column = block->m_columns[i];
        bound = SQLBindCol(statement, SQLUSMALLINT(i + 1), SQL_C_WCHAR, column.text.get(),
                           SQLLEN(column.width * qsizetype(sizeof(SQLWCHAR))),
                           column.lengths.get()) == SQL_SUCCESS;
    }
    if (!bound) {
        return nullptr; // the destructor unbinds what was bound
    }
    return block;
}

SQLRETURN RowBlock::fetch()
{
    // Not every way out of the driver's fetch sets the count: an early refusal leaves it alone.
    m_fetched = 0;
    m_sound = 0;
    const SQLRETURN rc = SQLFetch(m_statement);
    m_fetched = std::min(m_fetched, m_rows);
    if (rc == SQL_NO_DATA) {
        m_fetched = 0;
    }
    m_sound = countSound();
    return rc;
}

qsizetype RowBlock::countSound() const
{
    const auto cut = [](SQLLEN length, qsizetype width) {
        // SQL_NO_TOTAL or more than the room before the terminator: the buffer holds a part.
        return length != SQL_NULL_DATA &&
               (length < 0 || length > SQLLEN((width - 1) * qsizetype(sizeof(SQLWCHAR))));
    };
    qsizetype row = 0;
    for (; row < qsizetype(m_fetched); ++row) {
        const SQLUSMALLINT status = m_status[size_t(row)];
        if (status != SQL_ROW_SUCCESS && status != SQL_ROW_SUCCESS_WITH_INFO) {
            break;
        }
        const bool whole = std::none_of(m_columns.begin(), m_columns.end(), [&](const Column& c) {
            return cut(c.lengths[size_t(row)], c.width);
        });
        if (!whole) {
            break;
        }
    }
    return row;
}

QString RowBlock::value(qsizetype row, int column) const
{
    const Column& c = m_columns[size_t(column)];
    const SQLLEN length = c.lengths[size_t(row)];
    if (length == SQL_NULL_DATA) {
        return QString();
    }
    return fromWide(c.text.get() + row * c.width, qsizetype(length) / qsizetype(sizeof(SQLWCHAR)));
}

} // namespace db::odbc
