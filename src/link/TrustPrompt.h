// The operator as the check before a login asks them (TrustAsker): the window's own boxes,
// modal to it, each with 取消 as its default and Escape, so that a careless Enter sends nothing.
#pragma once

#include "link/Gate.h"

class QWidget;

class TrustPrompt : public TrustAsker {
public:
    explicit TrustPrompt(QWidget* window) : m_window(window) {}

    Answer askUntrusted(const QString& server, const trust::Certificate& certificate,
                        const QList<trust::Doubt>& doubts, const QString& storeWarning) override;
    bool askChanged(const QString& server, const trust::Certificate& certificate,
                    const QString& rememberedFingerprint, const QString& storeWarning) override;
    Answer askPlainText(const QString& server, const QString& storeWarning) override;

private:
    QWidget* m_window;
};
