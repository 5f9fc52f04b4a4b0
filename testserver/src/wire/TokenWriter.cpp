/*
 * Serializes server replies as TDS tokens. ByteWriter appends little-endian integers and UTF-16
 * text to a buffer. For tokens that carry a 16-bit length, beginLength16 reserves the two bytes
 * and endLength16 fills them in after the content. TokenWriter writes ENVCHANGE, INFO/ERROR,
 * LOGINACK, RETURNSTATUS, DONE, and COLMETADATA followed by ROW tokens. It uses tds72() to pick
 * the wider field forms. batch() walks a BatchResult in order, dispatches each item, and sets the
 * DONE status bits.
 */
#include "wire/TokenWriter.h"

#include "base/Text.h"
#include "wire/Framing.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace testserver {

namespace {

// The first byte of each token written below.
enum TokenType : std::uint8_t {
    kTokReturnStatus = 0x79,
    kTokColMetadata = 0x81,
    kTokError = 0xAA,
    kTokInfo = 0xAB,
    kTokLoginAck = 0xAD,
    kTokRow = 0xD1,
    kTokEnvChange = 0xE3,
    kTokDone = 0xFD,
    kTokDoneProc = 0xFE,
    kTokDoneInProc = 0xFF,
};

// Type bytes used in column metadata and inside sql_variant values.
enum DataType : std::uint8_t {
    kInt1 = 0x30,
    kBit = 0x32,
    kInt2 = 0x34,
    kInt4 = 0x38,
    kFlt4 = 0x3B,
    kFlt8 = 0x3E,
    kInt8 = 0x7F,
    kIntN = 0x26,
    kGuid = 0x24,
    kBitN = 0x68,
    kFltN = 0x6D,
    kNumericN = 0x6C,
    kSqlVariant = 0x62,
    kBigVarBinary = 0xA5,
    kBigVarChar = 0xA7,
    kNVarChar = 0xE7,
    kNChar = 0xEF,
};

// The text is cut by UTF-16 units, and a trailing high surrogate is dropped so a pair is never
// split. For example, "ab😀" is a, b, D83D, DE00. With maxUnits 3 it becomes a, b, D83D, and the
// pop leaves 2 units.
std::u16string cutUnits(std::string_view utf8, std::size_t maxUnits)
{
    std::u16string u = utf8ToUtf16(utf8);
    if (u.size() > maxUnits) {
        u.resize(maxUnits);
        if (!u.empty() && u.back() >= 0xD800 && u.back() <= 0xDBFF)
            u.pop_back();
    }
    return u;
}

void putUnits(ByteWriter& w, const std::u16string& u)
{
    for (char16_t c : u)
        w.u16(static_cast<std::uint16_t>(c));
}

// Returns -1 for any character that is not a hex digit, which lets guidBytes reject the text.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A uniqueidentifier on the wire: the text's first three groups little-endian, the last two
// as written (the layout of a Windows GUID). Text that is not a GUID gives zeros.
std::string guidBytes(std::string_view text)
{
    std::string b;
    // Digits are read in pairs, high digit first; ++i at the end of the loop consumes the low
    // digit. Dashes are skipped wherever they appear. An odd number of digits reaches lo == -1 and
    // gives zeros.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '-')
            continue;
        const int hi = hexDigit(text[i]);
        const int lo = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
        if (hi < 0 || lo < 0)
            return std::string(16, '\0');
        b += static_cast<char>(hi * 16 + lo);
        ++i;
    }
    if (b.size() != 16)
        return std::string(16, '\0');
    // For example, "00112233-4455-6677-8899-AABBCCDDEEFF" becomes 33 22 11 00, 55 44, 77 66, 88 99
    // AA BB CC DD EE FF.
    std::reverse(b.begin(), b.begin() + 4);
    std::reverse(b.begin() + 4, b.begin() + 6);
    std::reverse(b.begin() + 6, b.begin() + 8);
    return b;
}

// The bytes of a numeric of `precision` digits on the wire, its sign byte included.
std::uint8_t numericWidth(int precision)
{
    // The width includes the sign byte. For example, precision 10 gives 9: one sign byte and 8
    // bytes of magnitude.
    return precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17;
}

// A whole number of up to 38 digits, given as an integer or as its decimal digits (a leading
// '-' allowed), as its sign and its magnitude in 16 bytes little-endian; digits past the 38th
// and other characters end it.
std::pair<bool, std::array<std::uint8_t, 16>> numericValue(const Value& v)
{
    std::string digits;
    if (const auto* n = std::get_if<std::int64_t>(&v))
        digits = std::to_string(*n);
    else if (const auto* s = std::get_if<std::string>(&v))
        digits = *s;
    // For an integer, std::to_string writes "-" before a negative number, so both input forms take
    // the same path.
    const bool negative = !digits.empty() && digits.front() == '-';
    std::array<std::uint8_t, 16> magnitude{};
    int count = 0;
    for (std::size_t i = negative ? 1 : 0; i < digits.size() && count < 38; ++i, ++count) {
        if (digits[i] < '0' || digits[i] > '9')
            break;
        // Each digit computes magnitude = magnitude × 10 + digit across all 16 bytes. For example,
        // "300" gives [03], then [1E], then 300 = 0x012C, which is [2C 01]. Thirty-eight nines
        // still fit, because 2^128 has 39 digits.
        unsigned carry = static_cast<unsigned>(digits[i] - '0');
        for (std::uint8_t& byte : magnitude) {
            const unsigned x = byte * 10u + carry;
            byte = static_cast<std::uint8_t>(x & 0xFF);
            carry = x >> 8;
        }
    }
    return {!negative, magnitude};
}

// TinyInt and Bit both fall to the default, 1 byte.
std::size_t intWidth(ColumnType t)
{
    switch (t) {
    case ColumnType::BigInt:
        return 8;
    case ColumnType::Int:
        return 4;
    case ColumnType::SmallInt:
        return 2;
    default:
        return 1;
    }
}

} // namespace

// Wider values are built from u8 calls, low byte first: u16(0x1234) writes 34 12.
void ByteWriter::u16(std::uint16_t v)
{
    u8(v & 0xFF);
    u8(v >> 8);
}

void ByteWriter::u32(std::uint32_t v)
{
    u16(v & 0xFFFF);
    u16(v >> 16);
}

void ByteWriter::u64(std::uint64_t v)
{
    u32(static_cast<std::uint32_t>(v));
    u32(static_cast<std::uint32_t>(v >> 32));
}

// Big-endian, used only where a field is sent most significant byte first, such as the version in
// LOGINACK.
void ByteWriter::u32be(std::uint32_t v)
{
    u8(v >> 24);
    u8((v >> 16) & 0xFF);
    u8((v >> 8) & 0xFF);
    u8(v & 0xFF);
}

void ByteWriter::u16be(std::uint16_t v)
{
    u8(v >> 8);
    u8(v & 0xFF);
}

void ByteWriter::utf16(std::string_view utf8)
{
    putUnits(*this, utf8ToUtf16(utf8));
}

// A B_VARCHAR: a one-byte count of UTF-16 units, then the units. A 300-character name is sent as
// 255 units, or 254 if the cut lands on a high surrogate.
void ByteWriter::bVarChar(std::string_view utf8)
{
    const std::u16string u = cutUnits(utf8, 255);
    u8(static_cast<std::uint8_t>(u.size()));
    putUnits(*this, u);
}

void ByteWriter::usVarChar(std::string_view utf8)
{
    // Room for the rest of an INFO/ERROR token inside its 16-bit length.
    const std::u16string u = cutUnits(utf8, 30000);
    u16(static_cast<std::uint16_t>(u.size()));
    putUnits(*this, u);
}

std::size_t ByteWriter::beginLength16()
{
    // The placeholder's position is returned so that endLength16 can patch it once the content is
    // written.
    const std::size_t mark = m_buf.size();
    u16(0);
    return mark;
}

void ByteWriter::endLength16(std::size_t mark)
{
    // The length excludes the two placeholder bytes. For example, with mark 10 and a buffer of 30
    // bytes, the length is 18.
    const std::size_t len = m_buf.size() - mark - 2;
    // Every caller bounds its content well below this; exceeding it is a bug, not input.
    if (len > 0xFFFF)
        throw std::logic_error("token longer than its 16-bit length");
    m_buf[mark] = static_cast<char>(len & 0xFF);
    m_buf[mark + 1] = static_cast<char>(len >> 8);
}

TokenWriter::TokenWriter(std::uint32_t tdsVersion, std::string serverName)
    : m_tds(tdsVersion), m_serverName(std::move(serverName))
{
}

void TokenWriter::envChange(EnvChangeType type, std::string_view newValue,
                            std::string_view oldValue)
{
    // ENVCHANGE: the token byte, a 16-bit length, the type, then the new value and the old value,
    // each as a B_VARCHAR.
    m_w.u8(kTokEnvChange);
    const auto mark = m_w.beginLength16();
    m_w.u8(type);
    m_w.bVarChar(newValue);
    m_w.bVarChar(oldValue);
    m_w.endLength16(mark);
}

void TokenWriter::envChangeCollation(std::string_view collation)
{
    m_w.u8(kTokEnvChange);
    const auto mark = m_w.beginLength16();
    m_w.u8(kEnvSqlCollation);
    // The collation goes in as raw bytes with a one-byte length, so it must stay under 256 bytes.
    // The trailing 0 is an empty old value.
    m_w.u8(static_cast<std::uint8_t>(collation.size()));
    m_w.bytes(collation);
    m_w.u8(0);
    m_w.endLength16(mark);
}

void TokenWriter::envChangeBinary(std::uint8_t type, std::string_view newValue,
                                  std::string_view oldValue)
{
    m_w.u8(kTokEnvChange);
    const auto mark = m_w.beginLength16();
    m_w.u8(type);
    // Both lengths are cast to one byte, so each value must be under 256 bytes or its length
    // wraps.
    m_w.u8(static_cast<std::uint8_t>(newValue.size()));
    m_w.bytes(newValue);
    m_w.u8(static_cast<std::uint8_t>(oldValue.size()));
    m_w.bytes(oldValue);
    m_w.endLength16(mark);
}

void TokenWriter::message(const Message& m)
{
    m_w.u8(m.isError() ? kTokError : kTokInfo);
    const auto mark = m_w.beginLength16();
    // The fields are written in this order: number, state, class, text, server, procedure, line.
    m_w.u32(static_cast<std::uint32_t>(m.number));
    m_w.u8(static_cast<std::uint8_t>(m.state));
    // Real servers send informational messages with class 0, whatever their severity.
    m_w.u8(m.isError() ? static_cast<std::uint8_t>(m.severity) : 0);
    m_w.usVarChar(m.text);
    m_w.bVarChar(m_serverName);
    m_w.bVarChar(m.procedure);
    // From TDS 7.2 the line number takes 4 bytes; before that it takes 2.
    if (tds72())
        m_w.u32(static_cast<std::uint32_t>(m.line));
    else
        m_w.u16(static_cast<std::uint16_t>(m.line));
    m_w.endLength16(mark);
}

void TokenWriter::loginAck(std::uint32_t tdsVersion, std::string_view progName, int major,
                           int minor, int build)
{
    m_w.u8(kTokLoginAck);
    const auto mark = m_w.beginLength16();
    m_w.u8(1); // SQL_TSQL
    // This is the only big-endian field here. For example, 0x74000004 is written as 74 00 00 04.
    m_w.u32be(tdsVersion);
    m_w.bVarChar(progName);
    m_w.u8(static_cast<std::uint8_t>(major));
    m_w.u8(static_cast<std::uint8_t>(minor));
    // The build number is written high byte first. For example, build 1234 = 0x04D2 gives 04 D2.
    m_w.u8(static_cast<std::uint8_t>(build >> 8));
    m_w.u8(static_cast<std::uint8_t>(build & 0xFF));
    m_w.endLength16(mark);
}

void TokenWriter::done(DoneKind kind, std::uint16_t status, std::uint16_t curCmd,
                       std::uint64_t rowCount)
{
    // DONE has no length prefix. Its size is fixed at 13 bytes from TDS 7.2, and 9 before, because
    // of the row count's width.
    m_w.u8(kind == DoneKind::Done       ? kTokDone
           : kind == DoneKind::DoneProc ? kTokDoneProc
                                        : kTokDoneInProc);
    m_w.u16(status);
    m_w.u16(curCmd);
    if (tds72())
        m_w.u64(rowCount);
    else
        m_w.u32(static_cast<std::uint32_t>(rowCount));
}

void TokenWriter::returnStatus(int value)
{
    m_w.u8(kTokReturnStatus);
    m_w.u32(static_cast<std::uint32_t>(value));
}

void TokenWriter::columnType(const Column& c)
{
    switch (c.type) {
    case ColumnType::NVarChar:
    case ColumnType::NChar:
        m_w.u8(c.type == ColumnType::NChar ? kNChar : kNVarChar);
        // The declared size is in bytes, two per character. For example, length 50 is declared as
        // 100.
        m_w.u16(static_cast<std::uint16_t>(c.length * 2));
        m_w.bytes(kDefaultCollation);
        break;
    case ColumnType::VarChar:
        m_w.u8(kBigVarChar);
        m_w.u16(static_cast<std::uint16_t>(c.length));
        m_w.bytes(kDefaultCollation);
        break;
    case ColumnType::BigInt:
    case ColumnType::Int:
    case ColumnType::SmallInt:
    case ColumnType::TinyInt:
        // Nullable integers use INTN with a width byte. Each of their row values then carries its
        // own length byte (see value()).
        if (c.nullable) {
            m_w.u8(kIntN);
            m_w.u8(static_cast<std::uint8_t>(intWidth(c.type)));
        } else {
            m_w.u8(c.type == ColumnType::BigInt     ? kInt8
                   : c.type == ColumnType::Int      ? kInt4
                   : c.type == ColumnType::SmallInt ? kInt2
                                                    : kInt1);
        }
        break;
    case ColumnType::Bit:
        if (c.nullable) {
            m_w.u8(kBitN);
            m_w.u8(1);
        } else {
            m_w.u8(kBit);
        }
        break;
    case ColumnType::Float:
        if (c.nullable) {
            m_w.u8(kFltN);
            m_w.u8(8);
        } else {
            m_w.u8(kFlt8);
        }
        break;
    case ColumnType::VarBinary:
        m_w.u8(kBigVarBinary);
        m_w.u16(static_cast<std::uint16_t>(c.length));
        break;
    case ColumnType::UniqueIdentifier:
        m_w.u8(kGuid);
        m_w.u8(16);
        break;
    case ColumnType::Real:
        if (c.nullable) {
            m_w.u8(kFltN);
            m_w.u8(4);
        } else {
            m_w.u8(kFlt4);
        }
        break;
    case ColumnType::Variant:
        m_w.u8(kSqlVariant);
        m_w.u32(8016);
        break;
    case ColumnType::Numeric:
        // NUMERICN: the longest value in bytes, precision, scale (always 0 here).
        m_w.u8(kNumericN);
        // c.length serves as the precision here, so it decides both the width byte and the
        // precision byte.
        m_w.u8(numericWidth(c.length));
        m_w.u8(static_cast<std::uint8_t>(c.length));
        m_w.u8(0);
        break;
    }
}

void TokenWriter::value(const Column& c, const Value& v)
{
    const bool isNull = std::holds_alternative<std::monostate>(v);
    switch (c.type) {
    case ColumnType::NVarChar:
    case ColumnType::NChar: {
        if (isNull) {
            m_w.u16(0xFFFF);
            break;
        }
        const std::string* s = std::get_if<std::string>(&v);
        // The text is cut to c.length units. NCHAR is then padded with spaces to exactly c.length
        // units. A value that is not a string is sent as empty text.
        std::u16string u = cutUnits(s ? *s : std::string(), static_cast<std::size_t>(c.length));
        if (c.type == ColumnType::NChar)
            u.resize(static_cast<std::size_t>(c.length), u' ');
        m_w.u16(static_cast<std::uint16_t>(u.size() * 2));
        putUnits(m_w, u);
        break;
    }
    case ColumnType::VarChar: {
        if (isNull) {
            m_w.u16(0xFFFF);
            break;
        }
        const std::string* s = std::get_if<std::string>(&v);
        // The text is converted to cp1252 and then cut in bytes to the declared length, so the
        // limit counts bytes, not characters.
        std::string b = utf8ToCp1252(s ? *s : std::string());
        if (b.size() > static_cast<std::size_t>(c.length))
            b.resize(static_cast<std::size_t>(c.length));
        m_w.u16(static_cast<std::uint16_t>(b.size()));
        m_w.bytes(b);
        break;
    }
    case ColumnType::BigInt:
    case ColumnType::Int:
    case ColumnType::SmallInt:
    case ColumnType::TinyInt:
    case ColumnType::Bit: {
        const std::size_t width = intWidth(c.type);
        // A nullable column sends a length byte of 0 for NULL and the width otherwise. A
        // non-nullable column sends NULL as 0 in full width.
        if (c.nullable)
            m_w.u8(isNull ? 0 : static_cast<std::uint8_t>(width));
        if (isNull && c.nullable)
            break;
        // The narrowing casts keep the low bytes in two's complement. For example, -1 in an Int
        // column is written as FF FF FF FF.
        const std::int64_t n = isNull ? 0 : std::get<std::int64_t>(v);
        if (width == 8)
            m_w.u64(static_cast<std::uint64_t>(n));
        else if (width == 4)
            m_w.u32(static_cast<std::uint32_t>(static_cast<std::int32_t>(n)));
        else if (width == 2)
            m_w.u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(n)));
        else
            m_w.u8(static_cast<std::uint8_t>(n));
        break;
    }
    case ColumnType::UniqueIdentifier: {
        const std::string* s = std::get_if<std::string>(&v);
        // Anything other than a string, NULL included, is sent with length 0.
        if (!s) {
            m_w.u8(0);
            break;
        }
        m_w.u8(16);
        m_w.bytes(guidBytes(*s));
        break;
    }
    case ColumnType::Real: {
        if (c.nullable)
            m_w.u8(isNull ? 0 : 4);
        if (isNull && c.nullable)
            break;
        // The double is narrowed to float, and its bit pattern is copied with memcpy.
        const auto f = static_cast<float>(isNull ? 0.0 : std::get<double>(v));
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        m_w.u32(bits);
        break;
    }
    case ColumnType::Float: {
        if (c.nullable)
            m_w.u8(isNull ? 0 : 8);
        if (isNull && c.nullable)
            break;
        const double d = isNull ? 0.0 : std::get<double>(v);
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        m_w.u64(bits);
        break;
    }
    case ColumnType::VarBinary: {
        const std::string* b = std::get_if<std::string>(&v);
        if (!b) {
            m_w.u16(0xFFFF);
            break;
        }
        // A longer value is cut to the declared length in bytes.
        const std::size_t n = std::min(b->size(), static_cast<std::size_t>(c.length));
        m_w.u16(static_cast<std::uint16_t>(n));
        m_w.bytes(std::string_view(*b).substr(0, n));
        break;
    }
    case ColumnType::Variant: {
        if (const auto* n = std::get_if<std::int64_t>(&v)) {
            // The 6 bytes are the type byte, a property count of 0, and the 4-byte value narrowed
            // to 32 bits.
            m_w.u32(2 + 4);
            m_w.u8(kInt4);
            m_w.u8(0);
            m_w.u32(static_cast<std::uint32_t>(static_cast<std::int32_t>(*n)));
            break;
        }
        const std::string* s = std::get_if<std::string>(&v);
        if (!s) {
            m_w.u32(0);
            break;
        }
        const std::u16string u = cutUnits(*s, 4000);
        // The total counts the type byte, the property-count byte, the seven property bytes that
        // count announces, and two bytes per unit. For example, "hi" gives 13.
        m_w.u32(static_cast<std::uint32_t>(2 + 7 + u.size() * 2));
        m_w.u8(kNVarChar);
        m_w.u8(7);
        m_w.bytes(kDefaultCollation);
        m_w.u16(256);
        putUnits(m_w, u);
        break;
    }
    case ColumnType::Numeric: {
        // A length byte (0 for NULL), the sign (1 positive), the magnitude little-endian in
        // the width that the precision gives.
        if (isNull) {
            m_w.u8(0);
            break;
        }
        const std::uint8_t width = numericWidth(c.length);
        const auto [positive, magnitude] = numericValue(v);
        m_w.u8(width);
        m_w.u8(positive ? 1 : 0);
        // Only width − 1 magnitude bytes are sent, low first. For example, 300 at precision 5
        // gives 05 01 2C 01 00 00.
        for (int i = 0; i < width - 1; ++i)
            m_w.u8(magnitude[static_cast<std::size_t>(i)]);
        break;
    }
    }
}

void TokenWriter::rowSet(const RowSet& rs)
{
    m_w.u8(kTokColMetadata);
    m_w.u16(static_cast<std::uint16_t>(rs.columns.size()));
    for (const Column& c : rs.columns) {
        // The user type is 4 bytes from TDS 7.2 and 2 before; it is always 0 here.
        if (tds72())
            m_w.u32(0);
        else
            m_w.u16(0);
        // Among the column flags, only the nullable bit is ever set.
        m_w.u16(c.nullable ? 0x0001 : 0x0000);
        columnType(c);
        m_w.bVarChar(c.name);
    }
    for (const auto& row : rs.rows) {
        m_w.u8(kTokRow);
        for (std::size_t i = 0; i < rs.columns.size(); ++i) {
            // A row shorter than the column list is padded with NULLs.
            static const Value kNull;
            value(rs.columns[i], i < row.size() ? row[i] : kNull);
        }
    }
}

void TokenWriter::batch(const BatchResult& result)
{
    // lastDone ends as the index of the last Done item, or as items.size() when there is none.
    std::size_t lastDone = result.items.size();
    for (std::size_t i = 0; i < result.items.size(); ++i)
        if (std::holds_alternative<Done>(result.items[i]))
            lastDone = i;
    for (std::size_t i = 0; i < result.items.size(); ++i) {
        const ResultItem& item = result.items[i];
        if (const auto* m = std::get_if<Message>(&item)) {
            message(*m);
        } else if (const auto* rs = std::get_if<RowSet>(&item)) {
            rowSet(*rs);
        } else if (const auto* db = std::get_if<DatabaseChange>(&item)) {
            // The new database's collation follows at once; every database here has the
            // server's.
            envChange(kEnvDatabase, db->newName, db->oldName);
            envChangeCollation(kDefaultCollation);
        } else if (const auto* rv = std::get_if<ReturnStatus>(&item)) {
            returnStatus(rv->value);
        } else if (const auto* d = std::get_if<Done>(&item)) {
            std::uint16_t status = 0;
            // DONE_MORE goes on every Done except the last one, telling the client that more
            // results follow.
            if (i != lastDone)
                status |= kDoneMore;
            if (d->error)
                status |= kDoneError;
            if (d->hasCount)
                status |= kDoneCount;
            done(d->kind, status, d->curCmd, static_cast<std::uint64_t>(d->rowCount));
        }
    }
    // Without any Done item, a final DONE is appended, so the reply always ends with a DONE.
    if (lastDone == result.items.size())
        done(DoneKind::Done, kDoneFinal, kCmdNone, 0);
}

} // namespace testserver
