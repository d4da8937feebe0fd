// A program that dies on purpose, for the crash-report and logger tests.
// Usage: crash_probe MODE [ARG]
#include "CLogger.h"
#include "CMSExceptionHandler.h"
#include "DeskLog.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

volatile int g_zero = 0;
volatile int *volatile g_null = nullptr;

// The faults are meant to reach the crash reporter as signals; a sanitizer build must not stop
// them first.
#define PRAXA_REAL_FAULT __attribute__((noinline, no_sanitize("undefined", "address")))

PRAXA_REAL_FAULT void crashNow()
{
    *g_null = 42;
    asm volatile("");
}

__attribute__((noinline)) void recurse(int depth)
{
    if (depth == 0)
        crashNow();
    else
        recurse(depth - 1);
    asm volatile("");
}

PRAXA_REAL_FAULT int overflow(int depth)
{
    volatile char big[4096];
    big[0] = static_cast<char>(depth);
    if (depth < 0)
        return 0;
    return overflow(depth + 1) + big[0];
}

PRAXA_REAL_FAULT int divideByZero() { return 10 / g_zero; }

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    // keeps the crash reporter in the program
    std::printf("report %s\n", g_MSExceptionHandler.reportFile());
    std::fflush(stdout);
    const char *mode = argv[1];
    if (!std::strcmp(mode, "segv"))
        crashNow();
    else if (!std::strcmp(mode, "deep"))
        recurse(15);
    else if (!std::strcmp(mode, "abort"))
        std::abort();
    else if (!std::strcmp(mode, "fpe"))
        return divideByZero();
    else if (!std::strcmp(mode, "ill"))
        __builtin_trap();
    else if (!std::strcmp(mode, "overflow"))
        return overflow(0);
    else if (!std::strcmp(mode, "thread"))
        std::thread([]() { crashNow(); }).join();
    else if (!std::strcmp(mode, "fatal")) {
        QCoreApplication app(argc, argv);
        CLogger *logger = CLogger::getInstance();
        logger->startLogServer();
        logger->setLogOnFile(true);
        LOG_DEBUG() << "before fatal";
        QMessageLogger(__FILE__, __LINE__, __func__).fatal("fatal %s", "reached the file");
    }
    return 0;
}
