#pragma once
// What a batch produces, independent of the wire: messages, row sets, database changes and the
// DONE family in the order the client sees them. The executor fills it, the token encoder turns
// it into a TDS token stream, the batch log records its outcome, the tests read it directly.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace testserver {

// Values: strings for the character types and for UniqueIdentifier (its text form,
// "6F9619FF-8B86-D011-B42D-00C04FC964FF"), integers for the integer types and Bit (0 or 1),
// doubles for Real and Float; Variant holds a string (as nvarchar) or an integer (as int);
// Numeric is numeric(length, 0), its value an integer or the decimal digits as a string (an LSN
// has 25 digits); VarBinary holds its bytes in a string, `length` the most it declares.
enum class ColumnType {
    NVarChar,
    NChar,
    VarChar,
    BigInt,
    Int,
    SmallInt,
    TinyInt,
    Bit,
    Real,
    Float,
    UniqueIdentifier,
    Variant,
    Numeric,
    VarBinary
};

struct Column {
    std::string name;
    ColumnType type = ColumnType::Int;
    int length = 0; // characters, for the string types
    bool nullable = false;
};

// Column makers for the row sets that statements build.
inline Column nvarchar(std::string name, int length, bool nullable = false)
{
    return {std::move(name), ColumnType::NVarChar, length, nullable};
}

inline Column nchar(std::string name, int length)
{
    return {std::move(name), ColumnType::NChar, length, false};
}

inline Column intColumn(std::string name, ColumnType type = ColumnType::Int)
{
    return {std::move(name), type, 0, false};
}

using Value = std::variant<std::monostate, std::string, std::int64_t, double>;

struct RowSet {
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;
};

struct Message {
    int number = 0;
    int state = 1;
    int severity = 10;
    std::string text;
    std::string procedure;
    int line = 1;
    bool isError() const { return severity > 10; }
};

struct DatabaseChange {
    std::string newName;
    std::string oldName;
};

// A file a BACKUP wrote, as the batch log records it.
struct BackupFileWrite {
    std::string path; // as the server opened it: a bare name joined to the backup directory
    std::string database;
    std::int64_t sizeKb = 0; // of the whole file, every backup it holds
    int backups = 0;         // backups the file holds, this one the last
};

struct ReturnStatus {
    int value = 0;
};

enum class DoneKind { Done, DoneInProc, DoneProc };

// Statement codes that the DONE family carries in CurCmd.
enum CurCmd : std::uint16_t {
    kCmdNone = 0,
    kCmdSelect = 0xC1,
    kCmdExecute = 0xE0,
    kCmdUse = 0xE2,
    kCmdDbcc = 0xBE,
    kCmdBackup = 0xD1,
    kCmdSet = 0xB9,
};

struct Done {
    DoneKind kind = DoneKind::Done;
    bool hasCount = false;
    std::int64_t rowCount = 0;
    bool error = false;
    std::uint16_t curCmd = kCmdNone;
};

using ResultItem = std::variant<Message, RowSet, DatabaseChange, ReturnStatus, Done>;

struct BatchResult {
    std::vector<ResultItem> items;
    // A cancel ended the batch part way: `items` is what ran before it, without a closing DONE.
    bool cancelled = false;
    // The link failed part way (the checkpoint_drops fault): `items` is what ran before it, and
    // the connection closes without sending any of it.
    bool dropped = false;
    std::vector<BackupFileWrite> backupFiles; // every file a BACKUP of the batch wrote

    // The items of one kind, in the order the client sees them.
    template <class Item> std::vector<const Item*> all() const
    {
        std::vector<const Item*> out;
        for (const ResultItem& i : items)
            if (const auto* item = std::get_if<Item>(&i))
                out.push_back(item);
        return out;
    }
    std::vector<const Message*> messages() const { return all<Message>(); }
    std::vector<const RowSet*> rowSets() const { return all<RowSet>(); }

    std::vector<int> errorNumbers() const
    {
        std::vector<int> out;
        for (const ResultItem& i : items)
            if (auto m = std::get_if<Message>(&i); m && m->isError())
                out.push_back(m->number);
        return out;
    }
};

} // namespace testserver
