// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "platform/terminal_password.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <string.h>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace orvalia {

namespace {

// What a signal handler needs to give the terminal its echo back: plain values, set before the
// handlers are.
int gTerminal = -1;
termios gSaved{};
termios gQuiet{};
volatile std::sig_atomic_t gResumed = 0;

constexpr std::array kInterrupts = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void restoreAndRaise(int signal) {
    ::tcsetattr(gTerminal, TCSAFLUSH, &gSaved);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Ctrl-Z while the password is asked for: the terminal shows typing again while the program is
// stopped, and the prompt starts over, quiet, once it is continued.
extern "C" void restoreAndStop(int signal) {
    const int savedErrno = errno;
    ::tcsetattr(gTerminal, TCSAFLUSH, &gSaved);
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    ::sigemptyset(&stop.sa_mask);
    struct sigaction self {};
    ::sigaction(signal, &stop, &self);
    ::raise(signal);
    sigset_t stopping;
    ::sigemptyset(&stopping);
    ::sigaddset(&stopping, signal);
    // The program stops here, and goes on from here once continued.
    ::sigprocmask(SIG_UNBLOCK, &stopping, nullptr);
    ::sigaction(signal, &self, nullptr);
    ::tcsetattr(gTerminal, TCSAFLUSH, &gQuiet);
    gResumed = 1;
    errno = savedErrno;
}

std::string describe(int error) {
    return std::strerror(error);
}

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

std::optional<std::string> readTerminalPassword(std::string_view prompt, std::size_t maxBytes,
                                                std::string& error) {
    const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) {
        error = "no terminal to ask on (" + describe(errno) + ")";
        return std::nullopt;
    }
    termios saved{};
    if (::tcgetattr(terminal, &saved) != 0) {
        error = "the terminal cannot be read (" + describe(errno) + ")";
        ::close(terminal);
        return std::nullopt;
    }
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    gTerminal = terminal;
    gSaved = saved;
    gQuiet = quiet;
    std::array<struct sigaction, kInterrupts.size()> previous{};
    struct sigaction restoring {};
    restoring.sa_handler = restoreAndRaise;
    ::sigemptyset(&restoring.sa_mask);
    for (std::size_t i = 0; i < kInterrupts.size(); ++i) {
        ::sigaction(kInterrupts[i], &restoring, &previous[i]);
    }
    gResumed = 0;
    struct sigaction stopping {};
    stopping.sa_handler = restoreAndStop;
    ::sigemptyset(&stopping.sa_mask);
    struct sigaction previousStop {};
    ::sigaction(SIGTSTP, &stopping, &previousStop);
    if (previousStop.sa_handler == SIG_IGN) {
        ::sigaction(SIGTSTP, &previousStop, nullptr);  // a caller that does not stop keeps it so
    }
    std::optional<std::string> password;
    if (::tcsetattr(terminal, TCSAFLUSH, &quiet) != 0 || !writeAll(terminal, prompt)) {
        error = "the terminal cannot be written (" + describe(errno) + ")";
    } else {
        std::string typed;
        for (;;) {
            if (gResumed != 0) {
                // Continued after Ctrl-Z, quiet again: what was typed before is dropped, as the
                // terminal's flush dropped what was not read yet, and the question is asked again.
                gResumed = 0;
                ::explicit_bzero(typed.data(), typed.size());
                typed.clear();
                if (!writeAll(terminal, prompt)) {
                    error = "the terminal cannot be written (" + describe(errno) + ")";
                    break;
                }
            }
            char c = 0;
            const ssize_t got = ::read(terminal, &c, 1);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                error = "the terminal cannot be read (" + describe(errno) + ")";
                break;
            }
            if (got == 0 || c == '\n') {
                password = std::move(typed);
                break;
            }
            if (c != '\r' && typed.size() < maxBytes) {
                typed.push_back(c);
            }
        }
        // What was typed is kept only where the caller keeps it.
        ::explicit_bzero(typed.data(), typed.size());
    }
    ::sigaction(SIGTSTP, &previousStop, nullptr);
    ::tcsetattr(terminal, TCSAFLUSH, &saved);
    for (std::size_t i = 0; i < kInterrupts.size(); ++i) {
        ::sigaction(kInterrupts[i], &previous[i], nullptr);
    }
    gTerminal = -1;
    ::close(terminal);
    return password;
}

}  // namespace orvalia
