/*
 * Test fixture and helpers that run the main window against a test server of its own and check
 * what it shows and sends. `startServer` starts a `TestServer` on a JSON catalogue and, under
 * `Trust::Established`, makes the server's certificate and plain text trusted. `start` then opens
 * the form and types the address. Each operator action runs inside `gui::closeBoxesDuring`, so the
 * boxes it raises are recorded and closed. The free functions read the server through a second
 * client, build the SQL text expected among the server's batches, and compare captured boxes.
 * `TearDown` destroys the form before the server.
 */
#include "WindowAgainstServer.h"

#include "testserver/OdbcProbe.h"
#include "testserver/TestAuthority.h"
#include "trust/TrustStore.h"
#include "widgets/Application.h"
#include "widgets/DropDownList.h"
#include "widgets/Edit.h"

#include <algorithm>

#include <QApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

namespace e2e {

void WindowAgainstServer::startServer(const nlohmann::json& catalogue,
                                      const std::vector<std::string>& serverArgs, int port)
{
    // Set first, so that the trust store below and the window both look up configuration in this
    // test's own temporary folder rather than the machine's.
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    std::vector<std::string> args = serverArgs;
    if (trust == Trust::Established) {
        const TestAuthority& authority = TestAuthority::instance();
        // Certificate arguments from the authority are added only when the caller gave no
        // `--certificate` of its own, so a test can bring its own certificate while the program
        // still trusts the authority file.
        if (std::find(args.begin(), args.end(), "--certificate") == args.end()) {
            const std::vector<std::string> issued =
                authority.serverArgs(TestAuthority::Kind::Local);
            args.insert(args.end(), issued.begin(), issued.end());
        }
        qputenv("LOGSHRINK_CA_FILE", QByteArray::fromStdString(authority.authority().certPath));
    } else {
        // The environment belongs to the whole process, so a CA file set by an earlier test in the
        // same run must not carry over into a fresh one.
        qunsetenv("LOGSHRINK_CA_FILE");
    }
    // The catalogue reaches the server as JSON text; port 0 lets the server choose a free one,
    // which is then read back through `server->port()`.
    server = std::make_unique<TestServer>(catalogue.dump(), port, args);
    if (trust == Trust::Established) {
        // Remembered only after the server is running, because the entry is keyed by the port
        // actually in use. A non-empty returned text is a failure message, and the assertion
        // returns from `startServer` with it.
        const QString failure =
            trust::TrustStore().remember({QStringLiteral("127.0.0.1"), quint16(server->port())},
                                         trust::Answer::plainTextAllowed());
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    }
}

void WindowAgainstServer::start(const nlohmann::json& catalogue,
                                const std::vector<std::string>& serverArgs)
{
    startServer(catalogue, serverArgs);
    // The form is created only after the server is up and the trust entries are written, so its
    // first connection sees them.
    form = std::make_unique<TForm1>();
    gui::showWindow(form.get());
    // At start the focus is in the server-name field with its text selected: typing replaces it.
    gui::type(form->Edit1, address());
}

void WindowAgainstServer::TearDown()
{
    // The window goes first, while the server it is connected to still runs.
    form.reset();
    server.reset();
}

QString WindowAgainstServer::address() const
{
    // Host and port joined by a comma, the form in which the server-name field takes a port.
    return QStringLiteral("127.0.0.1,%1").arg(server->port());
}

std::vector<gui::SeenBox> WindowAgainstServer::openDatabaseList()
{
    auto boxes = gui::closeBoxesDuring([this] { gui::openList(form->ComboBox1); });
    // Escape is pressed only if the list is still open after the sweep, so that no key reaches the
    // window when a box or the list itself already closed it.
    if (form->ComboBox1->isOpen()) {
        gui::press(Qt::Key_Escape);
    }
    return boxes;
}

std::vector<gui::SeenBox> WindowAgainstServer::chooseDatabase(const QString& name)
{
    return gui::closeBoxesDuring([this, name] {
        gui::openList(form->ComboBox1);
        // Looked up in the names exactly as the server returned them, not in the displayed texts,
        // so a name the list shows differently still matches. On -1 the failure is recorded and
        // nothing is picked.
        const int row = names(form->ComboBox1).indexOf(name);
        EXPECT_GE(row, 0) << "no database " << name.toStdString() << " in the list";
        if (row >= 0) {
            gui::pickInOpenList(form->ComboBox1, row);
        }
        if (form->ComboBox1->isOpen()) {
            gui::press(Qt::Key_Escape);
        }
    });
}

std::vector<gui::SeenBox> WindowAgainstServer::chooseLogFile(int row)
{
    return gui::closeBoxesDuring([this, row] { gui::choose(form->ComboBox2, row); });
}

std::vector<gui::SeenBox> WindowAgainstServer::pressOk(std::deque<QString> answers)
{
    // The answers are moved into the sweep, which consumes them in the order the boxes appear.
    return gui::closeBoxesDuring([this] { gui::click(form->Button2); }, std::move(answers));
}

void WindowAgainstServer::retype(Edit* field, const QString& text)
{
    // End, then Shift+Home: keys that type no character, which even the target-size field's
    // filter lets through (it drops Ctrl+A).
    gui::click(field);
    gui::press(field, Qt::Key_End);
    gui::press(field, Qt::Key_Home, Qt::ShiftModifier);
    if (text.isEmpty()) {
        // With nothing to type, the selection is deleted explicitly; typing an empty text would
        // leave it in place.
        gui::press(field, Qt::Key_Delete);
    } else {
        gui::type(field, text);
    }
}

QStringList WindowAgainstServer::items(const DropDownList* list)
{
    QStringList result;
    for (int i = 0; i < list->itemCount(); ++i) {
        result << list->itemText(i);
    }
    return result;
}

QStringList WindowAgainstServer::names(const DropDownList* list)
{
    QStringList result;
    for (int i = 0; i < list->itemCount(); ++i) {
        result << list->item(i);
    }
    return result;
}

std::vector<std::string> WindowAgainstServer::batchesSince(size_t count) const
{
    std::vector<std::string> all = batches();
    // The start is clamped to the size. For example, with 5 batches, a count of 3 gives the last 2
    // and a count of 9 gives an empty vector rather than an iterator past the end.
    return {all.begin() + std::min(count, all.size()), all.end()};
}

std::string modelSeenElsewhere(const TestServer& server, const std::string& literal)
{
    probe::Connection other;
    // A separate ODBC connection as sa with an empty password. Only the first row of the first
    // result set is reported.
    other.connect(probe::connectionString(server.port(), "sa", ""));
    const auto rows =
        other.column("SELECT recovery_model_desc FROM sys.databases WHERE name = " + literal);
    return rows.empty() ? "(no row)" : rows.front();
}

std::string logSizeSeenElsewhere(const TestServer& server, const std::string& ident,
                                 const std::string& log)
{
    probe::Connection other;
    if (other.connect(probe::connectionString(server.port(), "sa", "")) == probe::Rc::Error) {
        // Reported as text, so that a test comparing the result shows why there is no size.
        return "(no connection)";
    }
    for (const probe::Step& step : other.run("USE " + ident + " EXEC sp_helpfile")) {
        const auto& names = step.columnNames;
        // Column positions are found by name in each result set. A step without a "size" column,
        // such as the empty one from `USE`, is skipped.
        const auto name = std::find(names.begin(), names.end(), "name") - names.begin();
        const auto size = std::find(names.begin(), names.end(), "size") - names.begin();
        if (size_t(size) >= names.size()) {
            continue;
        }
        for (const auto& row : step.rows) {
            std::string value = row[name].value_or("");
            value.erase(value.find_last_not_of(' ') + 1); // nchar padding on 2000
            if (value == log) {
                std::string kb = row[size].value_or("");
                // The size text, with trailing spaces trimmed as for the name.
                return kb.erase(kb.find_last_not_of(' ') + 1);
            }
        }
    }
    return "(no such log)";
}

std::string stateRead(bool hasReplicas, const std::string& literal)
{
    // Three SELECTs in one batch, with the single spaces between them part of the text. For
    // example, `hasReplicas` false and `N'db'` give "SELECT recovery_model_desc FROM sys.databases
    // WHERE name = N'db' SELECT mirroring_guid … DB_ID(N'db') SELECT last_log_backup_lsn …
    // DB_ID(N'db')".
    return std::string("SELECT recovery_model_desc") + (hasReplicas ? ", replica_id" : "") +
           " FROM sys.databases WHERE name = " + literal +
           " SELECT mirroring_guid FROM sys.database_mirroring WHERE database_id = DB_ID(" +
           literal +
           ") SELECT last_log_backup_lsn FROM sys.database_recovery_status WHERE database_id = "
           "DB_ID(" +
           literal + ")";
}

std::string usageRead(const std::string& version, const std::string& ident,
                      const std::string& literal)
{
    // The major version is the text before the first dot: "15.0.2000" gives 15 and "8.00.194"
    // gives 8. The two spaces after the identifier below are part of the expected text.
    const int major = std::stoi(version.substr(0, version.find('.')));
    const std::string reason =
        " SELECT log_reuse_wait_desc FROM sys.databases WHERE name = " + literal;
    if (major >= 14) {
        return "USE " + ident +
               "  SELECT file_id, vlf_begin_offset, vlf_size_mb, vlf_active FROM "
               "sys.dm_db_log_info(DB_ID())" +
               reason;
    }
    // Below 14 the VLFs come from DBCC LOGINFO, and the reuse-wait query is appended only from 9
    // on; for 8 it is the DBCC alone.
    return "USE " + ident + "  DBCC LOGINFO" + (major >= 9 ? reason : std::string());
}

std::string usageRead(const std::string& version, const std::string& database)
{
    std::string ident = "[";
    std::string literal = "N'";
    // Closing brackets are doubled for the identifier and quotes for the literal. For example,
    // "a]b'c" gives "[a]]b'c]" and "N'a]b''c'".
    for (char c : database) {
        ident += c == ']' ? std::string("]]") : std::string(1, c);
        literal += c == '\'' ? std::string("''") : std::string(1, c);
    }
    return usageRead(version, ident + "]", literal + "'");
}

QString doneWith(int vlfs)
{
    return QStringLiteral("Log文件收缩成功！\n虚拟日志文件：%1 个。").arg(vlfs);
}

::testing::AssertionResult oneShrinkBox(const std::vector<gui::SeenBox>& boxes,
                                        const QString& caption, const QString& text,
                                        QMessageBox::Icon icon)
{
    if (icon != QMessageBox::Information || boxes.size() != 1) {
        // A box that is not a success box, or anything other than exactly one box, is compared by
        // `oneBox` unchanged.
        return oneBox(boxes, caption, text, icon);
    }
    // The success box ends in the VLFs that the usage read after the shrink found.
    static const QRegularExpression vlfs(QStringLiteral("\n虚拟日志文件：\\d+ 个。$"));
    // The pattern is anchored at the end, so only a final VLF line matches, whatever its count.
    const QRegularExpressionMatch line = vlfs.match(boxes[0].text);
    if (!line.hasMatch()) {
        return ::testing::AssertionFailure()
               << "the box lacks its VLF line: " << boxes[0].text.toStdString();
    }
    std::vector<gui::SeenBox> without = boxes;
    // The VLF line is cut off, newline included, so that what remains is compared with the caption
    // and text given. For example, "X" followed by the VLF line of 7 becomes "X".
    without[0].text.chop(line.capturedLength());
    return oneBox(without, caption, text, icon);
}

::testing::AssertionResult oneBox(const std::vector<gui::SeenBox>& boxes, const QString& caption,
                                  const QString& text, QMessageBox::Icon icon)
{
    if (boxes.size() != 1) {
        // Each box's caption and text is listed in the failure, so a stray or missing box shows
        // which one it was.
        auto result = ::testing::AssertionFailure() << boxes.size() << " boxes:";
        for (const auto& box : boxes) {
            result << " [" << box.caption.toStdString() << ": " << box.text.toStdString() << "]";
        }
        return result;
    }
    const gui::SeenBox& box = boxes.front();
    // The box must also be modal; a non-modal one fails even when its caption, text and icon
    // match.
    if (box.caption != caption || box.text != text || box.icon != icon || !box.modal) {
        return ::testing::AssertionFailure()
               << "box [" << box.caption.toStdString() << ": " << box.text.toStdString()
               << "] icon " << int(box.icon) << (box.modal ? "" : " not modal") << ", expected ["
               << caption.toStdString() << ": " << text.toStdString() << "] icon " << int(icon);
    }
    return ::testing::AssertionSuccess();
}

} // namespace e2e
