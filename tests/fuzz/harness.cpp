/*
 * Runs one program entry per call in a fresh process and turns a bad end into an abort of the
 * caller. The first call maps shared memory, makes a work folder and forks a server, in that
 * order, so the server and its children inherit both. Each run then refills the folder, sends a
 * length-prefixed request down one pipe and blocks on the other until the server has forked a
 * child and waited for it. The child's flags and counters travel through the mapping, its end
 * through the pipe. Folder and mapping are reused, so runs cannot overlap.
 */
#include "harness.h"

#include <sanitizer/common_interface_defs.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// The bounds of the inline coverage counters, set by the linker.
extern "C" {
// Weak, so that a build without counters still links: both addresses are then null and their
// difference, the counter count, is 0.
extern std::uint8_t __start___sancov_cntrs[] __attribute__((weak, visibility("hidden")));
extern std::uint8_t __stop___sancov_cntrs[] __attribute__((weak, visibility("hidden")));
// With the linker's symbol wrapping, these names reach the C library's own routines, while plain
// calls land in the __wrap_ versions below.
[[noreturn]] void __real__exit(int);
[[noreturn]] void __real__Exit(int);
}

namespace kfuzz {

const std::string separator = "\n====\n";

namespace {

// What the child hands back: how its run ended and its counters.
struct shared {
    volatile int ended; // the program returned or called an exit routine
    volatile int died;  // a sanitizer report ended the child
    // The first byte of an array that runs past the struct; setup() maps ncounters bytes beyond
    // sizeof(shared) for it.
    std::uint8_t counters[1];
};

shared *shm;
std::size_t ncounters;
// Set in the server before it forks, so children inherit it. It keeps them from removing the
// folder and lets childend() act.
bool inchild;
std::string workdir;

std::size_t envnum(const char *name, std::size_t dflt)
{
    const char *v = std::getenv(name);
    return v && *v ? std::strtoul(v, nullptr, 10) : dflt;
}

void cleardir()
{
    DIR *d = opendir(workdir.c_str());
    if (!d)
        return;
    while (dirent *e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
}

void removework()
{
    if (workdir.empty() || inchild)
        return;
    cleardir();
    rmdir(workdir.c_str());
}

// The fuzzing process grows large, and a fork costs in proportion to
// its mappings; a small server process made before the fuzzer starts
// forks the children instead.
int toserver = -1, fromserver = -1;

// A pipe may deliver less than asked, so this loops until n bytes are in. End of file before that
// counts as failure, which is how the server learns that the fuzzing process is gone.
bool readall(int fd, void *p, std::size_t n)
{
    auto *c = static_cast<char *>(p);
    while (n) {
        ssize_t k = read(fd, c, n);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        c += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

bool writeall(int fd, const void *p, std::size_t n)
{
    auto *c = static_cast<const char *>(p);
    while (n) {
        ssize_t k = write(fd, c, n);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        c += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

// The length goes first in host byte order, which suits two ends of one program: "abc" takes 4 + 3
// bytes.
void putstr(std::string &msg, const std::string &s)
{
    std::uint32_t n = static_cast<std::uint32_t>(s.size());
    msg.append(reinterpret_cast<const char *>(&n), sizeof n).append(s);
}

bool getstr(int fd, std::string &s)
{
    std::uint32_t n;
    if (!readall(fd, &n, sizeof n))
        return false;
    s.resize(n);
    return readall(fd, s.data(), n);
}

// How a child ended, as the server reports it.
enum endkind : int { exited, signaled, hung, toobig };

// Crosses the pipe as raw bytes. status is the exit code for exited, the signal number for
// signaled, and 0 for the other kinds.
struct reply {
    int kind;
    int status;
};

[[noreturn]] void child(entryfn entry, const std::vector<std::string> &words, const std::string &stdinfile,
                        const std::string &stdoutfile);

// The descriptor becomes readable when the process ends. A negative result makes await() fall back
// to short sleeps.
pid_t pidfd(pid_t pid) { return static_cast<pid_t>(syscall(SYS_pidfd_open, pid, 0)); }

double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

std::size_t rssmb(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/statm", int(pid));
    FILE *f = std::fopen(path, "r");
    if (!f)
        return 0;
    unsigned long size = 0, rss = 0;
    if (std::fscanf(f, "%lu %lu", &size, &rss) != 2)
        rss = 0;
    std::fclose(f);
    // The second statm field counts resident pages: 262144 pages of 4096 bytes shift down to 1024
    // MB. An unreadable file gives 0, which is over no limit.
    return rss * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) >> 20;
}

// Waits for the child, watching its memory and time.
reply await(pid_t pid)
{
    static const std::size_t limitmb = envnum("KFUZZ_RSS_MB", 1024);
    static const double limits = double(envnum("KFUZZ_SECONDS", 20));
    const double start = now();
    int fd = pidfd(pid);
    int ws = 0;
    reply r = {exited, 0};
    for (;;) {
        if (fd >= 0) {
            pollfd p = {fd, POLLIN, 0};
            // Wakes as soon as the child ends, and otherwise every 100 ms so that the limits are
            // checked.
            poll(&p, 1, 100);
        } else {
            usleep(200);
        }
        pid_t w = waitpid(pid, &ws, WNOHANG);
        if (w == pid)
            break;
        if (w < 0 && errno != EINTR)
            break;
        bool big = rssmb(pid) > limitmb;
        if (big || now() - start > limits) {
            kill(pid, SIGKILL);
            // Reaps the killed child, which would otherwise stay a zombie in this long-lived
            // server. Its wait status is dropped because kind already tells the reason.
            waitpid(pid, nullptr, 0);
            r.kind = big ? toobig : hung;
            break;
        }
    }
    if (fd >= 0)
        close(fd);
    if (r.kind == exited) {
        if (WIFSIGNALED(ws)) {
            r.kind = signaled;
            r.status = WTERMSIG(ws);
        } else {
            r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
        }
    }
    return r;
}

[[noreturn]] void server(int in, int out)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (;;) {
        // A raw function address is valid here because the server was forked from the sender
        // without an exec, so code sits at the same addresses.
        entryfn entry;
        std::uint32_t nwords;
        if (!readall(in, &entry, sizeof entry) || !readall(in, &nwords, sizeof nwords))
            __real__exit(0);
        std::vector<std::string> words(nwords);
        std::string stdinfile, stdoutfile;
        for (auto &w : words)
            if (!getstr(in, w))
                __real__exit(0);
        if (!getstr(in, stdinfile) || !getstr(in, stdoutfile))
            __real__exit(0);
        pid_t pid = fork();
        if (pid == 0) {
            // The child must not hold the pipe ends: it could disturb the messages, and a
            // surviving copy of out would hide the server's death from the reader.
            close(in);
            close(out);
            child(entry, words, stdinfile, stdoutfile);
        }
        // A failed fork is reported as signal 0, so run() aborts instead of taking it for a normal
        // exit.
        reply r = pid < 0 ? reply{signaled, 0} : await(pid);
        if (!writeall(out, &r, sizeof r))
            __real__exit(0);
    }
}

void setup()
{
    if (shm)
        return;
    ncounters = static_cast<std::size_t>(__stop___sancov_cntrs - __start___sancov_cntrs);
    // Shared and mapped before the fork, so that what a child writes here is seen by the fuzzing
    // process.
    void *p = mmap(nullptr, sizeof(shared) + ncounters, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        std::perror("kfuzz: mmap");
        std::abort();
    }
    shm = static_cast<shared *>(p);
    // A memory file system keeps the writes of millions of runs off the disk.
    const char *tmp = std::getenv("TMPDIR");
    const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : tmp ? tmp : "/tmp";
    std::string tmpl = std::string(base) + "/kfuzz.XXXXXX";
    if (!mkdtemp(tmpl.data())) {
        std::perror("kfuzz: mkdtemp");
        std::abort();
    }
    workdir = tmpl;
    std::atexit(removework);
    int req[2], rep[2];
    if (pipe(req) || pipe(rep)) {
        std::perror("kfuzz: pipe");
        std::abort();
    }
    // Output still buffered at the fork would be held by both processes and could be written
    // twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("kfuzz: fork");
        std::abort();
    }
    if (pid == 0) {
        inchild = true; // the server never removes the work folder
        // Each side drops the ends it does not use. If the server kept req[1], its own copy would
        // stop it from ever seeing end of file.
        close(req[1]);
        close(rep[0]);
        server(req[0], rep[1]);
    }
    close(req[0]);
    close(rep[1]);
    toserver = req[1];
    fromserver = rep[0];
}

// The end of a run in the child, by whatever path: the counters go back.
void childend()
{
    // Several exit paths may lead here in one child; the first call copies the counters and later
    // ones return.
    if (!inchild || !shm || shm->ended)
        return;
    if (ncounters)
        std::memcpy(shm->counters, __start___sancov_cntrs, ncounters);
    shm->ended = 1;
}

// Called by the sanitizer runtime as it ends the process. The flag is needed because such an end
// can look like an ordinary exit code.
void childdeath() { shm->died = 1; }

[[noreturn]] void die(const char *what)
{
    std::fprintf(stderr, "==kfuzz== %s\n", what);
    std::fflush(stderr);
    std::abort(); // libFuzzer saves the input as a crash
}

void writefile(const std::string &name, const std::string &bytes)
{
    std::string path = workdir + "/" + name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || !writeall(fd, bytes.data(), bytes.size()))
        die("cannot write an input file");
    close(fd);
}

[[noreturn]] void child(entryfn entry, const std::vector<std::string> &words, const std::string &stdinfile,
                        const std::string &stdoutfile)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // libFuzzer's handlers would report in the child and exit as if the
    // program had; a plain signal death is what the parent looks for.
    for (int s : {SIGABRT, SIGILL, SIGTRAP, SIGALRM, SIGUSR1, SIGUSR2, SIGINT, SIGTERM, SIGXFSZ})
        std::signal(s, SIG_DFL);
    __sanitizer_set_death_callback(childdeath);
    // Must come before the opens below, whose names are relative to the work folder.
    if (chdir(workdir.c_str()) != 0)
        __real__exit(120);
    int in = open(stdinfile.empty() ? "/dev/null" : stdinfile.c_str(), O_RDONLY);
    if (in >= 0) {
        dup2(in, 0);
        close(in);
    }
    if (!envnum("KFUZZ_SHOW", 0)) {
        // Sanitizer reports still reach the fuzzer's standard error.
        int report = dup(2);
        __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<std::uintptr_t>(report)));
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        close(null);
    }
    // Comes after the redirection to /dev/null, so a named file wins for standard output.
    if (!stdoutfile.empty()) {
        int out = open(stdoutfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            dup2(out, 1);
            close(out);
        }
    }
    // Handlers run in reverse order of registration, so those the program adds run before this one
    // and their coverage is counted.
    std::atexit(childend);
    // argv needs writable strings; the copy must not be resized once the pointers below are taken.
    std::vector<std::string> copy = words;
    std::vector<char *> argv;
    for (auto &w : copy)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    int status = entry(static_cast<int>(copy.size()), argv.data());
    // __real__exit() skips the stdio flush, so buffered output would be lost without this.
    std::fflush(nullptr);
    childend();
    __real__exit(status);
}

} // namespace

int run(entryfn entry, const char *prog, const std::vector<std::string> &args, const filelist &files,
        const std::string &stdinfile, const std::string &stdoutfile)
{
    setup();
    cleardir();
    for (auto &f : files)
        writefile(f.first, f.second);
    // Cleared before the request is sent, since the flags still hold the previous run's values.
    shm->ended = 0;
    shm->died = 0;
    // The order must match the reads in server(): entry, word count, words, then the two file
    // names. The count includes prog, so two args give 3.
    std::string msg(reinterpret_cast<const char *>(&entry), sizeof entry);
    std::uint32_t nwords = static_cast<std::uint32_t>(args.size() + 1);
    msg.append(reinterpret_cast<const char *>(&nwords), sizeof nwords);
    putstr(msg, prog);
    for (auto &a : args)
        putstr(msg, a);
    putstr(msg, stdinfile);
    putstr(msg, stdoutfile);
    reply r;
    if (!writeall(toserver, msg.data(), msg.size()) || !readall(fromserver, &r, sizeof r))
        die("lost the server process");
    // Tested before the kind, so that a report is named as such even when the child then died of a
    // signal.
    if (shm->died)
        die("the program ended with the sanitizer report above");
    char what[96];
    switch (r.kind) {
    case signaled:
        std::snprintf(what, sizeof what, "the program died of signal %d", r.status);
        die(what);
    case hung:
        die("the program ran past the time limit (a hang)");
    case toobig:
        die("the program grew past the memory limit");
    }
    // Without ended the array may hold an earlier run's counters. OR keeps every counter that
    // either side has nonzero: 1 and 4 give 5.
    if (shm->ended)
        for (std::size_t i = 0; i < ncounters; ++i)
            __start___sancov_cntrs[i] |= shm->counters[i];
    return r.status;
}

// Must be called before the next run, which empties the folder.
std::string output(const std::string &name)
{
    std::string bytes;
    int fd = open((workdir + "/" + name).c_str(), O_RDONLY);
    if (fd < 0)
        return bytes;
    char buf[65536];
    ssize_t k;
    while ((k = read(fd, buf, sizeof buf)) > 0)
        bytes.append(buf, static_cast<std::size_t>(k));
    close(fd);
    return bytes;
}

void fault(const char *what) { die(what); }

input split(const std::uint8_t *data, std::size_t size, std::size_t maxparts)
{
    input in;
    if (size == 0) {
        // Even empty input yields one part, so callers may use parts[0] unchecked.
        in.parts.emplace_back();
        return in;
    }
    in.choice = data[0];
    std::string rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    std::size_t from = 0;
    // Stops one short of maxparts, leaving later separators inside the last part; with maxparts 1
    // nothing is cut.
    while (in.parts.size() + 1 < maxparts) {
        std::size_t at = rest.find(separator, from);
        if (at == std::string::npos)
            break;
        // The separator's first newline stays with the piece before it: "A\n====\nB" is found at
        // 1, giving "A\n", and the next piece starts at 7 with "B".
        in.parts.push_back(rest.substr(from, at + 1 - from));
        from = at + separator.size();
    }
    in.parts.push_back(rest.substr(from));
    return in;
}

void start() { setup(); }

} // namespace kfuzz

// The exit routines that skip atexit handlers still hand the counters back.
extern "C" [[noreturn]] void __wrap__exit(int status)
{
    // Does nothing in the fuzzing process, which instead removes the work folder here because its
    // atexit handler is skipped.
    kfuzz::childend();
    if (!kfuzz::inchild)
        kfuzz::removework();
    __real__exit(status);
}

extern "C" [[noreturn]] void __wrap__Exit(int status)
{
    kfuzz::childend();
    if (!kfuzz::inchild)
        kfuzz::removework();
    __real__Exit(status);
}

// The server is made while the fuzzing process is still small.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    kfuzz::start();
    return 0;
}

// What a batch tool still holds when it exits is no leak, and the scan for
// leaks at every child's exit would cost more than the run itself.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }
