#include "link/TrustPrompt.h"

#include "text/Visible.h"
#include "widgets/MessageBox.h"

#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;

namespace {

QString doubtLine(trust::Doubt doubt)
{
    switch (doubt) {
    case trust::Doubt::SelfSigned:
        return u"证书是服务器自己签发的（自签名），没有受信任的机构为它担保。"_s;
    case trust::Doubt::UnknownIssuer:
        return u"签发证书的机构不受信任。"_s;
    case trust::Doubt::OtherName:
        return u"证书上的名称不是输入的服务器名。"_s;
    case trust::Doubt::Expired:
        return u"证书已过期。"_s;
    case trust::Doubt::NotYetValid:
        return u"证书尚未生效。"_s;
    case trust::Doubt::BrokenChain:
        break;
    }
    return u"证书链无效。"_s;
}

// What the certificate is, for an operator who compares it with what the server's
// administrator reads on the server.
QString certificateLines(const trust::Certificate& certificate)
{
    const QString format = u"yyyy-MM-dd HH:mm 'UTC'"_s;
    return u"主题：%1\n颁发者：%2\n有效期：%3 至 %4\nSHA-256 指纹：%5"_s.arg(
        text::visible(certificate.subject()), text::visible(certificate.issuer()),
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
    QMessageBox box(icon, u"提示"_s, text, QMessageBox::NoButton, window);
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
    QString text = u"无法确认服务器%1的身份，它出示的证书不受信任："_s.arg(server);
    for (const trust::Doubt doubt : doubts) {
        text += u"\n· "_s + doubtLine(doubt);
    }
    text += u"\n\n"_s + certificateLines(certificate) +
            u"\n\n只有确认这是该服务器的证书时才连接：密码将发给出示它的一方。"_s;
    return answerOf(ask(m_window, QMessageBox::Warning, withWarning(text, storeWarning),
                        {u"仅这次连接"_s, u"始终信任此证书"_s, u"取消"_s}));
}

bool TrustPrompt::askChanged(const QString& server, const trust::Certificate& certificate,
                             const QString& rememberedFingerprint, const QString& storeWarning)
{
    const QString text =
        u"服务器%1出示的证书与以前信任的不同。可能有人冒充此服务器。\n\n以前的 SHA-256 指纹：%2\n"
        "现在的 SHA-256 指纹：%3\n\n"_s.arg(server, rememberedFingerprint,
                                            certificate.sha256Fingerprint()) +
        certificateLines(certificate) + u"\n\n只有服务器的管理员确实换了证书时才连接。"_s;
    return ask(m_window, QMessageBox::Critical, withWarning(text, storeWarning),
               {u"连接并更新"_s, u"取消"_s}) == 0;
}

TrustAsker::Answer TrustPrompt::askPlainText(const QString& server, const QString& storeWarning)
{
    const QString text =
        u"服务器%1不能加密连接：登录名和密码将以明文传输，网络路径上的任何人都能读到。"_s.arg(
            server);
    return answerOf(ask(m_window, QMessageBox::Warning, withWarning(text, storeWarning),
                        {u"连接"_s, u"始终允许此服务器"_s, u"取消"_s}));
}
