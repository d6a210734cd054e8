// fakehub: runs the loopback hub on a port until SIGINT or SIGTERM.
//
//   fakehub [--port N] [--ca-file PATH] [--key KEY]
//
// It makes a fresh test CA and a certificate for localhost and 127.0.0.1, starts listening,
// then writes the CA (PEM) to --ca-file (default "fakehub-ca.pem"), so the file appearing means
// the hub is ready. A terminal built with the hub host 127.0.0.1 or localhost and this port
// trusts it when started with SSL_CERT_FILE=<that file>. Without --key every key is accepted.
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "tools/fakehub/hub.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: fakehub [--port N] [--ca-file PATH] [--key KEY]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  uint16_t port = 9994;
  std::string ca_file = "fakehub-ca.pem";
  std::string key;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (i + 1 >= argc) return Usage();
    std::string_view value = argv[++i];
    if (arg == "--port") {
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (ec != std::errc() || end != value.data() + value.size()) return Usage();
    } else if (arg == "--ca-file") {
      ca_file = value;
    } else if (arg == "--key") {
      key = value;
    } else {
      return Usage();
    }
  }

  // The main thread waits for these; every other thread inherits the mask.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);

  fakehub::Hub::Options opts;
  opts.server.port = port;
  opts.key = key;
  fakehub::Hub hub(opts);
  if (auto err = hub.Start()) {
    std::fprintf(stderr, "fakehub: %s\n", err.message().c_str());
    return 1;
  }
  if (auto err = fakehub::WritePemFile(ca_file, hub.Cert().ca_pem)) {
    std::fprintf(stderr, "fakehub: %s\n", err.message().c_str());
    return 1;
  }
  std::printf("fakehub: listening on %s, CA in %s\n", hub.Url().c_str(), ca_file.c_str());
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stop, &sig);
  hub.Stop();
  std::printf("fakehub: stopped\n");
  return 0;
}
