#include "daemon/src/pipeipc.h"

#include <unistd.h>

#include <cerrno>

#include "daemon/src/daemon_loop.h"

namespace valmond {
namespace {

using valmon::runloop::kNoSource;
using valmon::runloop::SourceId;

SourceId g_stdin_source = kNoSource;

// Requests are not served yet; the end of standard input still ends the copy.
void on_stdin(unsigned /*events*/) {
  char buffer[4096];
  const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN))) {
    return;
  }
  daemon_loop().stop();
}

} // namespace

bool pipeipc_init() { return true; }

bool pipeipc_create_runloop() {
  g_stdin_source =
      daemon_loop().add_fd(STDIN_FILENO, valmon::runloop::kReadable, on_stdin);
  return g_stdin_source != kNoSource;
}

bool pipeipc_process_notice_item(int /*kind*/) { return true; }

void pipeipc_close() {
  if (g_stdin_source != kNoSource) {
    daemon_loop().remove(g_stdin_source);
    g_stdin_source = kNoSource;
  }
}

} // namespace valmond
