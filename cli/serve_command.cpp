// zanq serve: the component server (server/component_server.h) until
// SIGTERM or SIGINT, which stop it gracefully: it stops accepting, finishes
// the requests it has, and the command exits 0.

#include <signal.h>

#include <iostream>
#include <thread>

#include "cli_commands.h"
#include "server/component_server.h"

namespace zanq::cli {

int RunServe(const ServeCliOptions& cli) {
  server::ServeOptions options;
  if (!cli.config.empty()) {
    Status loaded = server::LoadServeConfig(cli.config, options);
    if (!loaded.ok()) {
      std::cerr << "zanq serve: " << loaded.message() << "\n";
      return kExitUsage;
    }
  }
  // Flags given on the command line win over the configuration file.
  if (!cli.dir.empty()) options.dir = cli.dir;
  if (!cli.listen.empty()) {
    const size_t colon = cli.listen.rfind(':');
    int port = -1;
    if (colon != std::string::npos) {
      try {
        size_t used = 0;
        port = std::stoi(cli.listen.substr(colon + 1), &used);
        if (used != cli.listen.size() - colon - 1) port = -1;
      } catch (const std::exception&) {
        port = -1;
      }
    }
    if (port < 0 || port > 65535) {
      std::cerr << "zanq serve: --listen must be HOST:PORT, not " << cli.listen << "\n";
      return kExitUsage;
    }
    options.host = cli.listen.substr(0, colon);
    options.port = port;
  }
  if (cli.threads > 0) options.threads = cli.threads;
  if (!cli.credentials.empty()) options.credentials_file = cli.credentials;

  // The signals are taken by one thread of ours; every other thread
  // (the workers start below) inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  Result<std::unique_ptr<server::ComponentServer>> created =
      server::ComponentServer::Create(options);
  if (!created.ok()) {
    std::cerr << "zanq serve: " << created.status().message() << "\n";
    return kExitUsage;
  }
  server::ComponentServer& server = **created;
  Result<int> port = server.Bind();
  if (!port.ok()) {
    std::cerr << "zanq serve: " << port.status().message() << "\n";
    return kExitUnreachable;
  }
  std::cout << "zanq serve: listening on " << options.host << ":" << *port << " with "
            << options.threads << " workers" << std::endl;

  std::thread stopper([&] {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    std::cout << "zanq serve: stopping (" << (signal_number == SIGTERM ? "SIGTERM" : "SIGINT")
              << ")" << std::endl;
    server.Stop();
  });
  Status served = server.Serve();
  // Serve also returns when the listener fails; the stopper must not wait
  // for a signal that never comes.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  if (!served.ok()) {
    std::cerr << "zanq serve: " << served.message() << "\n";
    return kExitUnreachable;
  }
  std::cout << "zanq serve: stopped" << std::endl;
  return kExitDone;
}

}  // namespace zanq::cli
