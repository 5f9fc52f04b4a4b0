// The testserver program: a stand-in for Microsoft SQL Server that the tests and the demo
// talk to over TDS. Usage:
//   testserver --catalogue FILE [--port N] [--log FILE] [--max-connections N]
//              [--idle-timeout S] [--lifetime S] [--certificate FILE --key FILE] [--browser]
// Prints "listening on 127.0.0.1:PORT" as its first line and stops cleanly on SIGTERM. With
// --browser it also answers as the host's SQL Browser on UDP 127.0.0.1:1434, from before that
// line on.

#include "browser/Browser.h"
#include "model/Catalogue.h"
#include "server/BatchLog.h"
#include "server/Server.h"
#include "server/ServerState.h"
#include "wire/Tls.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

using namespace testserver;

namespace {

[[noreturn]] void usage(const std::string& problem)
{
    std::fprintf(
        stderr,
        "testserver: %s\nusage: testserver --catalogue FILE [--port N] [--log FILE] "
        "[--max-connections N] [--idle-timeout S] [--lifetime S] [--certificate FILE --key "
        "FILE] [--browser]\n",
        problem.c_str());
    std::exit(2);
}

double number(const std::string& flag, const char* text, double lo, double hi)
{
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (!end || *end || !(v >= lo && v <= hi))
        usage(flag + " wants a number from " + std::to_string(lo) + " to " + std::to_string(hi));
    return v;
}

} // namespace

int main(int argc, char** argv)
{
    std::string cataloguePath, logPath, certificatePath, keyPath;
    ServerOptions options;
    bool browser = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--browser") {
            browser = true;
            continue;
        }
        if (i + 1 >= argc)
            usage(a + " needs a value");
        const char* v = argv[++i];
        if (a == "--catalogue")
            cataloguePath = v;
        else if (a == "--log")
            logPath = v;
        else if (a == "--certificate")
            certificatePath = v;
        else if (a == "--key")
            keyPath = v;
        else if (a == "--port")
            options.port = static_cast<int>(number(a, v, 0, 65535));
        else if (a == "--max-connections")
            options.maxConnections = static_cast<int>(number(a, v, 1, 1024));
        else if (a == "--idle-timeout")
            options.session.idleTimeoutMs = static_cast<int>(number(a, v, 1, 86400) * 1000);
        else if (a == "--lifetime")
            options.lifetimeSeconds = number(a, v, 0, 7 * 86400);
        else
            usage("unknown option " + a);
    }
    if (cataloguePath.empty())
        usage("--catalogue is required");
    if (certificatePath.empty() != keyPath.empty())
        usage("--certificate and --key go together");

    // Signals are taken synchronously by the main thread; every other thread has them blocked.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        ServerState state;
        state.catalogue = Catalogue::loadFile(cataloguePath);
        // A server without a certificate of its own makes one at start, as SQL Server does.
        if (!certificatePath.empty())
            options.tls =
                std::make_shared<TlsContext>(TlsIdentity::fromFiles(certificatePath, keyPath));
        else if (state.catalogue.encryption != EncryptionSetting::None)
            options.tls =
                std::make_shared<TlsContext>(TlsIdentity::selfSigned("SSL_Self_Signed_Fallback"));
        BatchLog log(logPath);
        Diagnostics diagnostics;
        Server server(state, log, diagnostics, options);
        const int port = server.listen();
        // The Browser tells clients this port; it answers from before the "listening" line, so
        // that whoever reads the line can ask it at once.
        std::unique_ptr<Browser> answering;
        std::thread browserThread;
        if (browser) {
            const Catalogue& c = state.catalogue;
            answering = std::make_unique<Browser>(
                BrowserInstance{c.serverName, c.instanceName(), c.version, port}, log, diagnostics);
            answering->bind();
            browserThread = std::thread([&] {
                try {
                    answering->run();
                } catch (const std::exception& e) {
                    // The sessions go on without it.
                    diagnostics.line(std::string("browser stopped: ") + e.what());
                }
            });
        }
        std::printf("listening on 127.0.0.1:%d\n", port);
        std::fflush(stdout);

        std::atomic<bool> finished{false};
        std::string failure;
        std::thread runner([&] {
            try {
                server.run();
            } catch (const std::exception& e) {
                failure = e.what();
            }
            finished = true;
        });
        while (!finished) {
            timespec wait{0, 200'000'000};
            const int sig = sigtimedwait(&signals, nullptr, &wait);
            if (sig == SIGTERM || sig == SIGINT)
                server.stop();
        }
        runner.join();
        // The Browser lives as long as the server: a signal or the server's lifetime ends both.
        if (answering) {
            answering->stop();
            browserThread.join();
        }
        if (!failure.empty()) {
            std::fprintf(stderr, "testserver: %s\n", failure.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "testserver: %s\n", e.what());
        return 1;
    }
    return 0;
}
