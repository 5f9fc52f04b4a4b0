#include "link/TrustPrompt.h"

#include "text/Visible.h"
#include "widgets/MessageBox.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;

namespace {

QString doubtLine(trust::Doubt doubt)
{
    switch (doubt) {
    case trust::Doubt::SelfSigned:
        return QCoreApplication::translate(
            "TrustPrompt", "证书是服务器自己签发的（自签名），没有受信任的机构为它担保。");
    case trust::Doubt::UnknownIssuer:
        return QCoreApplication::translate("TrustPrompt", "签发证书的机构不受信任。");
    case trust::Doubt::OtherName:
        return QCoreApplication::translate("TrustPrompt", "证书上的名称不是输入的服务器名。");
    case trust::Doubt::Expired:
        return QCoreApplication::translate("TrustPrompt", "证书已过期。");
    case trust::Doubt::NotYetValid:
        return QCoreApplication::translate("TrustPrompt", "证书尚未生效。");
    case trust::Doubt::BrokenChain:
        break;
    }
    return QCoreApplication::translate("TrustPrompt", "证书链无效。");
}

// What the certificate is, for an operator who compares it with what the server's
// administrator reads on the server.
QString certificateLines(const trust::Certificate& certificate)
{
    const QString format = u"yyyy-MM-dd HH:mm 'UTC'"_s;
    return QCoreApplication::translate("TrustPrompt",
                                       "主题：%1\n颁发者：%2\n有效期：%3 至 %4\nSHA-256 指纹：%5")
        .arg(text::visible(certificate.subject()), text::visible(certificate.issuer()),
             certificate.notBefore().toString(format), certificate.notAfter().toString(format),
             certificate.sha256Fingerprint());
}

QString withWarning(const QString& text, const QString& storeWarning)
{
    return storeWarning.isEmpty() ? text : text + u"\n\n"_s + storeWarning;
}

// Asks with the buttons given, the last of them the cancel; returns the index of the one
// clicked, the cancel's for Escape and the title bar's close.
int ask(QWidget* window, QMessageBox::Icon icon, const QString& text, const QStringList& answers)
{
    QMessageBox box(icon, QCoreApplication::translate("TrustPrompt", "提示"), text,
                    QMessageBox::NoButton, window);
    box.setTextFormat(Qt::PlainText);
    std::vector<QPushButton*> buttons;
    for (qsizetype i = 0; i < answers.size(); ++i) {
        const bool cancel = i + 1 == answers.size();
        buttons.push_back(
            box.addButton(answers[i], cancel ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
    }
    box.setDefaultButton(buttons.back());
    box.setEscapeButton(buttons.back());
    // Wide enough for a fingerprint on one line: a box only as wide as its buttons breaks it
    // into pieces that are hard to compare with what the server's administrator reads.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(new QSpacerItem(680, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    box.exec();
    handBackActivation(window);
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (box.clickedButton() == buttons[i]) {
            return int(i);
        }
    }
    return int(buttons.size()) - 1;
}

TrustAsker::Answer answerOf(int clicked)
{
    switch (clicked) {
    case 0:
        return TrustAsker::Answer::OnlyThisTime;
    case 1:
        return TrustAsker::Answer::Always;
    default:
        return TrustAsker::Answer::Cancel;
    }
}

} // namespace

TrustAsker::Answer TrustPrompt::askUntrusted(const QString& server,
                                             const trust::Certificate& certificate,
                                             const QList<trust::Doubt>& doubts,
                                             const QString& storeWarning)
{
    QString text =
        QCoreApplication::translate("TrustPrompt", "无法确认服务器%1的身份，它出示的证书不受信任：")
            .arg(server);
    for (const trust::Doubt doubt : doubts) {
        text += u"\n· "_s + doubtLine(doubt);
    }
    text += u"\n\n"_s + certificateLines(certificate) + u"\n\n"_s +
            QCoreApplication::translate(
                "TrustPrompt", "只有确认这是该服务器的证书时才连接：密码将发给出示它的一方。");
    return answerOf(ask(m_window, QMessageBox::Warning, withWarning(text, storeWarning),
                        {QCoreApplication::translate("TrustPrompt", "仅这次连接"),
                         QCoreApplication::translate("TrustPrompt", "始终信任此证书"),
                         QCoreApplication::translate("TrustPrompt", "取消")}));
}

bool TrustPrompt::askChanged(const QString& server, const trust::Certificate& certificate,
                             const QString& rememberedFingerprint, const QString& storeWarning)
{
    const QString text =
        QCoreApplication::translate(
            "TrustPrompt", "服务器%1出示的证书与以前信任的不同。可能有人冒充此服务器。\n\n以前的 "
                           "SHA-256 指纹：%2\n"
                           "现在的 SHA-256 指纹：%3")
            .arg(server, rememberedFingerprint, certificate.sha256Fingerprint()) +
        u"\n\n"_s + certificateLines(certificate) + u"\n\n"_s +
        QCoreApplication::translate("TrustPrompt", "只有服务器的管理员确实换了证书时才连接。");
    return ask(m_window, QMessageBox::Critical, withWarning(text, storeWarning),
               {QCoreApplication::translate("TrustPrompt", "连接并更新"),
                QCoreApplication::translate("TrustPrompt", "取消")}) == 0;
}

TrustAsker::Answer TrustPrompt::askPlainText(const QString& server, const QString& storeWarning)
{
    const QString text =
        QCoreApplication::translate(
            "TrustPrompt",
            "服务器%1不能加密连接：登录名和密码将以明文传输，网络路径上的任何人都能读到。")
            .arg(server);
    return answerOf(ask(m_window, QMessageBox::Warning, withWarning(text, storeWarning),
                        {QCoreApplication::translate("TrustPrompt", "连接"),
                         QCoreApplication::translate("TrustPrompt", "始终允许此服务器"),
                         QCoreApplication::translate("TrustPrompt", "取消")}));
}
