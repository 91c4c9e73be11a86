// The interrupt signal in the middle of a link: the half-written output
// is deleted and kld ends with status 1 (no system error pending). The
// second object file is a named pipe: the first pass reads it as the test
// writes it, the second pass blocks reopening it until the signal comes,
// so the signal always finds the output file open, with no timing race.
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

TEST(kld_interrupt, deletes_the_half_written_output)
{
    tempdir d;
    d.write("a.r", rof(rootpsect(unhex("4e75"))));
    rpsect tail;
    tail.name = "tail";
    tail.syms = {{"tailsym", 4, 0}};
    const std::string tailrof = rof(tail);
    ASSERT_EQ(mkfifo(d.at("f.r").c_str(), 0600), 0);

    const std::string kld = binpath("kld");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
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

    // Feed the first pass: the pipe opens once kld opens it for reading.
    int fd = -1;
    while (fd < 0 && alive() && clk::now() < deadline) {
        fd = open(d.at("f.r").c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            pause();
    }
    bool fed = false;
    if (fd >= 0) {
        fcntl(fd, F_SETFL, 0);
        fed = write(fd, tailrof.data(), tailrof.size()) == static_cast<ssize_t>(tailrof.size());
        close(fd);
    }
    // The second pass has created the output and sleeps reopening the pipe.
    while (fed && alive() && !(d.exists("prog") && procstate(pid) == 'S') && clk::now() < deadline)
        pause();
    bool blocked = fed && alive() && d.exists("prog") && procstate(pid) == 'S';
    if (alive()) {
        kill(pid, blocked ? SIGINT : SIGKILL);
        waitpid(pid, &status, 0);
    }

    ASSERT_TRUE(blocked) << "kld did not reach the second pass: " << d.read("stdout");
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_FALSE(d.exists("prog"));
    EXPECT_EQ(d.read("stdout"), "");
}

} // namespace
