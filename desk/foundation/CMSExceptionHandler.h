#pragma once
// Crash reports: a handler for the fatal signals, running on an alternate stack, writes the
// time, the signal, the registers and up to 10 resolved call-stack frames into
// "debug-<start time>.RPT" beside the program, then lets the process die of the signal.
#include <csignal>
#include <cstddef>

class CMSExceptionHandler {
public:
    CMSExceptionHandler();
    ~CMSExceptionHandler();
    CMSExceptionHandler(const CMSExceptionHandler &) = delete;
    CMSExceptionHandler &operator=(const CMSExceptionHandler &) = delete;

    // Gives the calling thread an alternate signal stack, so that a stack overflow on that
    // thread is reported too. The main thread gets one at construction.
    static void prepareThread();

    // Full path of this run's report file (empty when the path does not fit).
    const char *reportFile() const { return m_szLogFileName; }

    static constexpr int kMaxFrames = 10;

private:
    static void ExceptionFilter(int sig, siginfo_t *info, void *context);
    int HandleException(int sig, siginfo_t *info, void *context);
    void GenerateExceptionReport(int sig, siginfo_t *info, void *context);
    void TraceCallStack(void *context);
    static const char *GetExceptionString(int sig);
    void PrintTraceLog(const char *text, size_t length);

    static struct sigaction m_previousFilter[NSIG];
    unsigned m_dwMachineType;
    int m_hReportFile;
    char m_szLogFileName[4096];
    char m_szAddr2Line[512];
    char m_szExePath[4096];
    long m_lUtcOffset;
};

extern CMSExceptionHandler g_MSExceptionHandler;
