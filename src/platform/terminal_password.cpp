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

constexpr std::array kInterrupts = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void restoreAndRaise(int signal) {
    ::tcsetattr(gTerminal, TCSAFLUSH, &gSaved);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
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
    gTerminal = terminal;
    gSaved = saved;
    std::array<struct sigaction, kInterrupts.size()> previous{};
    struct sigaction restoring {};
    restoring.sa_handler = restoreAndRaise;
    ::sigemptyset(&restoring.sa_mask);
    for (std::size_t i = 0; i < kInterrupts.size(); ++i) {
        ::sigaction(kInterrupts[i], &restoring, &previous[i]);
    }
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    std::optional<std::string> password;
    if (::tcsetattr(terminal, TCSAFLUSH, &quiet) != 0 || !writeAll(terminal, prompt)) {
        error = "the terminal cannot be written (" + describe(errno) + ")";
    } else {
        std::string typed;
        for (;;) {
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
    ::tcsetattr(terminal, TCSAFLUSH, &saved);
    for (std::size_t i = 0; i < kInterrupts.size(); ++i) {
        ::sigaction(kInterrupts[i], &previous[i], nullptr);
    }
    gTerminal = -1;
    ::close(terminal);
    return password;
}

}  // namespace orvalia
