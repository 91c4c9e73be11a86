/*
 * Runs a program as a child process with its standard streams on pipes and compares the outcome
 * with an expected case. check fills a temporary directory with the input files, runs the program
 * there, then compares output, exit status and resulting files. run feeds the input and drains
 * both outputs in one poll loop with a deadline, then reaps the child. A tempdir owns its
 * directory and removes it when it goes out of scope. unhex and hexdump convert between bytes and
 * readable hex.
 */
#include "runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace ktest {

// check compares expected text with this whole marker and, on a match, skips that comparison; it
// is not a pattern inside longer text.
const std::string any = "\x01<any>\x01";

std::string binpath(const std::string &prog)
{
    // execv searches no PATH, so a bare name needs a directory. A relative path with a slash is
    // resolved after the child has changed to cwd.
    if (prog.find('/') != std::string::npos)
        return prog;
    // ZTEST_BIN runs the tests against the programs of another build tree.
    const char *bin = std::getenv("ZTEST_BIN");
    // An empty ZTEST_BIN counts as unset.
    return std::string(bin && *bin ? bin : KBIN_DIR) + "/" + prog;
}

tempdir::tempdir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "ktest.XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable, terminated buffer.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    path = buf.data();
}

tempdir::~tempdir()
{
    // The error_code form reports a failed removal without throwing, which a destructor must not
    // do.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

void tempdir::write(const std::string &name, const std::string &bytes) const
{
    std::ofstream f(at(name), std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string tempdir::read(const std::string &name) const
{
    // A missing file reads as an empty string, so check tests for existence separately.
    std::ifstream f(at(name), std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool tempdir::exists(const std::string &name) const
{
    return std::filesystem::exists(at(name));
}

std::vector<std::string> tempdir::list() const
{
    std::vector<std::string> names;
    for (auto &e : std::filesystem::directory_iterator(path))
        names.push_back(e.path().filename().string());
    // Directory iteration has no specified order; sorting makes lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

runresult run(const std::string &prog, const std::vector<std::string> &args,
              const std::string &in, const std::string &cwd, int timeout,
              const std::map<std::string, std::string> &env)
{
    runresult r;
    int pin[2], pout[2], perr[2];
    if (pipe(pin) || pipe(pout) || pipe(perr))
        throw std::runtime_error("pipe failed");
    std::string path = binpath(prog);
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(pin[0], 0);
        dup2(pout[1], 1);
        dup2(perr[1], 2);
        // The child must drop its copy of pin[1] above all: while it held one, its own standard
        // input would never reach end of file.
        for (int fd : {pin[0], pin[1], pout[0], pout[1], perr[0], perr[1]})
            close(fd);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(126);
        for (auto &[k, v] : env)
            setenv(k.c_str(), v.c_str(), 1);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(path.c_str()));
        for (auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        // _exit skips the exit handlers and buffered output inherited from the test process. A
        // program that cannot be started thus shows up as status 127, and a failed chdir as 126.
        _exit(127);
    }
    // With the child's write ends still open here, the reads below would never see end of file and
    // the loop would run until the deadline.
    close(pin[0]);
    close(pout[1]);
    close(perr[1]);
    // A child may exit without reading its input. The write then fails with an error instead of
    // killing the test process. The setting stays in force after run returns.
    std::signal(SIGPIPE, SIG_IGN);

    std::size_t written = 0;
    // Closing at once gives the child an immediate end of file; -1 marks the pipe as done for the
    // loop.
    if (in.empty()) {
        close(pin[1]);
        pin[1] = -1;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
    bool outopen = true, erropen = true;
    char buf[65536];
    while (outopen || erropen || pin[1] >= 0) {
        pollfd fds[3];
        int n = 0;
        // Closed pipes leave no gap in fds, so each stream's slot is remembered, with -1 for a
        // stream not polled this round.
        int iout = -1, ierr = -1, iin = -1;
        if (outopen) { fds[n] = {pout[0], POLLIN, 0}; iout = n++; }
        if (erropen) { fds[n] = {perr[0], POLLIN, 0}; ierr = n++; }
        if (pin[1] >= 0) { fds[n] = {pin[1], POLLOUT, 0}; iin = n++; }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            r.timedout = true;
            kill(pid, SIGKILL);
            break;
        }
        // Waits at most a second at a time; a timeout or an interrupting signal just leads back to
        // the deadline test.
        int pr = poll(fds, n, static_cast<int>(std::min<long long>(left, 1000)));
        if (pr < 0 && errno != EINTR)
            break;
        if (pr <= 0)
            continue;
        // Tests for any event because a hang-up may come without POLLIN. Data still in the pipe is
        // read first, and only then does read return 0 and close the stream.
        if (iout >= 0 && fds[iout].revents) {
            ssize_t k = read(pout[0], buf, sizeof buf);
            if (k > 0) r.out.append(buf, static_cast<std::size_t>(k));
            else outopen = false;
        }
        if (ierr >= 0 && fds[ierr].revents) {
            ssize_t k = read(perr[0], buf, sizeof buf);
            if (k > 0) r.err.append(buf, static_cast<std::size_t>(k));
            else erropen = false;
        }
        if (iin >= 0 && fds[iin].revents) {
            // An event without POLLOUT means the reading end is gone, so it is treated like a
            // failed write and the pipe is closed.
            ssize_t k = (fds[iin].revents & POLLOUT)
                            ? write(pin[1], in.data() + written, std::min<std::size_t>(in.size() - written, 65536))
                            : -1;
            if (k > 0) written += static_cast<std::size_t>(k);
            if (k <= 0 || written == in.size()) {
                close(pin[1]);
                pin[1] = -1;
            }
        }
    }
    if (pin[1] >= 0) close(pin[1]);
    close(pout[0]);
    close(perr[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (WIFEXITED(st)) {
        r.status = WEXITSTATUS(st);
    } else if (WIFSIGNALED(st)) {
        r.signaled = true;
        // Signal 11 gives 139. A child killed at the deadline normally has both timedout and
        // signaled set, with status 137.
        r.status = 128 + WTERMSIG(st);
    }
    return r;
}

void check(const progcase &c)
{
    SCOPED_TRACE("case: " + c.name);
    tempdir dir;
    for (auto &[name, bytes] : c.files)
        dir.write(name, bytes);
    runresult r = run(c.prog, c.args, c.in, dir.path);
    // These checks do not stop at the first mismatch, so one run reports all differences of a
    // case.
    EXPECT_FALSE(r.timedout) << c.name << ": timed out";
    EXPECT_FALSE(r.signaled) << c.name << ": killed by a signal\n" << r.err;
    if (c.out != any) {
        EXPECT_EQ(r.out, c.out) << c.name << ": standard output";
    }
    if (c.err != any) {
        EXPECT_EQ(r.err, c.err) << c.name << ": standard error";
    }
    EXPECT_EQ(r.status, c.status) << c.name << ": exit status\n" << r.err;
    for (auto &[name, bytes] : c.outfiles) {
        EXPECT_TRUE(dir.exists(name)) << c.name << ": no file " << name;
        if (bytes != any) {
            // Comparing dumps keeps a mismatch in binary files readable.
            EXPECT_EQ(hexdump(dir.read(name)), hexdump(bytes)) << c.name << ": file " << name;
        }
    }
}

std::string unhex(const std::string &hex)
{
    std::string out;
    // hi holds a first digit waiting for its partner, or -1. Other characters are skipped even
    // between the two digits, so "4e 7 1" gives the bytes 4e 71; an unpaired last digit adds
    // nothing.
    int hi = -1;
    for (char ch : hex) {
        int v;
        if (ch >= '0' && ch <= '9') v = ch - '0';
        else if (ch >= 'a' && ch <= 'f') v = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F') v = ch - 'A' + 10;
        else continue;
        if (hi < 0) hi = v;
        else { out.push_back(static_cast<char>(hi * 16 + v)); hi = -1; }
    }
    return out;
}

std::string hexdump(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 15]);
        // Each byte is followed by a separator, the last one included: two bytes end in a space,
        // sixteen in a newline.
        s.push_back((i % 16 == 15) ? '\n' : ' ');
    }
    return s;
}

} // namespace ktest
