// OK's procedure against a scripted server: the batches each case sends, its box, every failure.
#include "workflow/Shrink.h"

#include "rows/RowName.h"

#include <algorithm>
#include <deque>
#include <gtest/gtest.h>

using namespace workflow;

namespace {

using rows::PrintTo;

// One answer of the scripted server: what the batch returns, and whether the link is gone after
// it (a dropped connection).
struct Answer {
    // Returned by run unchanged.
    BatchResult result;
    // When true, run leaves the link closed after this answer. Every later run then fails with the
    // closed-connection error until reconnect succeeds.
    bool dropsLink = false;
};

// Plays the scripted answers back in order and records every batch in sent. The tests can then
// compare the exact sequence of batches with what the workflow's own query builders produce.
class ScriptedServer : public ServerLink {
public:
    // The answers are moved into a deque so that run can take them from the front.
    ScriptedServer(QString version, std::vector<Answer> answers)
        : m_version(std::move(version)), m_answers(answers.begin(), answers.end())
    {
    }

    // Gives an empty version while the link is closed. This is why a procedure that starts on a
    // dropped link must reconnect before it can tell the kind of server.
    QString serverVersion() const override { return m_connected ? m_version : QString(); }
    std::optional<int> engineEdition() const override { return edition; }
    bool connected() const override { return m_connected; }
    // Counts every attempt. When refuseReconnect is set it returns the error text and leaves the
    // link closed; otherwise it marks the link open and returns std::nullopt for success.
    std::optional<QString> reconnect() override
    {
        ++reconnects;
        if (refuseReconnect) {
            return QStringLiteral("Unable to connect: Adaptive Server is unavailable");
        }
        m_connected = true;
        return std::nullopt;
    }
    BatchResult run(const QString& batch) override
    {
        // Recorded before the link is checked, so a batch sent on a closed link still shows in
        // sent.
        sent << batch;
        // A closed link fails without using up an answer, so the next answer waits for a batch
        // sent after a reconnect.
        if (!m_connected) {
            return failed(QStringLiteral("Query: the connection to the server is closed"));
        }
        // Running out of answers fails the test and returns an empty result, so a procedure that
        // sends more than the case scripted is caught here.
        if (m_answers.empty()) {
            ADD_FAILURE() << "unexpected batch: " << batch.toStdString();
            return {};
        }
        Answer answer = std::move(m_answers.front());
        m_answers.pop_front();
        // The answer's dropsLink decides whether the link is open for the next batch.
        m_connected = !answer.dropsLink;
        return answer.result;
    }

    // Records the batch as long work, then hands it to run, so sent keeps every batch in order.
    BatchResult runLong(const QString& batch, LongWork work) override
    {
        longBatches << batch;
        // A batch that contains BACKUP LOG must go as BackingUp work; any other long batch must go
        // as Shrinking work.
        EXPECT_EQ(work, batch.contains(QStringLiteral("BACKUP LOG")) ? LongWork::BackingUp
                                                                     : LongWork::Shrinking);
        return run(batch);
    }

    // Builds a result with only the failed flag and the error text set; cancelled stays unset.
    static BatchResult failed(const QString& error)
    {
        BatchResult result;
        result.failed = true;
        result.error = error;
        return result;
    }

    // Closes the link before the procedure starts, as if it had been lost before OK.
    void dropLink() { m_connected = false; }

    // Returned by engineEdition; the cases set it only for version 12.
    std::optional<int> edition;
    QStringList sent;
    QStringList longBatches; // those of sent that went as long work
    // Counts calls to reconnect, whether they succeed or not.
    int reconnects = 0;
    // When set, every reconnect fails.
    bool refuseReconnect = false;

private:
    QString m_version;
    bool m_connected = true;
    std::deque<Answer> m_answers;
};

// The operator: answers the chain question and the backup file as scripted, and keeps what was
// asked.
class ScriptedOperator : public Operator {
public:
    // The reply to the chain question; it defaults to Cancel.
    ChainAnswer answer = ChainAnswer::Cancel;
    // The file: the proposal as it stands when unset; nothing: the operator cancels.
    std::optional<std::optional<QString>> file;

    // Holds the last question asked, so the test can check whether any question was asked at all.
    std::optional<ChainQuestion> asked;
    // Keeps the proposed file so that the expected backup batch can be rebuilt when the case types
    // no file of its own.
    QString proposed;

    ChainAnswer ask(const ChainQuestion& question) override
    {
        asked = question;
        return answer;
    }
    std::optional<QString> backupFile(const QString& proposal) override
    {
        proposed = proposal;
        // An unset file returns the proposal unchanged. A set file returns its inner value:
        // std::nullopt cancels, and an empty string reaches the procedure as an empty name.
        return file ? *file : std::optional(proposal);
    }
    // A fixed time makes the proposed backup file name the same in every run.
    QDateTime now() const override { return QDateTime(QDate(2026, 12, 13), QTime(5, 48, 0)); }
};

// ---- What the server answers --------------------------------------------------------------

const QString kSql2008R2 = QStringLiteral("10.50.6000");
// Major versions 10, 12, 13 and 16 cover the different roads. Version 12 takes the service road
// only when an edition of 5 or 8 is set.
const QString kSql2014 = QStringLiteral("12.00.2000");
const QString kSql2016 = QStringLiteral("13.00.5026");
const QString kSql2022 = QStringLiteral("16.00.4085");

// The state read: the model (and from 2012 the replica), then the mirroring session.
Answer state(const QString& version, const QString& model, bool inGroup = false,
             bool mirrored = false, bool chain = false)
{
    // There are three row sets in this order: the database, the mirroring session, and the
    // recovery state with last_log_backup_lsn.
    BatchResult result;
    RowSet database;
    database.columns << QStringLiteral("recovery_model_desc");
    database.rows.push_back({model});
    // serverKind is given only the version here. So 12.00 counts as Sql2012On, and only that
    // kind's answer gets a replica_id column; for 10.50 the database row holds the model alone.
    if (serverKind(version) == ServerKind::Sql2012On) {
        database.columns << QStringLiteral("replica_id");
        database.rows.back() << (inGroup ? QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")
                                         : QString());
    }
    // The mirroring set has a row only when the database is mirrored.
    RowSet mirroring;
    mirroring.columns << QStringLiteral("mirroring_guid");
    if (mirrored) {
        mirroring.rows.push_back({QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427")});
    }
    RowSet recovery;
    recovery.columns << QStringLiteral("last_log_backup_lsn");
    // A non-empty LSN is what makes the chain whole. With it the procedure asks the operator the
    // chain question; an empty LSN asks nothing.
    recovery.rows.push_back({chain ? QStringLiteral("42000000048800001") : QString()});
    result.rowSets = {database, mirroring, recovery};
    return {result};
}

// A database whose log backup chain is whole.
Answer chained(const QString& version, const QString& model = QStringLiteral("FULL"),
               bool inGroup = false)
{
    // The database is not mirrored, and its chain is whole.
    return state(version, model, inGroup, false, true);
}

// The default backup directory as each read gives it: the property from 2019, the registry
// before.
Answer directory(const QString& version, const QString& path)
{
    BatchResult result;
    RowSet row;
    // The major number decides the shape: "16.00.4085" gives one unnamed column holding the path.
    // "13.00.5026" and "10.50.6000" give a row with a Value column and a Data column, named
    // BackupDirectory.
    if (version.section(u'.', 0, 0).toInt() >= 15) {
        row.columns << QString();
        row.rows.push_back({path});
    } else {
        row.columns << QStringLiteral("Value") << QStringLiteral("Data");
        row.rows.push_back({QStringLiteral("BackupDirectory"), path});
    }
    result.rowSets.push_back(row);
    return {result};
}

// The database set has both columns but no row, and there is no recovery set. The procedure
// reports this as a missing database and sends nothing more.
Answer noSuchDatabase()
{
    BatchResult result;
    RowSet database;
    database.columns << QStringLiteral("recovery_model_desc") << QStringLiteral("replica_id");
    RowSet mirroring;
    mirroring.columns << QStringLiteral("mirroring_guid");
    result.rowSets = {database, mirroring};
    return {result};
}

// The shrink's row set (sizes in 8-KB pages) with what the server printed before it, then what
// holds the log (from 2008 on).
Answer shrunk(qint64 pages, const QString& reason = QStringLiteral("NOTHING"),
              const QStringList& notes = {})
{
    // A page is 8 KB. 128 pages is 1024 KB, exactly the 1 MB target of kPubs. 129 pages is 1032
    // KB, 512 pages is 4096 KB, and 750 pages is 6000 KB.
    BatchResult result;
    // Message 5701 comes first, before the notes; the outcome texts never show it.
    result.messages.push_back({5701, QStringLiteral("Changed database context to 'pubs'.")});
    for (const QString& note : notes) {
        result.messages.push_back({0, note});
    }
    RowSet shrink;
    shrink.columns = QStringList{QStringLiteral("DbId"),        QStringLiteral("FileId"),
                                 QStringLiteral("CurrentSize"), QStringLiteral("MinimumSize"),
                                 QStringLiteral("UsedPages"),   QStringLiteral("EstimatedPages")};
    // CurrentSize, UsedPages and EstimatedPages all take the page count; only CurrentSize is
    // checked against the target.
    shrink.rows.push_back({QStringLiteral("7"), QStringLiteral("2"), QString::number(pages),
                           QStringLiteral("64"), QString::number(pages), QString::number(pages)});
    // Counts the messages printed before the row set, so the notes belong before it and message
    // 2528 after it. The box repeats the notes after its first line.
    shrink.messagesBefore = int(result.messages.size());
    result.messages.push_back({2528, QStringLiteral("DBCC execution completed. If DBCC printed "
                                                    "error messages, contact your system "
                                                    "administrator.")});
    result.rowSets.push_back(shrink);
    // Only a null QString, as the cases before 2008 pass, leaves the log_reuse_wait_desc set out.
    // An empty but non-null text would still add the set.
    if (!reason.isNull()) {
        RowSet held;
        held.columns << QStringLiteral("log_reuse_wait_desc");
        held.rows.push_back({reason});
        result.rowSets.push_back(held);
    }
    return {result};
}

// The answer to the model read after a failure. " simple " in one case shows that blanks and
// letter case do not stop it being read as SIMPLE.
Answer model(const QString& name)
{
    BatchResult result;
    RowSet row;
    row.columns << QStringLiteral("recovery_model_desc");
    row.rows.push_back({name});
    result.rowSets.push_back(row);
    return {result};
}

// A success with no row sets, used as the answer to the set-back statement. Given where a row set
// is read, it becomes a failure.
Answer done()
{
    return {BatchResult{}};
}

Answer failure(const QString& error, bool dropsLink = false)
{
    return {ScriptedServer::failed(error), dropsLink};
}

// The operator cancelled the batch: the driver's failure, and the reason it failed.
Answer cancelled()
{
    // The result stays failed with the driver's text, but cancelled is set. The box then opens
    // with its own cancellation line instead of this error.
    Answer answer = failure(QStringLiteral("Operation was cancelled"));
    answer.result.cancelled = true;
    return answer;
}

// A failure after the shrink reported its size.
Answer shrunkThenFailed(qint64 pages, const QString& error)
{
    // The shrink's row set and the failure travel together, so the outcome keeps the page count
    // (128) while the box is an error.
    Answer answer = shrunk(pages);
    answer.result.failed = true;
    answer.result.error = error;
    return answer;
}

// ---- The cases --------------------------------------------------------------------------------

const ShrinkRequest kPubs{QStringLiteral("pubs"), QStringLiteral("pubs_log"), QStringLiteral("1")};
// The fourth field is set: the cases named ticked keep the database in the simple model
// afterwards, or are refused where it is in a group or mirrored.
const ShrinkRequest kPubsTicked{QStringLiteral("pubs"), QStringLiteral("pubs_log"),
                                QStringLiteral("1"), true};

// One entry per batch the test rebuilds; the switch in the test maps each entry to the builder
// that makes that batch.
enum class Sent { State, Plan, ModelRead, SetBack, Legacy, Directory, Backup, Service };

// A whole run: the server's version, the request, the scripted answers, the batches expected in
// order, and what the box must show.
struct ProcedureCase {
    const char* name;
    QString version;
    ShrinkRequest request;
    std::vector<Answer> answers;
    std::vector<Sent> sent;
    ShrinkOutcome::Box box;
    QString text;
    // The page count the outcome reports; std::nullopt when no shrink size came back.
    std::optional<qint64> pages;
    QString modelBefore = QStringLiteral("FULL"); // what the set-back statement names
    ChainAnswer answer = ChainAnswer::None;       // to the chain question; None: not asked
    std::optional<std::optional<QString>> file = std::nullopt; // unset: the proposal
    std::optional<int> edition = std::nullopt; // SERVERPROPERTY('EngineEdition'), on version 12
};

const QString kDone = QStringLiteral("Log文件收缩成功！");
const QString kChainBroken = QStringLiteral("日志备份链已中断，请尽快做一次完整备份或差异备份。");
const QString kNowSimple = QStringLiteral("数据库已改为简单恢复模式。");
const QString kPartneredRefused =
    QStringLiteral("数据库处于可用性组或数据库镜像中，不能改为简单恢复模式");
// Driver errors reused across the cases. In the box they appear with a full stop added, followed
// by any line about the model.
const QString kTimeOut = QStringLiteral("Timeout expired");
const QString kEof = QStringLiteral("Unexpected EOF from the server");

using Box = ShrinkOutcome::Box;

// clang-format off
const ProcedureCase kProcedureCases[] = {
    // The cases of a shrink, per kind of server where the state read differs.
    {"full_switched_and_back_2008r2", kSql2008R2, kPubs,
     {state(kSql2008R2, "FULL"), shrunk(128)}, {Sent::State, Sent::Plan},
     Box::Information, kDone, 128},
    {"full_switched_and_back_2016", kSql2016, kPubs,
     {state(kSql2016, "FULL"), shrunk(128)}, {Sent::State, Sent::Plan},
     Box::Information, kDone, 128},
    {"bulk_logged_switched_and_back", kSql2022, kPubs,
     {state(kSql2022, "BULK_LOGGED"), shrunk(128)}, {Sent::State, Sent::Plan},
     Box::Information, kDone, 128},
    {"full_ticked_stays_simple", kSql2022, kPubsTicked,
     {state(kSql2022, "FULL"), shrunk(128)}, {Sent::State, Sent::Plan},
     Box::Information, kDone + u'\n' + kNowSimple, 128},
    {"simple_checkpointed", kSql2022, kPubs,
     {state(kSql2022, "SIMPLE"), shrunk(128)}, {Sent::State, Sent::Plan},
     Box::Information, kDone, 128},
    {"mirrored_shrunk_as_is", kSql2008R2, kPubs,
     {state(kSql2008R2, "FULL", false, true), shrunk(128)}, {Sent::State, Sent::Plan},
     Box::Information, kDone, 128},
    {"mirrored_ticked_refused", kSql2016, kPubsTicked,
     {state(kSql2016, "FULL", false, true)}, {Sent::State},
     Box::Warning, kPartneredRefused, std::nullopt},
    {"availability_group_shrunk_as_is", kSql2022, kPubs,
     {state(kSql2022, "FULL", true), shrunk(128)}, {Sent::State, Sent::Plan},
     Box::Information, kDone, 128},
    {"availability_group_ticked_refused", kSql2022, kPubsTicked,
     {state(kSql2022, "FULL", true)}, {Sent::State},
     Box::Warning, kPartneredRefused, std::nullopt},
    {"unknown_model_refused", kSql2022, kPubs,
     {state(kSql2022, "PSEUDO")}, {Sent::State},
     Box::Warning, QStringLiteral("无法识别数据库的恢复模式：PSEUDO"), std::nullopt},
    {"database_gone", kSql2022, kPubs, {noSuchDatabase()}, {Sent::State},
     Box::Warning, QStringLiteral("数据库不存在：pubs"), std::nullopt},
    // The file stays above its target: the box says why, after what the server printed.
    {"held_log_names_the_reason", kSql2022, kPubs,
     {state(kSql2022, "FULL"),
      shrunk(750, "ACTIVE_TRANSACTION",
             {QStringLiteral("Cannot shrink log file 2 (pubs_log) because the logical log file "
                             "located at the end of the file is in use.")})},
     {Sent::State, Sent::Plan}, Box::Warning,
     QStringLiteral("Log文件未能收缩到目标大小，当前大小：6000 KB\n"
                    "Cannot shrink log file 2 (pubs_log) because the logical log file located at "
                    "the end of the file is in use.\n"
                    "日志无法截断的原因：ACTIVE_TRANSACTION，请用DBCC OPENTRAN找出未结束的事务并将其"
                    "结束。"), 750},
    // Exactly the target in whole megabytes is reached; a page more is not.
    {"one_megabyte_is_the_target", kSql2022, kPubs,
     {state(kSql2022, "SIMPLE"), shrunk(128)}, {Sent::State, Sent::Plan},
     Box::Information, kDone, 128},
    {"a_page_above_is_not", kSql2022, kPubs,
     {state(kSql2022, "SIMPLE"), shrunk(129, "LOG_BACKUP")}, {Sent::State, Sent::Plan},
     Box::Warning, QStringLiteral("Log文件未能收缩到目标大小，当前大小：1032 KB\n"
                                  "日志无法截断的原因：LOG_BACKUP，请先备份事务日志（BACKUP LOG），"
                                  "再收缩。"), 129},

    // The state read: its failure is all, nothing else is sent.
    {"state_read_fails", kSql2022, kPubs, {failure(kEof, true)}, {Sent::State},
     Box::Error, kEof + u'.', std::nullopt},

    // Failures of the batch that switched the model.
    {"time_out_at_the_checkpoint", kSql2022, kPubs,
     {state(kSql2022, "FULL"), failure(kTimeOut), model("SIMPLE"), done()},
     {Sent::State, Sent::Plan, Sent::ModelRead, Sent::SetBack},
     Box::Error, QStringLiteral("Timeout expired.\n恢复模式已还原为FULL。"), std::nullopt},
    {"time_out_ticked_stays_simple", kSql2022, kPubsTicked,
     {state(kSql2022, "FULL"), failure(kTimeOut), model("SIMPLE")},
     {Sent::State, Sent::Plan, Sent::ModelRead},
     Box::Error, QStringLiteral("Timeout expired.\n") + kNowSimple, std::nullopt},
    {"time_out_before_anything_ran", kSql2022, kPubs,
     {state(kSql2022, "FULL"), failure(kTimeOut), model("FULL")},
     {Sent::State, Sent::Plan, Sent::ModelRead},
     Box::Error, QStringLiteral("Timeout expired."), std::nullopt},
    {"link_drops_before_anything_ran", kSql2022, kPubs,
     {state(kSql2022, "FULL"), failure(kEof, true), model("FULL")},
     {Sent::State, Sent::Plan, Sent::ModelRead},
     Box::Error, QStringLiteral("Unexpected EOF from the server."), std::nullopt},
    {"bulk_logged_set_back_to_bulk_logged", kSql2022, kPubs,
     {state(kSql2022, "BULK_LOGGED"), failure(kTimeOut), model(" simple "), done()},
     {Sent::State, Sent::Plan, Sent::ModelRead, Sent::SetBack},
     Box::Error, QStringLiteral("Timeout expired.\n恢复模式已还原为BULK_LOGGED。"), std::nullopt,
     QStringLiteral("BULK_LOGGED")},
    {"link_drops_after_the_switch", kSql2022, kPubs,
     {state(kSql2022, "FULL"), failure(kEof, true), model("SIMPLE"), done()},
     {Sent::State, Sent::Plan, Sent::ModelRead, Sent::SetBack},
     Box::Error, QStringLiteral("Unexpected EOF from the server.\n恢复模式已还原为FULL。"),
     std::nullopt},
    {"a_later_statement_fails_after_the_shrink", kSql2022, kPubs,
     {state(kSql2022, "FULL"), shrunkThenFailed(128, QStringLiteral("ALTER DATABASE statement failed")),
      model("SIMPLE"), done()},
     {Sent::State, Sent::Plan, Sent::ModelRead, Sent::SetBack},
     Box::Error, QStringLiteral("ALTER DATABASE statement failed.\n恢复模式已还原为FULL。"), 128},
    {"the_set_back_fails", kSql2022, kPubs,
     {state(kSql2022, "FULL"), failure(kTimeOut), model("SIMPLE"),
      failure(QStringLiteral("ALTER DATABASE statement failed"))},
     {Sent::State, Sent::Plan, Sent::ModelRead, Sent::SetBack},
     Box::Error, QStringLiteral("Timeout expired.\n恢复模式未能还原，数据库仍为SIMPLE："
                                "ALTER DATABASE statement failed."), std::nullopt},
    {"the_model_cannot_be_read_again", kSql2022, kPubs,
     {state(kSql2022, "FULL"), failure(kTimeOut), failure(QStringLiteral("Deadlock"))},
     {Sent::State, Sent::Plan, Sent::ModelRead},
     Box::Error, QStringLiteral("Timeout expired.\n未能读取恢复模式，数据库可能仍为SIMPLE："
                                "Deadlock."), std::nullopt},
    {"the_database_is_gone_when_read_again", kSql2022, kPubs,
     {state(kSql2022, "FULL"), failure(kTimeOut), noSuchDatabase()},
     {Sent::State, Sent::Plan, Sent::ModelRead},
     Box::Error, QStringLiteral("Timeout expired."), std::nullopt},
    // A batch that never switched reads nothing again.
    {"simple_batch_fails", kSql2022, kPubs,
     {state(kSql2022, "SIMPLE"), failure(kTimeOut)}, {Sent::State, Sent::Plan},
     Box::Error, QStringLiteral("Timeout expired."), std::nullopt},
    {"partnered_batch_fails", kSql2016, kPubs,
     {state(kSql2016, "FULL", true), failure(kEof, true)}, {Sent::State, Sent::Plan},
     Box::Error, QStringLiteral("Unexpected EOF from the server."), std::nullopt},
    // Two errors of one statement: both lines, each ended by the box's rule.
    {"a_refusal_with_two_errors", kSql2022, kPubs,
     {state(kSql2022, "FULL"),
      failure(QStringLiteral("ALTER DATABASE statement failed\nUser does not have permission to "
                             "alter database 'pubs'")), model("FULL")},
     {Sent::State, Sent::Plan, Sent::ModelRead},
     Box::Error, QStringLiteral("ALTER DATABASE statement failed.\nUser does not have permission "
                                "to alter database 'pubs'"), std::nullopt},

    // The operator cancelled the shrink batch: as after a time-out, with the operator's own
    // decision as the first line.
    {"cancelled_after_the_switch", kSql2022, kPubs,
     {state(kSql2022, "FULL"), cancelled(), model("SIMPLE"), done()},
     {Sent::State, Sent::Plan, Sent::ModelRead, Sent::SetBack},
     Box::Error, QStringLiteral("操作已取消。\n恢复模式已还原为FULL。"), std::nullopt},
    {"cancelled_before_anything_ran", kSql2022, kPubs,
     {state(kSql2022, "FULL"), cancelled(), model("FULL")},
     {Sent::State, Sent::Plan, Sent::ModelRead},
     Box::Error, QStringLiteral("操作已取消。"), std::nullopt},
    {"cancelled_ticked_stays_simple", kSql2016, kPubsTicked,
     {state(kSql2016, "FULL"), cancelled(), model("SIMPLE")},
     {Sent::State, Sent::Plan, Sent::ModelRead},
     Box::Error, QStringLiteral("操作已取消。\n") + kNowSimple, std::nullopt},
    {"cancelled_and_the_set_back_fails", kSql2022, kPubs,
     {state(kSql2022, "FULL"), cancelled(), model("SIMPLE"),
      failure(QStringLiteral("ALTER DATABASE statement failed"))},
     {Sent::State, Sent::Plan, Sent::ModelRead, Sent::SetBack},
     Box::Error, QStringLiteral("操作已取消。\n恢复模式未能还原，数据库仍为SIMPLE："
                                "ALTER DATABASE statement failed."), std::nullopt},
    {"cancelled_simple_batch", kSql2022, kPubs,
     {state(kSql2022, "SIMPLE"), cancelled()}, {Sent::State, Sent::Plan},
     Box::Error, QStringLiteral("操作已取消。"), std::nullopt},
    {"cancelled_partnered_batch", kSql2008R2, kPubs,
     {state(kSql2008R2, "FULL", false, true), cancelled()}, {Sent::State, Sent::Plan},
     Box::Error, QStringLiteral("操作已取消。"), std::nullopt},

    // A whole chain: the operator chooses.
    {"chain_backed_up_2022", kSql2022, kPubs,
     {chained(kSql2022), directory(kSql2022, "D:\\Backup"), shrunk(128)},
     {Sent::State, Sent::Directory, Sent::Backup}, Box::Information,
     kDone + QStringLiteral("\n日志已备份到：D:\\Backup\\pubs_log_20261213054800.trn"), 128,
     QStringLiteral("FULL"), ChainAnswer::BackUp},
    {"chain_backed_up_2016_bulk_logged", kSql2016, kPubs,
     {chained(kSql2016, "BULK_LOGGED"), directory(kSql2016, "/var/opt/mssql/backup/"),
      shrunk(128)},
     {Sent::State, Sent::Directory, Sent::Backup}, Box::Information,
     kDone + QStringLiteral("\n日志已备份到：/var/opt/mssql/backup/pubs_log_20261213054800.trn"),
     128, QStringLiteral("FULL"), ChainAnswer::BackUp},
    {"chain_backup_to_a_file_the_operator_typed", kSql2008R2, kPubs,
     {chained(kSql2008R2), failure(QStringLiteral("The EXECUTE permission was denied")),
      shrunk(750, "ACTIVE_TRANSACTION")},
     {Sent::State, Sent::Directory, Sent::Backup}, Box::Warning,
     QStringLiteral("Log文件未能收缩到目标大小，当前大小：6000 KB\n日志无法截断的原因："
                    "ACTIVE_TRANSACTION，请用DBCC OPENTRAN找出未结束的事务并将其结束。\n"
                    "日志已备份到：E:\\l.trn"), 750, QStringLiteral("FULL"),
     ChainAnswer::BackUp, std::optional<QString>(QStringLiteral("E:\\l.trn"))},
    {"chain_backup_refused", kSql2022, kPubs,
     {chained(kSql2022), directory(kSql2022, "D:\\Backup"),
      failure(QStringLiteral("Cannot open backup device 'D:\\Backup\\pubs_log_20261213054800"
                             ".trn'. Operating system error 3(The system cannot find the path "
                             "specified.)\nBACKUP LOG is terminating abnormally"))},
     {Sent::State, Sent::Directory, Sent::Backup}, Box::Error,
     QStringLiteral("Cannot open backup device 'D:\\Backup\\pubs_log_20261213054800.trn'. "
                    "Operating system error 3(The system cannot find the path specified.)\n"
                    "BACKUP LOG is terminating abnormally."), std::nullopt,
     QStringLiteral("FULL"), ChainAnswer::BackUp},
    {"chain_backup_cancelled", kSql2022, kPubs,
     {chained(kSql2022), directory(kSql2022, "D:\\Backup"), cancelled()},
     {Sent::State, Sent::Directory, Sent::Backup}, Box::Error, QStringLiteral("操作已取消。"),
     std::nullopt, QStringLiteral("FULL"), ChainAnswer::BackUp},
    {"chain_backup_file_cancelled", kSql2022, kPubs,
     {chained(kSql2022), directory(kSql2022, "D:\\Backup")}, {Sent::State, Sent::Directory},
     Box::None, QString(), std::nullopt, QStringLiteral("FULL"), ChainAnswer::BackUp,
     std::optional<QString>()},
    {"chain_backup_file_empty", kSql2022, kPubs,
     {chained(kSql2022), directory(kSql2022, "D:\\Backup")}, {Sent::State, Sent::Directory},
     Box::Warning, QStringLiteral("备份文件不能为空"), std::nullopt, QStringLiteral("FULL"),
     ChainAnswer::BackUp, std::optional<QString>(QString())},
    {"chain_switched_to_simple_and_back", kSql2022, kPubs,
     {chained(kSql2022), shrunk(128)}, {Sent::State, Sent::Plan}, Box::Information,
     kDone + u'\n' + kChainBroken, 128, QStringLiteral("FULL"), ChainAnswer::SwitchToSimple},
    {"chain_question_cancelled", kSql2022, kPubs, {chained(kSql2022)}, {Sent::State}, Box::None,
     QString(), std::nullopt, QStringLiteral("FULL"), ChainAnswer::Cancel},
    {"chain_ticked_continues_to_simple", kSql2022, kPubsTicked,
     {chained(kSql2022), shrunk(128)}, {Sent::State, Sent::Plan}, Box::Information,
     kDone + u'\n' + kNowSimple, 128, QStringLiteral("FULL"), ChainAnswer::Continue},
    {"chain_ticked_cancelled", kSql2022, kPubsTicked, {chained(kSql2022)}, {Sent::State},
     Box::None, QString(), std::nullopt, QStringLiteral("FULL"), ChainAnswer::Cancel},
    {"chain_in_a_group_shrunk_as_is", kSql2022, kPubs,
     {chained(kSql2022, "FULL", true), shrunk(128)}, {Sent::State, Sent::Plan},
     Box::Information, kDone, 128, QStringLiteral("FULL"), ChainAnswer::ShrinkAsIs},
    {"chain_in_a_group_backed_up", kSql2016, kPubs,
     {chained(kSql2016, "FULL", true), directory(kSql2016, "D:\\Backup"), shrunk(128)},
     {Sent::State, Sent::Directory, Sent::Backup}, Box::Information,
     kDone + QStringLiteral("\n日志已备份到：D:\\Backup\\pubs_log_20261213054800.trn"), 128,
     QStringLiteral("FULL"), ChainAnswer::BackUp},
    // In a group with the box ticked nothing is asked: the switch is refused as always.
    {"chain_in_a_group_ticked_refused", kSql2022, kPubsTicked,
     {chained(kSql2022, "FULL", true)}, {Sent::State}, Box::Warning, kPartneredRefused,
     std::nullopt},

    // Version 12: the engine edition tells the services from SQL Server 2014.
    {"azure_sql_database_shrunk", kSql2014, kPubs, {shrunk(128)}, {Sent::Service},
     Box::Information, kDone, 128, QStringLiteral("FULL"), ChainAnswer::None, std::nullopt, 5},
    {"azure_sql_database_waits_for_its_own_log_backup", kSql2014, kPubs,
     {shrunk(750, "LOG_BACKUP")}, {Sent::Service}, Box::Warning,
     QStringLiteral("Log文件未能收缩到目标大小，当前大小：6000 KB\n日志无法截断的原因："
                    "LOG_BACKUP，服务每隔几分钟自动备份日志，请稍后再试。"),
     750, QStringLiteral("FULL"), ChainAnswer::None, std::nullopt, 5},
    {"azure_sql_database_open_transaction_as_anywhere", kSql2014, kPubs,
     {shrunk(750, "ACTIVE_TRANSACTION")}, {Sent::Service}, Box::Warning,
     QStringLiteral("Log文件未能收缩到目标大小，当前大小：6000 KB\n日志无法截断的原因："
                    "ACTIVE_TRANSACTION，请用DBCC OPENTRAN找出未结束的事务并将其结束。"),
     750, QStringLiteral("FULL"), ChainAnswer::None, std::nullopt, 5},
    {"azure_sql_database_ticked_sends_nothing", kSql2014, kPubsTicked, {}, {}, Box::Warning,
     QStringLiteral("Azure SQL 数据库只能使用完整恢复模式，日志由服务自动备份。"), std::nullopt,
     QStringLiteral("FULL"), ChainAnswer::None, std::nullopt, 5},
    {"managed_instance_shrunk", kSql2014, kPubs, {shrunk(128)}, {Sent::Service},
     Box::Information, kDone, 128, QStringLiteral("FULL"), ChainAnswer::None, std::nullopt, 8},
    {"managed_instance_ticked_sends_nothing", kSql2014, kPubsTicked, {}, {}, Box::Warning,
     QStringLiteral("托管实例的数据库只能使用完整恢复模式，日志由服务自动备份。"), std::nullopt,
     QStringLiteral("FULL"), ChainAnswer::None, std::nullopt, 8},
    {"managed_instance_cancelled", kSql2014, kPubs, {cancelled()}, {Sent::Service}, Box::Error,
     QStringLiteral("操作已取消。"), std::nullopt, QStringLiteral("FULL"), ChainAnswer::None,
     std::nullopt, 8},
    {"sql2014_takes_the_road_of_sql_server", kSql2014, kPubs,
     {state(kSql2014, "SIMPLE"), shrunk(128)}, {Sent::State, Sent::Plan}, Box::Information,
     kDone, 128, QStringLiteral("FULL"), ChainAnswer::None, std::nullopt, 3},

    // Servers before 2008: one batch.
    {"sql2000_shrunk", QStringLiteral("08.00.2039"), kPubs, {shrunk(128, QString())},
     {Sent::Legacy}, Box::Information, kDone, 128},
    {"sql2005_not_reached", QStringLiteral("09.00.5000"), kPubs,
     {shrunk(512, QString(), {QStringLiteral("Cannot shrink log file 2 (pubs_log) because all "
                                             "logical log files are in use.")})},
     {Sent::Legacy}, Box::Warning,
     QStringLiteral("Log文件未能收缩到目标大小，当前大小：4096 KB\nCannot shrink log file 2 "
                    "(pubs_log) because all logical log files are in use."), 512},
    {"sql2005_clause_fails_after_the_shrink", QStringLiteral("09.00.5000"), kPubsTicked,
     {shrunkThenFailed(128, QStringLiteral("The database option is denied"))}, {Sent::Legacy},
     Box::Error, QStringLiteral("The database option is denied."), 128},
    {"sql2000_fails", QStringLiteral("08.00.2039"), kPubs,
     {failure(QStringLiteral("Could not locate file 'pubs_log' in sysfiles"))}, {Sent::Legacy},
     Box::Error, QStringLiteral("Could not locate file 'pubs_log' in sysfiles."), std::nullopt},
};
// clang-format on

class Procedure : public testing::TestWithParam<ProcedureCase> {};

// The server plays the case's answers with its edition, and the operator gives the case's reply
// and file. The question must have been asked exactly when the case names a reply other than None.
TEST_P(Procedure, SendsTheCasesBatchesAndSaysWhatIsTrue)
{
    const ProcedureCase& c = GetParam();
    ScriptedServer server(c.version, c.answers);
    server.edition = c.edition;
    ScriptedOperator person;
    person.answer = c.answer;
    person.file = c.file;
    const ShrinkOutcome outcome = shrink(server, person, c.request);
    EXPECT_EQ(person.asked.has_value(), c.answer != ChainAnswer::None);

    // For 12.00 this is Sql2012On even in the service cases. That does no harm, because those
    // cases never send the state read.
    const ServerKind versionKind = serverKind(c.version); // the services never read a state
    QStringList expected;
    for (Sent kind : c.sent) {
        switch (kind) {
        case Sent::State:
            expected << databaseStateQuery(c.request.database, versionKind);
            break;
        case Sent::Plan: {
            // The plan's own batch, for the state the server answered.
            const auto read = readDatabaseState(c.answers.front().result, versionKind);
            expected << planShrink(c.request, *read, c.answer).batch;
            break;
        }
        case Sent::Directory:
            expected << backupDirectoryQuery(c.version);
            break;
        case Sent::Service:
            expected << serviceShrinkBatch(c.request, serverKind(c.version, c.edition));
            break;
        case Sent::Backup:
            // The file the operator typed when the case sets a non-empty optional, otherwise the
            // proposal the operator was shown.
            expected << backupShrinkBatch(c.request,
                                          c.file && *c.file ? **c.file : person.proposed);
            break;
        case Sent::ModelRead:
            expected << recoveryModelQuery(c.request.database);
            break;
        case Sent::SetBack:
            // The set-back names modelBefore, which is FULL unless a case sets another, as the
            // BULK_LOGGED case does.
            expected << setRecoveryStatement(c.request.database, c.modelBefore);
            break;
        case Sent::Legacy:
            expected << shrinkBatch(c.request);
            break;
        }
    }
    EXPECT_EQ(server.sent, expected);
    // Only the batch that works on the log goes as long work, and only from 2008 on (2000 and
    // 2005 keep their time-out).
    auto plan = std::find(c.sent.begin(), c.sent.end(), Sent::Plan);
    for (Sent longWork : {Sent::Backup, Sent::Service}) {
        if (plan == c.sent.end()) {
            plan = std::find(c.sent.begin(), c.sent.end(), longWork);
        }
    }
    // Only that one batch may appear in longBatches: the state read, the directory read, the model
    // read and the set-back all go through run.
    EXPECT_EQ(server.longBatches, plan == c.sent.end()
                                      ? QStringList()
                                      : QStringList{expected.at(plan - c.sent.begin())});
    EXPECT_EQ(int(outcome.box), int(c.box));
    EXPECT_EQ(outcome.text, c.text);
    // pages must be unset where no shrink size came back, including every case refused before the
    // shrink.
    EXPECT_EQ(outcome.pages, c.pages);
}

INSTANTIATE_TEST_SUITE_P(Workflow, Procedure, testing::ValuesIn(kProcedureCases), rows::name);

// ---- A link lost before or during OK -----------------------------------------------------------

// For the roads that ask the operator nothing.
ScriptedOperator nobody;

// The closed link reports an empty version. If the procedure read the kind without reconnecting,
// it would take the road before 2008 and send the legacy batch.
TEST(ProcedureLink, ALinkLostBeforeOkIsMadeAgainBeforeTheKindIsRead)
{
    ScriptedServer server(kSql2022, {state(kSql2022, "SIMPLE"), shrunk(128)});
    server.dropLink();
    const ShrinkOutcome outcome = shrink(server, nobody, kPubs);
    EXPECT_EQ(server.reconnects, 1);
    // The 2022 road, not the batch of the servers before 2008.
    ASSERT_EQ(server.sent.size(), 2);
    // The first batch is the 2022 state read, so the kind was read after the one reconnect.
    EXPECT_EQ(server.sent[0], databaseStateQuery(kPubs.database, ServerKind::Sql2012On));
    EXPECT_EQ(outcome.text, kDone);
}

TEST(ProcedureLink, AConnectThatFailsBeforeOkSendsNothing)
{
    // With no answers scripted, any batch sent would fail the test as unexpected.
    ScriptedServer server(kSql2022, {});
    server.dropLink();
    server.refuseReconnect = true;
    const ShrinkOutcome outcome = shrink(server, nobody, kPubs);
    EXPECT_TRUE(server.sent.isEmpty());
    EXPECT_EQ(outcome.box, Box::Error);
    // The connect error comes back as the box's text with a full stop added.
    EXPECT_EQ(outcome.text, QStringLiteral("Unable to connect: Adaptive Server is unavailable."));
}

TEST(ProcedureLink, AfterADropTheModelIsReadOverANewConnectionOrSaidUnknown)
{
    {
        // The EOF answer closes the link. The model read needs a reconnect, then finds SIMPLE, so
        // the set-back restores FULL.
        ScriptedServer server(
            kSql2022, {state(kSql2022, "FULL"), failure(kEof, true), model("SIMPLE"), done()});
        EXPECT_EQ(shrink(server, nobody, kPubs).text,
                  QStringLiteral("Unexpected EOF from the server.\n恢复模式已还原为FULL。"));
        EXPECT_EQ(server.reconnects, 1);
    }
    {
        // With the reconnect refused, the model cannot be read. The box adds the connect error and
        // says the database may still be SIMPLE.
        ScriptedServer server(kSql2022, {state(kSql2022, "FULL"), failure(kEof, true)});
        server.refuseReconnect = true;
        EXPECT_EQ(shrink(server, nobody, kPubs).text,
                  QStringLiteral("Unexpected EOF from the server.\n未能读取恢复模式，数据库可能仍为"
                                 "SIMPLE：Unable to connect: Adaptive Server is unavailable."));
        // Only the state read and the plan were sent; the model read was never attempted.
        EXPECT_EQ(server.sent.size(), 2); // nothing after the failed connect
    }
}

// A batch whose results lack what the procedure reads fails as the database layer words it.
TEST(ProcedureResults, ALackingColumnOrRowSetIsAFailure)
{
    Answer noSize = shrunk(128);
    // Column 2 is CurrentSize; renaming it leaves the shrink's row set without the field the
    // procedure reads.
    noSize.result.rowSets.front().columns[2] = QStringLiteral("Size");
    {
        ScriptedServer server(QStringLiteral("08.00.2039"), {noSize});
        // On the road before 2008 this one batch is the whole procedure, so its missing field is
        // the whole outcome.
        EXPECT_EQ(shrink(server, nobody, kPubs).text,
                  QStringLiteral("Query: Field 'CurrentSize' not found."));
    }
    {
        ScriptedServer server(kSql2022, {done()});
        // An empty success that answers the state read lacks every row set.
        EXPECT_EQ(shrink(server, nobody, kPubs).text,
                  QStringLiteral("Query: CommandText does not return a result set."));
    }
    {
        // After the malformed shrink answer the model is read again. FULL means nothing was
        // switched, so no set-back is sent and the box shows only the field error.
        ScriptedServer server(kSql2022, {state(kSql2022, "FULL"), noSize, model("FULL")});
        const ShrinkOutcome outcome = shrink(server, nobody, kPubs);
        EXPECT_EQ(outcome.box, Box::Error);
        EXPECT_EQ(outcome.text, QStringLiteral("Query: Field 'CurrentSize' not found."));
    }
}

} // namespace
