/* The controller's clock chip, for every program inside the virtual controller (the controller's
 * /etc/ld.so.preload names this library): i2c bus 2, whose device file /dev/i2c-2 is a null
 * device node, with a real-time clock chip at 0x51. The i2c requests a program makes on that
 * file (ioctl) are answered here as the kernel's i2c-dev and the chip answer them; nothing
 * reaches a device of the host.
 *
 * The chip (the PCF8563 kind): 16 registers with an address pointer that advances after each
 * byte and wraps from 0x0f to 0x00, kept in /tmp/.vc/clockchip/registers (16 bytes, then the
 * pointer) so that every process sees the same chip and it keeps its contents over a cabinet
 * restart, as its battery does. The adapter offers the SMBus quick, byte, byte-data and
 * word-data transfers. The chip's kernel driver holds its address: I2C_SLAVE on 0x51 answers
 * EBUSY, I2C_SLAVE_FORCE takes it. A transfer to an address without a chip is not
 * acknowledged (ENXIO).
 *
 * Faults (vc-ctl clockchip): /tmp/.vc/clockchip/fault holding "nack" makes the chip answer
 * nothing (ENXIO, as a dead chip); a bus without its device file is made by removing it.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

enum {
    kChip = 0x51,
    kRegisters = 16,
    kMaxFd = 4096,
};

static const char kBus[] = "/dev/i2c-2";
static const char kRegisterFile[] = "/tmp/.vc/clockchip/registers";
static const char kFaultFile[] = "/tmp/.vc/clockchip/fault";

typedef int (*IoctlFn)(int, unsigned long, ...);
typedef int (*CloseFn)(int);
static IoctlFn g_ioctl;
static CloseFn g_close;

/* The slave address each open bus descriptor has set, plus one (0: none yet), and whether it was
 * forced. The kernel keeps these per open file; a descriptor's entry goes when it is closed. */
static unsigned short g_slave[kMaxFd];

__attribute__((constructor)) static void resolve(void)
{
    __atomic_store_n(&g_ioctl, (IoctlFn)dlsym(RTLD_NEXT, "ioctl"), __ATOMIC_RELEASE);
    __atomic_store_n(&g_close, (CloseFn)dlsym(RTLD_NEXT, "close"), __ATOMIC_RELEASE);
}

static IoctlFn realIoctl(void)
{
    IoctlFn f = __atomic_load_n(&g_ioctl, __ATOMIC_ACQUIRE);
    if (!f) {
        resolve();
        f = __atomic_load_n(&g_ioctl, __ATOMIC_ACQUIRE);
    }
    return f;
}

static CloseFn realClose(void)
{
    CloseFn f = __atomic_load_n(&g_close, __ATOMIC_ACQUIRE);
    if (!f) {
        resolve();
        f = __atomic_load_n(&g_close, __ATOMIC_ACQUIRE);
    }
    return f;
}

static int isI2cRequest(unsigned long request)
{
    switch (request) {
    case I2C_RETRIES:
    case I2C_TIMEOUT:
    case I2C_SLAVE:
    case I2C_SLAVE_FORCE:
    case I2C_TENBIT:
    case I2C_FUNCS:
    case I2C_RDWR:
    case I2C_PEC:
    case I2C_SMBUS:
        return 1;
    default:
        return 0;
    }
}

/* True when fd is open on the bus's device file. */
static int isBus(int fd)
{
    char link[32], target[sizeof kBus + 1];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target);
    return n == (ssize_t)(sizeof kBus - 1) && memcmp(target, kBus, sizeof kBus - 1) == 0;
}

static int chipSilent(void)
{
    char word[16] = {0};
    int fd = open(kFaultFile, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    ssize_t n = read(fd, word, sizeof word - 1);
    realClose()(fd);
    return n >= 4 && strncmp(word, "nack", 4) == 0;
}

static int fail(int error)
{
    errno = error;
    return -1;
}

/* One SMBus transfer with the chip: the registers and the pointer are read, changed and written
 * back under the register file's lock. */
static int chipTransfer(const struct i2c_smbus_ioctl_data *t)
{
    int fd = open(kRegisterFile, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return fail(ENXIO); /* no chip on the bus */
    if (flock(fd, LOCK_EX) != 0) {
        realClose()(fd);
        return fail(EIO);
    }
    unsigned char chip[kRegisters + 1] = {0};
    if (pread(fd, chip, sizeof chip, 0) < 0) {
        realClose()(fd);
        return fail(EIO);
    }
    unsigned char *reg = chip, *pointer = chip + kRegisters;
    const int reading = t->read_write == I2C_SMBUS_READ;
    const unsigned at = t->command % kRegisters;
    int changed = 1;
    switch (t->size) {
    case I2C_SMBUS_QUICK:
        changed = 0;
        break;
    case I2C_SMBUS_BYTE:
        if (reading) {
            t->data->byte = reg[*pointer % kRegisters];
            *pointer = (unsigned char)((*pointer + 1) % kRegisters);
        } else {
            *pointer = (unsigned char)at;
        }
        break;
    case I2C_SMBUS_BYTE_DATA:
        if (reading)
            t->data->byte = reg[at];
        else
            reg[at] = t->data->byte;
        *pointer = (unsigned char)((at + 1) % kRegisters);
        break;
    case I2C_SMBUS_WORD_DATA:
        if (reading) {
            t->data->word = (unsigned short)(reg[at] | reg[(at + 1) % kRegisters] << 8);
        } else {
            reg[at] = (unsigned char)(t->data->word & 0xff);
            reg[(at + 1) % kRegisters] = (unsigned char)(t->data->word >> 8);
        }
        *pointer = (unsigned char)((at + 2) % kRegisters);
        break;
    default:
        realClose()(fd);
        return fail(EOPNOTSUPP);
    }
    int rc = 0;
    if (changed && pwrite(fd, chip, sizeof chip, 0) != (ssize_t)sizeof chip)
        rc = fail(EIO);
    realClose()(fd);
    return rc;
}

/* What i2c-dev does with a request on the bus's descriptor. */
static int busRequest(int fd, unsigned long request, unsigned long arg)
{
    if (fd >= kMaxFd)
        return fail(EMFILE);
    switch (request) {
    case I2C_RETRIES:
    case I2C_TIMEOUT:
    case I2C_PEC:
        return 0;
    case I2C_TENBIT:
        return arg ? fail(EINVAL) : 0; /* the adapter has no ten-bit addressing */
    case I2C_FUNCS:
        if (!arg)
            return fail(EFAULT);
        *(unsigned long *)arg = I2C_FUNC_SMBUS_QUICK | I2C_FUNC_SMBUS_BYTE | I2C_FUNC_SMBUS_BYTE_DATA |
                                I2C_FUNC_SMBUS_WORD_DATA;
        return 0;
    case I2C_SLAVE:
    case I2C_SLAVE_FORCE:
        if (arg > 0x7f)
            return fail(EINVAL);
        if (request == I2C_SLAVE && arg == kChip)
            return fail(EBUSY); /* the clock chip's driver holds it */
        __atomic_store_n(&g_slave[fd], (unsigned short)(arg + 1), __ATOMIC_RELAXED);
        return 0;
    case I2C_RDWR:
        return fail(EOPNOTSUPP); /* SMBus only */
    case I2C_SMBUS: {
        const struct i2c_smbus_ioctl_data *t = (const struct i2c_smbus_ioctl_data *)arg;
        if (!t)
            return fail(EFAULT);
        if (t->read_write != I2C_SMBUS_READ && t->read_write != I2C_SMBUS_WRITE)
            return fail(EINVAL);
        if (t->size > I2C_SMBUS_I2C_BLOCK_DATA)
            return fail(EINVAL);
        const int needsData = !(t->size == I2C_SMBUS_QUICK ||
                                (t->size == I2C_SMBUS_BYTE && t->read_write == I2C_SMBUS_WRITE));
        if (needsData && !t->data)
            return fail(EINVAL);
        const unsigned short slave = __atomic_load_n(&g_slave[fd], __ATOMIC_RELAXED);
        if (slave != kChip + 1 || chipSilent())
            return fail(ENXIO);
        return chipTransfer(t);
    }
    default:
        return fail(ENOTTY);
    }
}

EXPORT int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    unsigned long arg = va_arg(ap, unsigned long);
    va_end(ap);
    if (fd >= 0 && isI2cRequest(request) && isBus(fd))
        return busRequest(fd, request, arg);
    return realIoctl()(fd, request, arg);
}

EXPORT int close(int fd)
{
    if (fd >= 0 && fd < kMaxFd)
        __atomic_store_n(&g_slave[fd], 0, __ATOMIC_RELAXED);
    return realClose()(fd);
}

/* Programs built with AddressSanitizer want its runtime first in their library list; with this
 * library preloaded ahead of it, it works all the same (tested), so the check is turned off. */
EXPORT const char *__asan_default_options(void) { return "verify_asan_link_order=0"; }
