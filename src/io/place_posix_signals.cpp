// The output's platform part on POSIX systems: the deadly signals remove
// this run's temporary file before they end the process, and wait while an
// existing file is overwritten in place.
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

#include "io/place.h"
#include "io/place_posix.h"

static const int deadly_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Removes the temporary file, then ends the process by the same signal.
static void on_deadly_signal(int sig) {
  if (io_signals.armed) unlinkat(io_signals.armed_fd, io_signals.armed_name, 0);
  place_end_by_signal(sig);
}

void place_install_signal_handlers() {
  if (!place_first_install()) return;
  // A file-size limit makes the write fail, which is reported like any other.
  signal(SIGXFSZ, SIG_IGN);
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = on_deadly_signal;
  sigemptyset(&action.sa_mask);
  for (int sig : deadly_signals) sigaddset(&action.sa_mask, sig);
  // A signal the caller chose to ignore (nohup) stays ignored: put back at
  // once, held off meanwhile so that the handler never runs for it.
  sigset_t mask;
  hold_signals(&mask);
  for (int sig : deadly_signals) {
    struct sigaction old;
    if (sigaction(sig, &action, &old) == 0 && old.sa_handler == SIG_IGN) {
      sigaction(sig, &old, nullptr);
    }
  }
  release_signals(&mask);
}

void place_arm(const output_stream *s) {
  // A name within the directory, both set before the flag is.
  if (strlen(s->temp_base) >= sizeof io_signals.armed_name) return;
  strcpy(io_signals.armed_name, s->temp_base);
  io_signals.armed_fd = s->dir_fd;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  io_signals.armed = 1;
}

void place_disarm() { io_signals.armed = 0; }

// Holds the deadly signals back while a name changes hands.
void hold_signals(sigset_t *old) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : deadly_signals) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, old);
}

void release_signals(const sigset_t *old) { sigprocmask(SIG_SETMASK, old, nullptr); }

// The mask before an in-place overwrite held the deadly signals back.
static sigset_t before_in_place;

void place_hold_deadly_signals() { hold_signals(&before_in_place); }

bool place_deadly_signal_waiting() {
  sigset_t waiting;
  if (sigpending(&waiting) != 0) return false;
  for (int sig : deadly_signals) {
    if (sigismember(&waiting, sig) == 1 && sigismember(&before_in_place, sig) == 0) return true;
  }
  return false;
}

void place_let_deadly_signals_through() { release_signals(&before_in_place); }

#endif  // !_WIN32 && !__EMSCRIPTEN__
