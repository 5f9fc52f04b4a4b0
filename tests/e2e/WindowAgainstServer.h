// The main window driven as an operator drives it, against a test server of its own.
#pragma once

#include "Catalogues.h"
#include "Unit1.h"
#include "gui/Boxes.h"
#include "gui/Operator.h"
#include "testserver/TestServer.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include <QListView>
#include <QStringList>
#include <QTemporaryDir>

class DropDownList;
class Edit;

// Failures print texts as texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace e2e {

class WindowAgainstServer : public testing::Test {
protected:
    // Starts the server on the catalogue (with `serverArgs` on its command line, such as
    // "--browser"), shows a fresh window and types the server's address into the server-name
    // field, as an operator would.
    void start(const nlohmann::json& catalogue, const std::vector<std::string>& serverArgs = {});
    // Only the server, on the port given (0: a free one), as the operator stands to it (trust).
    void startServer(const nlohmann::json& catalogue,
                     const std::vector<std::string>& serverArgs = {}, int port = 0);
    void TearDown() override;

    // How the operator stands to the test's server when the window first connects.
    enum class Trust {
        // Trusted as at a workplace: its certificate is issued by the tests' authority, which
        // the program is told to trust (LOGSHRINK_CA_FILE), and a server that cannot encrypt
        // was allowed before, "always".
        Established,
        // A first run: the server's own certificate, nothing trusted or remembered.
        Fresh,
    };
    Trust trust = Trust::Established;
    // The operator's configuration folder ($XDG_CONFIG_HOME), the test's own.
    QTemporaryDir configHome;

    QString address() const; // "127.0.0.1,PORT"

    // Operator actions; each returns the message boxes that appeared meanwhile (all closed).
    std::vector<gui::SeenBox> openDatabaseList(); // opens it with the mouse and closes it again
    // Picks the database of exactly that name, whatever the list shows for it.
    std::vector<gui::SeenBox> chooseDatabase(const QString& name);
    std::vector<gui::SeenBox> chooseLogFile(int row);
    // Presses OK; the boxes without OK that it raises take the answers (gui::closeBoxesDuring).
    std::vector<gui::SeenBox> pressOk(std::deque<QString> answers = {});
    // Clicks into the field, selects its whole text and types the new one.
    void retype(Edit* field, const QString& text);

    static QStringList items(const DropDownList* list); // as the list shows them
    static QStringList names(const DropDownList* list); // exactly as the server returned them
    std::vector<std::string> batches() const { return server->batches(); }
    std::vector<std::string> batchesSince(size_t count) const;

    std::unique_ptr<TestServer> server;
    std::unique_ptr<TForm1> form;
};

// What a second client that none of us wrote (the FreeTDS driver through the ODBC probe) reads
// as the model of the database that the Unicode literal names: "(no row)" when there is none.
std::string modelSeenElsewhere(const TestServer& server, const std::string& literal);

// The size text of a log file ("1024 KB") as that second client reads it with sp_helpfile, in
// the database that the delimited identifier names.
std::string logSizeSeenElsewhere(const TestServer& server, const std::string& ident,
                                 const std::string& log);

// The state read as it reaches a server from 2008 on, for a database named by a Unicode literal;
// the replica column from 2012 on.
std::string stateRead(bool hasReplicas, const std::string& literal);

// The log usage read as it reaches a server of that version (SQL Server, not the Azure
// services), for a database named by a delimited identifier and a Unicode literal.
std::string usageRead(const std::string& version, const std::string& ident,
                      const std::string& literal);

std::string usageRead(const std::string& version, const std::string& database);

// The success box of a shrink after which the log holds that many VLFs.
QString doneWith(int vlfs);

// The one box that OK showed: as oneBox, where a success box (Information) ends in one more
// line, the VLFs the log holds after the shrink, whatever their number.
::testing::AssertionResult oneShrinkBox(const std::vector<gui::SeenBox>& boxes,
                                        const QString& caption, const QString& text,
                                        QMessageBox::Icon icon);

// The one box that an action showed.
::testing::AssertionResult oneBox(const std::vector<gui::SeenBox>& boxes, const QString& caption,
                                  const QString& text, QMessageBox::Icon icon);

} // namespace e2e
