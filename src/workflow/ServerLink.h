// The server as the log-shrink workflow talks to it: a batch goes out and comes back whole, its
// row sets, its messages and its failure (db::BatchResult). The window's session links it to
// the database layer (link/QueryLink.h); the workflow's tests to a scripted server.
#pragma once

#include "db/Result.h"

#include <optional>

#include <QString>

namespace workflow {

using db::BatchResult;

// What a long batch does, for the operator who waits for it.
enum class LongWork { Shrinking, BackingUp, Resizing };

// The server as OK needs it.
class ServerLink {
public:
    virtual ~ServerLink() = default;
    // What the server reported about itself at login, such as "16.00.4085"; empty when closed.
    virtual QString serverVersion() const = 0;
    // SERVERPROPERTY('EngineEdition') as read after the connect, where it was (version 12).
    virtual std::optional<int> engineEdition() const { return std::nullopt; }
    virtual bool connected() const = 0;
    // Connects again with the login of the first connect; the failure as the operator reads it,
    // or nothing.
    virtual std::optional<QString> reconnect() = 0;
    // Runs the batch to its end. A closed link fails at once.
    [[nodiscard]] virtual BatchResult run(const QString& batch) = 0;
    // The same for a batch that may take long: it has no time limit, the operator sees that it
    // runs and may cancel it.
    [[nodiscard]] virtual BatchResult runLong(const QString& batch, LongWork work) = 0;
};

} // namespace workflow
