// The interrupt signal in the middle of a link: the half-written output
// is deleted, an output not yet replaced is kept, and kld ends with status
// 1 (no system error pending). The second object file is a named pipe, so
// kld sleeps opening it, in the first pass until the test writes it and
// in the second pass for good: the signal comes at a known point, with no
// timing race.
#include "linkhelp.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace ktest;
using clk = std::chrono::steady_clock;

// The process state letter from /proc (S while it sleeps in a system call).
char procstate(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::size_t p = stat.rfind(')');
    return p != std::string::npos && p + 2 < stat.size() ? stat[p + 2] : '?';
}

// The program a process runs, from /proc: "kld" once it has been started.
std::string procexe(pid_t pid)
{
    char buf[4096];
    ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof buf);
    std::string path = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
    return path.substr(path.rfind('/') + 1);
}

struct interrupted {
    bool blocked = false;  // kld slept where it was meant to when the signal came
    int status = -1;       // its exit status, -1 when a signal ended it
    std::string out;       // what it printed
    bool prog = false;     // an output file is left
    std::string progbytes;
};

// Runs kld on a.r and the pipe f.r in d, with an older output file in
// place; feeds the pipe for the first pass when feed is set, and sends
// the interrupt signal where kld then sleeps opening the pipe: in the
// first pass without feed, in the second with it.
interrupted interrupt(const tempdir &d, bool feed)
{
    d.write("a.r", rof(rootpsect(unhex("4e75"))));
    d.write("prog", "an older module");
    rpsect tail;
    tail.name = "tail";
    tail.syms = {{"tailsym", 4, 0}};
    const std::string tailrof = rof(tail);
    interrupted res;
    if (mkfifo(d.at("f.r").c_str(), 0600) != 0)
        return res;

    const std::string kld = binpath("kld");
    pid_t pid = fork();
    if (pid < 0)
        return res;
    if (pid == 0) {
        if (chdir(d.path.c_str()) != 0)
            _exit(99);
        int out = open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0)
            _exit(99);
        setenv("GRPUSER", "", 1);
        execl(kld.c_str(), "kld", "-o=prog", "a.r", "f.r", static_cast<char *>(nullptr));
        _exit(98);
    }
    const auto deadline = clk::now() + std::chrono::seconds(15);
    int status = 0;
    bool reaped = false;
    auto alive = [&] {
        if (!reaped && waitpid(pid, &status, WNOHANG) == pid)
            reaped = true;
        return !reaped;
    };
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
    auto sleeping = [&] { return alive() && procexe(pid) == "kld" && procstate(pid) == 'S'; };

    bool ready = !feed;
    if (feed) {
        // The pipe opens for writing once kld opens it for reading.
        int fd = -1;
        while (fd < 0 && alive() && clk::now() < deadline) {
            fd = open(d.at("f.r").c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0)
                pause();
        }
        if (fd >= 0) {
            fcntl(fd, F_SETFL, 0);
            ready = write(fd, tailrof.data(), tailrof.size()) == static_cast<ssize_t>(tailrof.size());
            close(fd);
        }
    }
    // Without feed kld sleeps in its first pass; with it, the second pass
    // has replaced the older output and sleeps reopening the pipe.
    auto there = [&] { return sleeping() && (!feed || (d.exists("prog") && d.read("prog").empty())); };
    while (ready && !there() && alive() && clk::now() < deadline)
        pause();
    res.blocked = ready && there();
    if (alive()) {
        kill(pid, res.blocked ? SIGINT : SIGKILL);
        waitpid(pid, &status, 0);
    }
    res.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    res.out = d.read("stdout");
    res.prog = d.exists("prog");
    if (res.prog)
        res.progbytes = d.read("prog");
    return res;
}

TEST(kld_interrupt, deletes_the_half_written_output_only)
{
    struct intrcase {
        const char *name;
        bool feed;
        bool prog;  // the older output is still there
    } cases[] = {
        {"in the first pass", false, true},
        {"in the second pass", true, false},
    };
    for (auto &c : cases) {
        tempdir d;
        interrupted r = interrupt(d, c.feed);
        ASSERT_TRUE(r.blocked) << c.name << ": kld did not sleep where expected: " << r.out;
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(r.prog, c.prog) << c.name;
        if (c.prog) {
            EXPECT_EQ(r.progbytes, "an older module") << c.name;
        }
    }
}

} // namespace
