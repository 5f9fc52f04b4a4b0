// The operator as OK's procedure asks them (workflow::Operator): the window's own boxes, modal
// to it.
#pragma once

#include "workflow/Shrink.h"

class QWidget;

class WindowOperator : public workflow::Operator {
public:
    explicit WindowOperator(QWidget* window) : m_window(window) {}

    workflow::ChainAnswer ask(const workflow::ChainQuestion& question) override;
    std::optional<QString> backupFile(const QString& proposal) override;
    QDateTime now() const override;

private:
    QWidget* m_window;
};
