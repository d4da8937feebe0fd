#pragma once
// A private X server of the size PRAXA_SCREEN names (default 1366x768, 96 dpi) for the tests
// that look at the window as a user sees it; made as a global, before the application exists,
// it points DISPLAY there and sets QT_QPA_PLATFORM to xcb, which the tests check (without
// Xvfb it stays as it was).
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

struct PrivateDisplay {
    pid_t pid = -1;
    PrivateDisplay()
    {
        const char *size = std::getenv("PRAXA_SCREEN");
        const std::string screen = std::string(size ? size : "1366x768") + "x24";
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-dpi", "96", "-nolisten",
                   "tcp", "-nolisten", "unix-abstract", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string display;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            display += c;
        close(fds[0]);
        if (!display.empty()) {
            setenv("DISPLAY", (":" + display).c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
        }
    }
    ~PrivateDisplay()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};
