/*
 * Catches five fatal signals and, before the process dies, appends a report to a file beside the
 * program: time, signal, registers and a call stack with function, file and line. The constructor
 * of the global object prepares what the handler will need: the report's name, the path of
 * addr2line, the UTC offset and the saved signal actions. ExceptionFilter passes a signal to
 * HandleException, which lets one thread write the report through m_hReportFile and then raises
 * the signal again under its earlier action. An alternate stack belongs to one thread, so a thread
 * has to call prepareThread for itself.
 */
#include "CMSExceptionHandler.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

// Everything below that runs inside the signal handler uses only system calls and fixed
// buffers: no allocation, no stdio, no locks.

CMSExceptionHandler g_MSExceptionHandler;
struct sigaction CMSExceptionHandler::m_previousFilter[NSIG];

namespace {

// The constructor and the destructor walk this same list, so each handler that is installed is
// also taken back.
const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
const size_t kAltStackSize = 256 * 1024;
const size_t kNameMax = 259;
const size_t kLineMax = 1023;

// The thread that writes the report; 0 while none does.
std::atomic<pthread_t> s_crashingThread{0};

// One report line, cut to fit its buffer.
struct Line {
    char text[kLineMax + 1];
    size_t len = 0;

    // Text beyond kLineMax is dropped silently and a null pointer adds nothing. No terminator is
    // written, so a caller that needs a C string sets text[len] itself, for which the buffer has
    // one spare byte.
    Line &str(const char *s, size_t max = kLineMax)
    {
        for (size_t i = 0; s && s[i] && i < max && len < kLineMax; ++i)
            text[len++] = s[i];
        return *this;
    }
    // Digits come out lowest first and are copied in reverse: 0x1F with minDigits 4 collects F and
    // 1, adds two zeros and gives 001F.
    Line &hex(unsigned long long v, int minDigits)
    {
        char digits[17];
        int n = 0;
        do {
            digits[n++] = "0123456789ABCDEF"[v & 0xF];
            v >>= 4;
        } while (v && n < 16);
        for (int i = n; i < minDigits; ++i)
            str("0");
        while (n > 0 && len < kLineMax)
            text[len++] = digits[--n];
        return *this;
    }
    Line &dec(long long v, int minDigits = 1, char pad = '0')
    {
        char digits[24];
        int n = 0;
        const bool negative = v < 0;
        // The negation is done on the unsigned value, because the most negative long long has no
        // positive counterpart and negating it directly would overflow.
        unsigned long long u = negative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        do {
            digits[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u);
        if (negative)
            digits[n++] = '-';
        for (int i = n; i < minDigits && len < kLineMax; ++i)
            text[len++] = pad;
        while (n > 0 && len < kLineMax)
            text[len++] = digits[--n];
        return *this;
    }
    Line &padTo(size_t column)
    {
        while (len < column && len < kLineMax)
            text[len++] = ' ';
        return *this;
    }
};

// Civil date from a count of seconds, without the time-zone machinery of the C library.
void civilTime(long long secs, int &year, int &month, int &day, int &hour, int &minute, int &second)
{
    long long days = secs / 86400;
    long long rest = secs % 86400;
    // Division rounds toward zero, so times before 1970 need a step back: for second -1 the rest
    // becomes 86399 and the day -1, which is 23:59:59 on the day before.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    hour = static_cast<int>(rest / 3600);
    minute = static_cast<int>(rest % 3600 / 60);
    second = static_cast<int>(rest % 60);
    // Days now count from 1 March of year 0, which puts a leap day at the end of its year; an era
    // is 400 years or 146097 days. Second 0 gives days 719468, era 4, doe 135080, yoe 369, doy 306
    // and mp 10, hence day 1, month 1 and year 369 + 1600 + 1 = 1970.
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// Copies a name cut to kNameMax characters.
void copyName(char *dst, const char *src)
{
    size_t i = 0;
    for (; src && src[i] && i < kNameMax; ++i)
        dst[i] = src[i];
    dst[i] = '\0';
}

const char *baseName(const char *path)
{
    const char *base = path;
    for (const char *p = path; p && *p; ++p)
        if (*p == '/')
            base = p + 1;
    return base;
}

// An empty result means the code has no name here, as for SIGABRT or a signal sent by another
// process; the report then leaves out the brackets.
const char *codeName(int sig, int code)
{
    switch (sig) {
    case SIGSEGV:
        return code == SEGV_MAPERR ? "SEGV_MAPERR" : code == SEGV_ACCERR ? "SEGV_ACCERR" : "";
    case SIGBUS:
        return code == BUS_ADRALN ? "BUS_ADRALN" : code == BUS_ADRERR ? "BUS_ADRERR" : code == BUS_OBJERR ? "BUS_OBJERR" : "";
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV: return "FPE_INTDIV";
        case FPE_INTOVF: return "FPE_INTOVF";
        case FPE_FLTDIV: return "FPE_FLTDIV";
        case FPE_FLTOVF: return "FPE_FLTOVF";
        case FPE_FLTUND: return "FPE_FLTUND";
        case FPE_FLTRES: return "FPE_FLTRES";
        case FPE_FLTINV: return "FPE_FLTINV";
        case FPE_FLTSUB: return "FPE_FLTSUB";
        }
        return "";
    case SIGILL:
        switch (code) {
        case ILL_ILLOPC: return "ILL_ILLOPC";
        case ILL_ILLOPN: return "ILL_ILLOPN";
        case ILL_ILLADR: return "ILL_ILLADR";
        case ILL_ILLTRP: return "ILL_ILLTRP";
        case ILL_PRVOPC: return "ILL_PRVOPC";
        case ILL_PRVREG: return "ILL_PRVREG";
        case ILL_COPROC: return "ILL_COPROC";
        case ILL_BADSTK: return "ILL_BADSTK";
        }
        return "";
    }
    return "";
}

unsigned long long instructionPointer(void *context)
{
#if defined(__x86_64__)
    return static_cast<unsigned long long>(static_cast<ucontext_t *>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<unsigned long long>(static_cast<ucontext_t *>(context)->uc_mcontext.pc);
#else
    (void)context;
    return 0;
#endif
}

// Runs addr2line on one address of one module; fills function, file and line when it knows them.
void resolveWithAddr2Line(const char *tool, const char *module, unsigned long long address, char *function,
                          char *file, long &line)
{
    int fds[2];
    if (!tool[0] || pipe(fds) != 0)
        return;
    Line addr;
    addr.str("0x").hex(address, 1);
    addr.text[addr.len] = '\0';
    const pid_t pid = fork();
    if (pid == 0) {
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(fds[1], 1);
        dup2(devnull, 2);
        close(fds[0]);
        alarm(10); // a tool that hangs must not keep the dying program alive
        char *const argv[] = {const_cast<char *>("addr2line"), const_cast<char *>("-f"), const_cast<char *>("-C"),
                              const_cast<char *>("-e"), const_cast<char *>(module), addr.text, nullptr};
        char *const envp[] = {const_cast<char *>("LC_ALL=C"), nullptr};
        // The pending alarm survives execve and so also limits the tool itself. If the start
        // fails, _exit leaves the child without running the program's exit handlers.
        execve(tool, argv, envp);
        _exit(127);
    }
    // The parent must close its copy of the write end, or read would never see the end of the
    // output.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return;
    }
    char out[2048];
    size_t used = 0;
    for (;;) {
        const ssize_t n = read(fds[0], out + used, sizeof out - 1 - used);
        if (n > 0) {
            used += static_cast<size_t>(n);
            if (used == sizeof out - 1)
                break;
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    int status = 0;
    // Collects the ended child before the next frame starts another; an interrupted wait is
    // repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    out[used] = '\0';

    // Output: the function on the first line, "file:line" (maybe with a discriminator) on the second.
    char *nl = strchr(out, '\n');
    if (!nl)
        return;
    *nl = '\0';
    if (out[0] && strcmp(out, "??") != 0) {
        copyName(function, out);
    }
    char *where = nl + 1;
    char *end = strchr(where, '\n');
    if (end)
        *end = '\0';
    char *paren = strstr(where, " (");
    if (paren)
        *paren = '\0';
    char *colon = strrchr(where, ':');
    if (!colon)
        return;
    *colon = '\0';
    if (where[0] && strcmp(where, "??") != 0) {
        copyName(file, baseName(where));
    }
    long value = 0;
    for (const char *p = colon + 1; *p >= '0' && *p <= '9'; ++p)
        value = value * 10 + (*p - '0');
    line = value;
}

// Owns the alternate signal stack of one thread and frees it when the thread ends. The stack is
// disabled before its memory is unmapped; otherwise a later signal would run on pages that are
// gone.
struct AltStack {
    void *memory = nullptr;
    ~AltStack()
    {
        if (!memory)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(memory, kAltStackSize);
    }
};
thread_local AltStack t_altStack;

} // namespace

CMSExceptionHandler::CMSExceptionHandler()
    : m_dwMachineType(0)
    , m_hReportFile(-1)
    , m_szLogFileName{}
    , m_szAddr2Line{}
    , m_szExePath{}
    , m_lUtcOffset(0)
{
#if defined(__x86_64__)
    m_dwMachineType = 0x8664;
#elif defined(__aarch64__)
    m_dwMachineType = 0xAA64;
#endif
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    // Read once here, so that the handler gets local time by plain addition and need not call
    // localtime_r, which may take locks.
    m_lUtcOffset = local.tm_gmtoff;

    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        // readlink adds no terminator. Further down exe is cut behind its last slash, so
        // /opt/app/tool puts the report in /opt/app/, named debug- with 14 digits of the start
        // time and .RPT. If the whole does not fit, the name stays empty and HandleException
        // writes no report.
        exe[n] = '\0';
        if (static_cast<size_t>(n) < sizeof m_szExePath)
            strcpy(m_szExePath, exe);
        char *slash = strrchr(exe, '/');
        if (slash)
            slash[1] = '\0';
        Line name;
        name.str("debug-").dec(local.tm_year + 1900, 4).dec(local.tm_mon + 1, 2).dec(local.tm_mday, 2);
        name.dec(local.tm_hour, 2).dec(local.tm_min, 2).dec(local.tm_sec, 2).str(".RPT");
        name.text[name.len] = '\0';
        if (strlen(exe) + name.len < sizeof m_szLogFileName) {
            strcpy(m_szLogFileName, exe);
            strcat(m_szLogFileName, name.text);
        }
    }

    // The tool that turns addresses into functions, files and lines, looked up now: the handler
    // cannot search.
    const char *path = getenv("PATH");
    const char *candidates[] = {"/usr/bin/addr2line", "/bin/addr2line"};
    for (const char *c : candidates)
        if (access(c, X_OK) == 0) {
            strncpy(m_szAddr2Line, c, sizeof m_szAddr2Line - 1);
            break;
        }
    for (const char *p = path; !m_szAddr2Line[0] && p && *p;) {
        const char *colon = strchr(p, ':');
        const size_t len = colon ? static_cast<size_t>(colon - p) : strlen(p);
        char candidate[sizeof m_szAddr2Line];
        // The 11 is the length of /addr2line with its terminator. Empty entries of PATH are
        // skipped.
        if (len > 0 && len + 11 < sizeof candidate) {
            memcpy(candidate, p, len);
            strcpy(candidate + len, "/addr2line");
            if (access(candidate, X_OK) == 0)
                strcpy(m_szAddr2Line, candidate);
        }
        p = colon ? colon + 1 : nullptr;
    }

    // backtrace() loads its unwinder on first use; do that now rather than in the handler.
    void *warm[2];
    backtrace(warm, 2);

    prepareThread();
    struct sigaction action {};
    action.sa_sigaction = &CMSExceptionHandler::ExceptionFilter;
    // SA_ONSTACK makes the handler run on the alternate stack, without which a stack overflow
    // could not be reported; SA_SIGINFO supplies the signal's details and the register context.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals)
        sigaction(sig, &action, &m_previousFilter[sig]);
}

CMSExceptionHandler::~CMSExceptionHandler()
{
    for (int sig : kSignals)
        sigaction(sig, &m_previousFilter[sig], nullptr);
}

// Must run on the thread it is meant for, because the kernel keeps alternate stacks per thread;
// CLogger::run calls it first of all. A repeated call does nothing, and on failure the thread goes
// on without such a stack.
void CMSExceptionHandler::prepareThread()
{
    if (t_altStack.memory)
        return;
    void *memory = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED)
        return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kAltStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, kAltStackSize);
        return;
    }
    t_altStack.memory = memory;
}

void CMSExceptionHandler::ExceptionFilter(int sig, siginfo_t *info, void *context)
{
    g_MSExceptionHandler.HandleException(sig, info, context);
}

// The first thread to crash claims s_crashingThread, which is never released, so a process writes
// at most one report. A failed claim puts the holder into owner. If the holder is this very
// thread, writing the report raised another signal, and the rest is skipped so that the process
// can end; a different thread sleeps until then.
int CMSExceptionHandler::HandleException(int sig, siginfo_t *info, void *context)
{
    const pthread_t self = pthread_self();
    pthread_t owner = 0;
    if (s_crashingThread.compare_exchange_strong(owner, self)) {
        if (m_szLogFileName[0]) {
            m_hReportFile = open(m_szLogFileName, O_WRONLY | O_CREAT | O_APPEND | O_SYNC | O_CLOEXEC, 0644);
            // Another program holding the report writes it; this crash then leaves no report.
            if (m_hReportFile >= 0 && flock(m_hReportFile, LOCK_EX | LOCK_NB) == 0) {
                GenerateExceptionReport(sig, info, context);
                TraceCallStack(context);
            }
            if (m_hReportFile >= 0)
                close(m_hReportFile);
            m_hReportFile = -1;
        }
    } else if (!pthread_equal(owner, self)) {
        // Another thread is writing its report and will end the process.
        for (;;)
            pause();
    }
    // Die of the signal as the program would have without the report.
    sigaction(sig, &m_previousFilter[sig], nullptr);
    // An ignored signal would have no effect when raised again and the faulting instruction would
    // run once more, so the default action is set instead.
    if (m_previousFilter[sig].sa_handler == SIG_IGN) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigaction(sig, &dfl, nullptr);
    }
    // The signal is blocked while its own handler runs, so this one stays pending and is delivered
    // when the handler returns.
    raise(sig);
    return 1;
}

// An interrupted write is repeated and a short one continued; any other failure gives up the rest
// of the text.
void CMSExceptionHandler::PrintTraceLog(const char *text, size_t length)
{
    while (length > 0) {
        const ssize_t n = write(m_hReportFile, text, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

const char *CMSExceptionHandler::GetExceptionString(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    }
    return "";
}

void CMSExceptionHandler::GenerateExceptionReport(int sig, siginfo_t *info, void *context)
{
    Line l;
    l.str("//=====================================================\n");
    PrintTraceLog(l.text, l.len);

    int year, month, day, hour, minute, second;
    civilTime(static_cast<long long>(time(nullptr)) + m_lUtcOffset, year, month, day, hour, minute, second);
    l = Line();
    l.str("Crash Last Time: ").dec(year, 4).str("-").dec(month, 2).str("-").dec(day, 2).str(" ");
    l.dec(hour, 2).str(":").dec(minute, 2).str(":").dec(second, 2).str("\n");
    PrintTraceLog(l.text, l.len);

    l = Line();
    // Signal 11 gives "0000000B SIGSEGV", followed by the code in brackets when codeName knows it.
    l.str("Exception code: ").hex(static_cast<unsigned>(sig), 8).str(" ").str(GetExceptionString(sig));
    const char *code = codeName(sig, info ? info->si_code : 0);
    if (code[0])
        l.str(" (").str(code).str(")");
    l.str("\n");
    PrintTraceLog(l.text, l.len);

    // The faulting address where the kernel gives one, else where the program stood.
    unsigned long long fault = instructionPointer(context);
    if (info && (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL))
        fault = reinterpret_cast<unsigned long long>(info->si_addr);
    l = Line();
    l.str("Fault address: ").hex(fault, 8).str("\n");
    PrintTraceLog(l.text, l.len);
}

void CMSExceptionHandler::TraceCallStack(void *context)
{
    Line l;
    l.str("\nRegisters:\n");
#if defined(__x86_64__)
    const greg_t *r = static_cast<ucontext_t *>(context)->uc_mcontext.gregs;
    const struct {
        const char *name;
        int reg;
    } regs[] = {{"RAX", REG_RAX}, {"RBX", REG_RBX}, {"RCX", REG_RCX}, {"RDX", REG_RDX}, {"RSI", REG_RSI},
                {"RDI", REG_RDI}, {"R8", REG_R8},   {"R9", REG_R9},   {"R10", REG_R10}, {"R11", REG_R11},
                {"R12", REG_R12}, {"R13", REG_R13}, {"R14", REG_R14}, {"R15", REG_R15}};
    for (const auto &reg : regs)
        l.str(reg.name).str(":").hex(static_cast<unsigned long long>(r[reg.reg]), 16).str("\n");
    // Four 16-bit selectors share this slot, CS lowest, then GS, FS and SS: 0x002B000000000033
    // gives CS 0033 and SS 002B, with GS and FS 0.
    const unsigned long long segs = static_cast<unsigned long long>(r[REG_CSGSFS]);
    const unsigned cs = segs & 0xFFFF, gs = (segs >> 16) & 0xFFFF, fs = (segs >> 32) & 0xFFFF, ss = (segs >> 48) & 0xFFFF;
    l.str("CS:RIP:").hex(cs, 4).str(":").hex(static_cast<unsigned long long>(r[REG_RIP]), 16).str("\n");
    l.str("SS:RSP:").hex(ss, 4).str(":").hex(static_cast<unsigned long long>(r[REG_RSP]), 16);
    l.str("  RBP:").hex(static_cast<unsigned long long>(r[REG_RBP]), 16).str("\n");
    l.str("DS:").hex(0, 4).str("  ES:").hex(0, 4).str("  FS:").hex(fs, 4).str("  GS:").hex(gs, 4).str("\n");
    l.str("Flags:").hex(static_cast<unsigned long long>(r[REG_EFL]) & 0xFFFFFFFFULL, 8).str("\n");
#else
    l.str("PC:").hex(instructionPointer(context), 16).str("\n");
#endif
    PrintTraceLog(l.text, l.len);
    if (m_dwMachineType == 0)
        return;

    l = Line();
    l.str("\nCall stack:\n").str("Address   Line    Function    File    Module\n");
    PrintTraceLog(l.text, l.len);

    // The unwinder steps through the signal frame; the faulting frame is where the program stood.
    void *frames[64];
    const int count = backtrace(frames, 64);
    const unsigned long long pc = instructionPointer(context);
    // The first frames belong to the handler itself and are skipped by looking for the interrupted
    // instruction. If no frame matches, the list starts at 0 and shows them too.
    int first = 0;
    for (int i = 0; i < count; ++i)
        if (reinterpret_cast<unsigned long long>(frames[i]) == pc) {
            first = i;
            break;
        }
    for (int i = first, written = 0; i < count && written < kMaxFrames; ++i, ++written) {
        const unsigned long long address = reinterpret_cast<unsigned long long>(frames[i]);
        // A return address points behind its call: look up the call itself.
        const unsigned long long lookup = i == first ? address : address - 1;
        char function[kNameMax + 1] = "Unknow";
        char file[kNameMax + 1] = "Unknow";
        char module[kNameMax + 1] = "Unknow";
        long line = 0;
        Dl_info dl{};
        if (dladdr(reinterpret_cast<void *>(lookup), &dl) && dl.dli_fname && dl.dli_fname[0]) {
            copyName(module, baseName(dl.dli_fname));
            if (dl.dli_sname && dl.dli_sname[0]) {
                copyName(function, dl.dli_sname);
            }
            unsigned long long relative = lookup;
            const auto *header = static_cast<const ElfW(Ehdr) *>(dl.dli_fbase);
            // A module of type ET_DYN is linked from 0 and loaded elsewhere, so the tool needs the
            // offset: 0x7F0000001234 with base 0x7F0000000000 becomes 0x1234. Other modules keep
            // their absolute address.
            if (header && header->e_type == ET_DYN)
                relative -= reinterpret_cast<unsigned long long>(dl.dli_fbase);
            // The main program may be named as it was started: use its real file.
            const char *modulePath = dl.dli_fname[0] == '/' ? dl.dli_fname : m_szExePath;
            if (modulePath != dl.dli_fname) {
                copyName(module, baseName(m_szExePath));
            }
            // Comes after dladdr, whose symbol name is still mangled: a name the tool finds
            // replaces it in readable form, and otherwise the symbol stays.
            resolveWithAddr2Line(m_szAddr2Line, modulePath, relative, function, file, line);
        }
        Line frame;
        frame.hex(address, 8).str("  ");
        const size_t numberColumn = frame.len;
        frame.dec(line).padTo(numberColumn + 8);
        // Three names of up to 259 characters with the address and number stay below kLineMax, so
        // the newline is not cut off.
        frame.str(function, kNameMax).str("    ").str(file, kNameMax).str("    ").str(module, kNameMax).str("\n");
        PrintTraceLog(frame.text, frame.len);
    }
}
