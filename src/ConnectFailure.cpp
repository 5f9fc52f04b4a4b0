#include "ConnectFailure.h"

#include "db/Connection.h"
#include "db/ConnectionString.h"
#include "text/Visible.h"
#include "workflow/Wording.h"

#include <algorithm>
#include <optional>

#include <QCoreApplication>

namespace {

// FreeTDS's own numbers for "could not reach a server" (TDSECONN) and for a host name that does
// not resolve (TDSEUHST).
constexpr int kUnableToConnect = 20009;
constexpr int kUnknownHost = 20013;

bool has(const std::vector<db::Diagnostic>& records, int native)
{
    return std::any_of(records.begin(), records.end(),
                       [native](const db::Diagnostic& r) { return r.native == native; });
}

// A driver text as the other lines of the box read: one visible line, without the full stop.
QString line(const db::Diagnostic& record)
{
    QString text = db::messageText(record).trimmed();
    while (text.endsWith(u'.')) {
        text.chop(1);
    }
    return text;
}

// Where the server field points, when it can be read (one that cannot be read failed for that,
// and its error says so).
std::optional<db::ServerAddress> addressOf(const QString& serverField)
{
    try {
        return db::ServerAddress::parse(serverField);
    } catch (const db::Error&) {
        return std::nullopt;
    }
}

QString cause(const QString& serverField, const std::exception& failure)
{
    const auto* error = dynamic_cast<const db::Error*>(&failure);
    const std::vector<db::Diagnostic> records =
        error ? error->records() : std::vector<db::Diagnostic>{};
    const std::optional<db::ServerAddress> address = addressOf(serverField);
    if (address && has(records, kUnableToConnect)) {
        const QString host = text::visible(address->host);
        // Without a port the driver asked the SQL Browser of the host for the instance's port:
        // it got none, or nothing listened there.
        if (!address->port) {
            return QCoreApplication::translate(
                       "ConnectFailure",
                       "无法连接主机%1上的实例%2：SQL Server Browser不知道这个实例，"
                       "或者实例没有运行")
                .arg(host, text::visible(address->instance));
        }
        return workflow::noServerAtPortLine(host, *address->port);
    }
    if (address && has(records, kUnknownHost)) {
        return workflow::unknownHostLine(text::visible(address->host));
    }
    // The server's own refusal (a failed login) carries its message number.
    for (const db::Diagnostic& record : records) {
        if (!record.state.startsWith(u"01") && record.native != 0) {
            return line(record);
        }
    }
    // Without one, the driver's own finding ("Unexpected EOF from the server") says more than
    // its closing "Unable to connect to data source".
    for (const db::Diagnostic& record : records) {
        if (record.native != 0) {
            return line(record);
        }
    }
    // A time-out, a server field the driver cannot take, a driver that is not installed: the
    // database layer's text, its first line.
    const QString text = error ? error->text() : QString::fromUtf8(failure.what());
    return text.section(u'\n', 0, 0);
}

} // namespace

QString connectFailedMessage(const QString& serverField, const std::exception& failure)
{
    QString message = QCoreApplication::translate("ConnectFailure", "连接MS SQL SERVER服务器出错");
    if (const QString why = cause(serverField, failure); !why.isEmpty()) {
        message += u'\n' + why;
    }
    return message;
}
