<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Application</name>
    <message>
        <source>未知错误</source>
        <translation>Unknown error</translation>
    </message>
</context>
<context>
    <name>Caption</name>
    <message>
        <source>（logshrink %1 版）</source>
        <translation> (logshrink %1)</translation>
    </message>
</context>
<context>
    <name>ConnectFailure</name>
    <message>
        <source>无法连接主机%1上的实例%2：SQL Server Browser不知道这个实例，或者实例没有运行</source>
        <translation>Cannot connect to the instance %2 on %1: the SQL Server Browser does not know it, or it is not running</translation>
    </message>
    <message>
        <source>连接MS SQL SERVER服务器出错</source>
        <translation>Connecting to the SQL Server failed</translation>
    </message>
</context>
<context>
    <name>MessageBox</name>
    <message>
        <source>提示</source>
        <translation>Log Shrink</translation>
    </message>
</context>
<context>
    <name>ProgressDialog</name>
    <message>
        <source>提示</source>
        <translation>Log Shrink</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>已用时间：%1</source>
        <translation>Elapsed: %1</translation>
    </message>
</context>
<context>
    <name>ResizeDialog</name>
    <message>
        <source>Log文件：</source>
        <translation>Log file:</translation>
    </message>
    <message>
        <source>现在的大小：</source>
        <translation>Current size:</translation>
    </message>
    <message>
        <source>虚拟日志文件：</source>
        <translation>Virtual log files:</translation>
    </message>
    <message>
        <source>%1 个</source>
        <translation>%1</translation>
    </message>
    <message>
        <source>未知</source>
        <translation>unknown</translation>
    </message>
    <message>
        <source>新的大小：</source>
        <translation>New size:</translation>
    </message>
    <message>
        <source>MB</source>
        <translation>MB</translation>
    </message>
    <message>
        <source>自动增长：</source>
        <translation>Autogrowth:</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>MS SQL SERVER日志收缩工具</source>
        <translation>MS SQL Server Log Shrink</translation>
    </message>
    <message>
        <source>服务器名：</source>
        <translation>Server:</translation>
    </message>
    <message>
        <source>用户名：</source>
        <translation>Login:</translation>
    </message>
    <message>
        <source>密码：</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>数据库：</source>
        <translation>Database:</translation>
    </message>
    <message>
        <source>收缩到：</source>
        <translation>Shrink to:</translation>
    </message>
    <message>
        <source>M</source>
        <translation>MB</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Log文件：</source>
        <translation>Log file:</translation>
    </message>
    <message>
        <source>日志文件以后不再增大</source>
        <translation>Keep the log from growing again</translation>
    </message>
    <message>
        <source>Log文件位置：</source>
        <translation>Path:</translation>
    </message>
    <message>
        <source>Log文件大小：</source>
        <translation>Size:</translation>
    </message>
    <message>
        <source>Log文件使用：</source>
        <translation>Usage:</translation>
    </message>
    <message>
        <source>调整大小…</source>
        <translation>Resize…</translation>
    </message>
    <message>
        <source>服务器名不能为空</source>
        <translation>Type the server name</translation>
    </message>
    <message>
        <source>用户名不能为空</source>
        <translation>Type the login</translation>
    </message>
    <message>
        <source>数据库名不能为空</source>
        <translation>Choose a database</translation>
    </message>
    <message>
        <source>Log文件不能为空</source>
        <translation>Choose a log file</translation>
    </message>
    <message>
        <source>收缩大小不能为空</source>
        <translation>Type the size to shrink to</translation>
    </message>
    <message>
        <source>收缩大小必须是整数</source>
        <translation>The size to shrink to must be a whole number of MB</translation>
    </message>
</context>
<context>
    <name>TrustPrompt</name>
    <message>
        <source>证书是服务器自己签发的（自签名），没有受信任的机构为它担保。</source>
        <translation>The server issued the certificate itself (self-signed): no trusted authority vouches for it.</translation>
    </message>
    <message>
        <source>签发证书的机构不受信任。</source>
        <translation>The authority that issued the certificate is not trusted.</translation>
    </message>
    <message>
        <source>证书上的名称不是输入的服务器名。</source>
        <translation>The name on the certificate is not the server name typed.</translation>
    </message>
    <message>
        <source>证书已过期。</source>
        <translation>The certificate has expired.</translation>
    </message>
    <message>
        <source>证书尚未生效。</source>
        <translation>The certificate is not valid yet.</translation>
    </message>
    <message>
        <source>证书链无效。</source>
        <translation>The certificate chain is not valid.</translation>
    </message>
    <message>
        <source>主题：%1
颁发者：%2
有效期：%3 至 %4
SHA-256 指纹：%5</source>
        <translation>Subject: %1
Issuer: %2
Valid: %3 to %4
SHA-256 fingerprint: %5</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Log Shrink</translation>
    </message>
    <message>
        <source>无法确认服务器%1的身份，它出示的证书不受信任：</source>
        <translation>The identity of the server %1 cannot be confirmed: the certificate it presented is not trusted:</translation>
    </message>
    <message>
        <source>只有确认这是该服务器的证书时才连接：密码将发给出示它的一方。</source>
        <translation>Connect only if you know this is the server&apos;s certificate: the password goes to whoever presented it.</translation>
    </message>
    <message>
        <source>仅这次连接</source>
        <translation>Connect This Time</translation>
    </message>
    <message>
        <source>始终信任此证书</source>
        <translation>Always Trust</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>服务器%1出示的证书与以前信任的不同。可能有人冒充此服务器。

以前的 SHA-256 指纹：%2
现在的 SHA-256 指纹：%3</source>
        <translation>The server %1 presented a certificate other than the one trusted before. Someone may be posing as this server.

SHA-256 fingerprint before: %2
SHA-256 fingerprint now: %3</translation>
    </message>
    <message>
        <source>只有服务器的管理员确实换了证书时才连接。</source>
        <translation>Connect only if the server&apos;s administrator did replace the certificate.</translation>
    </message>
    <message>
        <source>连接并更新</source>
        <translation>Connect and Update</translation>
    </message>
    <message>
        <source>服务器%1不能加密连接：登录名和密码将以明文传输，网络路径上的任何人都能读到。</source>
        <translation>The server %1 cannot encrypt the connection: the login and password travel as plain text, and anyone on the network path can read them.</translation>
    </message>
    <message>
        <source>连接</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>始终允许此服务器</source>
        <translation>Always Allow</translation>
    </message>
</context>
<context>
    <name>Visible</name>
    <message>
        <source>&lt;U+%1&gt;</source>
        <extracomment>The mark that stands for an invisible character in a name, with its code point in hexadecimal; displayName() tells it from a name&apos;s own text by this shape, &quot;&lt;U+&quot; hex &quot;&gt;&quot;.</extracomment>
        <translation>&lt;U+%1&gt;</translation>
    </message>
</context>
<context>
    <name>WindowOperator</name>
    <message>
        <source>提示</source>
        <translation>Log Shrink</translation>
    </message>
    <message>
        <source>日志备份文件（服务器上的路径）：</source>
        <translation>Log backup file (a path on the server):</translation>
    </message>
</context>
<context>
    <name>Wording</name>
    <message>
        <source>备份日志后收缩</source>
        <translation>Back Up the Log, Then Shrink</translation>
    </message>
    <message>
        <source>改为简单恢复模式</source>
        <translation>Switch to SIMPLE</translation>
    </message>
    <message>
        <source>直接收缩</source>
        <translation>Shrink Only</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>数据库“%1”的日志备份链完整。改为简单恢复模式后，备份链将中断，以后也不能再做日志备份。
继续吗？</source>
        <translation>The log backup chain of the database &quot;%1&quot; is whole. Switching to the SIMPLE recovery model breaks it, and no more log backups can be made.
Continue?</translation>
    </message>
    <message>
        <source>数据库“%1”的日志备份链完整。
备份日志后收缩，备份链保持完整；改为简单恢复模式后收缩，备份链将中断。</source>
        <translation>The log backup chain of the database &quot;%1&quot; is whole.
Backing up the log before the shrink keeps the chain whole; switching to the SIMPLE recovery model for the shrink breaks it.</translation>
    </message>
    <message>
        <source>Log文件收缩成功！</source>
        <translation>The log file was shrunk.</translation>
    </message>
    <message>
        <source>Log文件未能收缩到目标大小，当前大小：%1</source>
        <translation>The log file could not be shrunk to the target size; its size now: %1</translation>
    </message>
    <message>
        <source>操作已取消。</source>
        <translation>Cancelled.</translation>
    </message>
    <message>
        <source>备份文件不能为空</source>
        <translation>Type the backup file</translation>
    </message>
    <message>
        <source>数据库不存在：%1</source>
        <translation>The database does not exist: %1</translation>
    </message>
    <message>
        <source>数据库处于可用性组或数据库镜像中，不能改为简单恢复模式</source>
        <translation>The database is in an availability group or a mirroring session and cannot be switched to the SIMPLE recovery model</translation>
    </message>
    <message>
        <source>无法识别数据库的恢复模式：%1</source>
        <translation>Unknown recovery model of the database: %1</translation>
    </message>
    <message>
        <source>Azure SQL 数据库只能使用完整恢复模式，日志由服务自动备份。</source>
        <translation>An Azure SQL Database keeps the FULL recovery model; the service backs up the log itself.</translation>
    </message>
    <message>
        <source>托管实例的数据库只能使用完整恢复模式，日志由服务自动备份。</source>
        <translation>A database of a Managed Instance keeps the FULL recovery model; the service backs up the log itself.</translation>
    </message>
    <message>
        <source>日志备份链已中断，请尽快做一次完整备份或差异备份。</source>
        <translation>The log backup chain is broken: make a full or differential backup soon.</translation>
    </message>
    <message>
        <source>恢复模式已还原为%1。</source>
        <translation>The recovery model was set back to %1.</translation>
    </message>
    <message>
        <source>恢复模式未能还原，数据库仍为%1：%2</source>
        <translation>The recovery model could not be set back; the database is still %1: %2</translation>
    </message>
    <message>
        <source>未能读取恢复模式，数据库可能仍为SIMPLE：%1</source>
        <translation>The recovery model could not be read; the database may still be SIMPLE: %1</translation>
    </message>
    <message>
        <source>数据库已改为简单恢复模式。</source>
        <translation>The database now uses the SIMPLE recovery model.</translation>
    </message>
    <message>
        <source>日志已备份到：%1</source>
        <translation>The log was backed up to: %1</translation>
    </message>
    <message>
        <source>服务每隔几分钟自动备份日志，请稍后再试。</source>
        <translation>The service backs up the log every few minutes; try again later.</translation>
    </message>
    <message>
        <source>请先备份事务日志（BACKUP LOG），再收缩。</source>
        <translation>Back up the transaction log (BACKUP LOG) first, then shrink.</translation>
    </message>
    <message>
        <source>请用DBCC OPENTRAN找出未结束的事务并将其结束。</source>
        <translation>Find the open transaction with DBCC OPENTRAN and end it.</translation>
    </message>
    <message>
        <source>复制的日志读取器或变更数据捕获作业落后，请确认它在运行。</source>
        <translation>The replication Log Reader or the change data capture job is behind; make sure it runs.</translation>
    </message>
    <message>
        <source>辅助副本尚未接收或重做日志，请检查可用性组的同步状态。</source>
        <translation>A secondary replica has not yet received or redone the log; check the availability group&apos;s synchronization.</translation>
    </message>
    <message>
        <source>镜像数据库落后，请检查数据库镜像的状态。</source>
        <translation>The mirror database is behind; check the state of the mirroring session.</translation>
    </message>
    <message>
        <source>请等待正在进行的备份或还原结束。</source>
        <translation>Wait for the running backup or restore to end.</translation>
    </message>
    <message>
        <source>请执行CHECKPOINT后重试。</source>
        <translation>Run CHECKPOINT and try again.</translation>
    </message>
    <message>
        <source>这是暂时的状态，请稍后重试。</source>
        <translation>This state passes; try again later.</translation>
    </message>
    <message>
        <source>日志无法截断的原因：%1，%2</source>
        <translation>The log cannot be truncated because of %1: %2</translation>
    </message>
    <message>
        <source>活动 %1%，VLF %2 个</source>
        <translation>%1% active, %2 VLFs</translation>
    </message>
    <message>
        <source>无权限查看</source>
        <translation>No permission</translation>
    </message>
    <message>
        <source>活动部分 %1 KB，结束于文件的第 %2 KB 处</source>
        <translation>Active part: %1 KB, ending at KB %2 of the file</translation>
    </message>
    <message>
        <source>日志释放之前，文件不能收缩到活动部分结束处以下。</source>
        <translation>Until the log is truncated, the file cannot shrink below the end of its active part.</translation>
    </message>
    <message>
        <source>VLF：共 %1 个，活动 %2 个</source>
        <translation>VLFs: %1, %2 of them active</translation>
    </message>
    <message>
        <source>没有阻止日志截断的原因（%1）。</source>
        <translation>Nothing keeps the log from being truncated (%1).</translation>
    </message>
    <message>
        <source>虚拟日志文件：%1 个。</source>
        <translation>Virtual log files: %1.</translation>
    </message>
    <message>
        <source>正在备份日志……</source>
        <translation>Backing up the log…</translation>
    </message>
    <message>
        <source>正在调整日志大小……</source>
        <translation>Resizing the log…</translation>
    </message>
    <message>
        <source>正在收缩日志……</source>
        <translation>Shrinking the log…</translation>
    </message>
    <message>
        <source>调整Log文件大小</source>
        <translation>Resize the Log File</translation>
    </message>
    <message>
        <source>Azure SQL Database 由服务管理日志文件的大小。</source>
        <translation>On Azure SQL Database the service manages the size of the log file.</translation>
    </message>
    <message>
        <source>新的大小不能为空</source>
        <translation>Type the new size</translation>
    </message>
    <message>
        <source>新的大小必须是整数</source>
        <translation>The new size must be a whole number of MB</translation>
    </message>
    <message>
        <source>新的大小必须大于现在的大小（%1）</source>
        <translation>The new size must be larger than the current size (%1)</translation>
    </message>
    <message>
        <source>自动增长必须是整数</source>
        <translation>The autogrowth must be a whole number of MB</translation>
    </message>
    <message>
        <source>自动增长必须大于 0，且不大于新的大小</source>
        <translation>The autogrowth must be above 0 and not above the new size</translation>
    </message>
    <message>
        <source>将分 %1 步增长（每步至多 8000 MB），增长后共约 %2 个 VLF。</source>
        <translation>Grows in %1 steps (at most 8000 MB each), to about %2 VLFs in all.</translation>
    </message>
    <message>
        <source>将分 %1 步增长（每步至多 8000 MB），新增约 %2 个 VLF。</source>
        <translation>Grows in %1 steps (at most 8000 MB each), adding about %2 VLFs.</translation>
    </message>
    <message>
        <source>Log文件已调整为 %1 MB，自动增长 %2 MB，共 %3 个 VLF。</source>
        <translation>The log file is now %1 MB, with an autogrowth of %2 MB and %3 VLFs.</translation>
    </message>
    <message>
        <source>Log文件已调整为 %1 MB，自动增长 %2 MB。</source>
        <translation>The log file is now %1 MB, with an autogrowth of %2 MB.</translation>
    </message>
    <message>
        <source>Log文件现在的大小：%1。</source>
        <translation>The log file&apos;s size now: %1.</translation>
    </message>
    <message>
        <source>找不到主机%1：这个名称无法解析</source>
        <translation>The host %1 cannot be found: its name does not resolve</translation>
    </message>
    <message>
        <source>无法连接主机%1的端口%2：那里没有SQL Server在运行，或者连接被阻挡</source>
        <translation>Cannot connect to port %2 of %1: no SQL Server runs there, or the connection is blocked</translation>
    </message>
    <message>
        <source>主机%1的端口%2没有及时应答</source>
        <translation>Port %2 of %1 did not answer in time</translation>
    </message>
    <message>
        <source>主机%1的端口%2没有像SQL Server那样应答（%3）</source>
        <translation>Port %2 of %1 did not answer as SQL Server does (%3)</translation>
    </message>
    <message>
        <source>无法与主机%1的端口%2建立加密连接：%3</source>
        <translation>Cannot make an encrypted connection to port %2 of %1: %3</translation>
    </message>
    <message>
        <source>主机%1的SQL Browser不知道实例%2，也没有列出别的实例</source>
        <translation>The SQL Browser on %1 does not know the instance %2 and lists no other</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>主机%1的SQL Browser不知道实例%2；它列出的实例：%3</source>
        <translation>The SQL Browser on %1 does not know the instance %2; the instances it lists: %3</translation>
    </message>
    <message>
        <source>主机%1上的实例%2没有启用TCP/IP</source>
        <translation>The instance %2 on %1 does not have TCP/IP enabled</translation>
    </message>
    <message>
        <source>无法查找主机%1上的实例%2：SQL Browser（UDP 1434）没有应答</source>
        <translation>Cannot look up the instance %2 on %1: the SQL Browser (UDP 1434) did not answer</translation>
    </message>
    <message>
        <source>记住的信任设置无法读取，已忽略：%1</source>
        <translation>The remembered trust settings cannot be read and were ignored: %1</translation>
    </message>
    <message>
        <source>服务器的证书不在有效期内（%1 至 %2），无法建立受信任的加密连接</source>
        <translation>The server&apos;s certificate is not valid now (%1 to %2): no trusted encrypted connection can be made</translation>
    </message>
    <message>
        <source>服务器在登录时出示的证书不是检查过的那一张，登录已中止</source>
        <translation>At login the server presented a certificate other than the one checked; the login was stopped</translation>
    </message>
    <message>
        <source>这个回答无法记住，下次连接时还会询问：%1</source>
        <translation>This answer cannot be remembered; you will be asked again next time: %1</translation>
    </message>
</context>
</TS>
