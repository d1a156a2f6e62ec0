// Loaded with LD_PRELOAD into a program under test: writes one line per write and per flush to the
// disk of a file under the folders QUORLIN_SYNC_WATCH names (':' between them), to the file
// QUORLIN_SYNC_LOG: "write <path>" or "sync <path>". A test reads the order from it.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

// Held while a line is appended, so threads of one process write their lines one at a time.
static pthread_mutex_t logLock = PTHREAD_MUTEX_INITIALIZER;

// Finds the next definition after this library's own, normally the C library's. Calling the
// function by its plain name would come back to the wrapper here.
static void *next(const char *name) {
    return dlsym(RTLD_NEXT, name);
}

// A folder matches itself and what lies below it: with /a/b watched, /a/b/c passes and /a/bc does
// not. An entry must have no trailing slash, since the character after the prefix has to be a
// slash or the end. Empty entries are skipped.
static int watched(const char *path) {
    const char *watch = getenv("QUORLIN_SYNC_WATCH");
    if (watch == NULL) {
        return 0;
    }
    while (*watch != '\0') {
        const char *end = strchr(watch, ':');
        const size_t length = end ? (size_t)(end - watch) : strlen(watch);
        if (length > 0 && strncmp(path, watch, length) == 0 && (path[length] == '/' || path[length] == '\0')) {
            return 1;
        }
        if (end == NULL) {
            break;
        }
        watch = end + 1;
    }
    return 0;
}

// Gets the path from the descriptor's link under /proc, so files opened by any means are covered.
// Pipes and sockets have links that are not paths and so match no absolute folder.
static void record(const char *what, int fd) {
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0) {
        return;
    }
    path[length] = '\0';
    const char *logName = getenv("QUORLIN_SYNC_LOG");
    if (logName == NULL || !watched(path)) {
        return;
    }
    static ssize_t (*realWrite)(int, const void *, size_t);
    // The log line goes out through the real write, as the wrapper below would call record again.
    if (realWrite == NULL) {
        realWrite = (ssize_t(*)(int, const void *, size_t))next("write");
    }
    char line[4200];
    const int n = snprintf(line, sizeof line, "%s %s\n", what, path);
    pthread_mutex_lock(&logLock);
    const int out = open(logName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (out >= 0) {
        realWrite(out, line, (size_t)n);
        close(out);
    }
    pthread_mutex_unlock(&logLock);
}

int fsync(int fd) {
    static int (*real)(int);
    if (real == NULL) {
        real = (int (*)(int))next("fsync");
    }
    const int result = real(fd);
    // Recorded after the call returns, whatever its result, so the line stands behind the flush
    // itself.
    record("sync", fd);
    return result;
}

int fdatasync(int fd) {
    static int (*real)(int);
    if (real == NULL) {
        real = (int (*)(int))next("fdatasync");
    }
    const int result = real(fd);
    record("sync", fd);
    return result;
}

ssize_t write(int fd, const void *buffer, size_t count) {
    static ssize_t (*real)(int, const void *, size_t);
    if (real == NULL) {
        real = (ssize_t(*)(int, const void *, size_t))next("write");
    }
    // Recorded before the data is written, so a failed or short write leaves a line as well.
    record("write", fd);
    return real(fd, buffer, count);
}

ssize_t writev(int fd, const struct iovec *vector, int count) {
    static ssize_t (*real)(int, const struct iovec *, int);
    if (real == NULL) {
        real = (ssize_t(*)(int, const struct iovec *, int))next("writev");
    }
    // One line per call, however many buffers it carries.
    record("write", fd);
    return real(fd, vector, count);
}

ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset) {
    static ssize_t (*real)(int, const void *, size_t, off_t);
    if (real == NULL) {
        real = (ssize_t(*)(int, const void *, size_t, off_t))next("pwrite");
    }
    record("write", fd);
    return real(fd, buffer, count, offset);
}

// Programs built for 64-bit file offsets may call this name instead of pwrite, so it needs a
// wrapper of its own.
ssize_t pwrite64(int fd, const void *buffer, size_t count, off64_t offset) {
    static ssize_t (*real)(int, const void *, size_t, off64_t);
    if (real == NULL) {
        real = (ssize_t(*)(int, const void *, size_t, off64_t))next("pwrite64");
    }
    record("write", fd);
    return real(fd, buffer, count, offset);
}
