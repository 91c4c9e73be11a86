// Macros and repeat blocks.
#include <fcntl.h>
#include <filesystem>

#include "asmtest.h"

namespace {

const char *showmac = "show macro\n dc.b \\#,\\L2\nlab\\@ dc.b \\1\n dc.b \"\\2\"\n endm\n";

TEST(macros, arguments_escapes_and_local_labels)
{
    std::string body = std::string(showmac) + " show a,'b,c',\\,d\n show 7,\"xy\"\n dc.w lab00001,lab00002\n";
    auto r = asmtest::assemble("kas020", asmtest::psect(body) + "a equ 1\n", {"-O", "-Q"});
    EXPECT_EQ(r.run.status, 0) << r.run.out;
    ASSERT_EQ(r.obj.size(), 1u);
    // 03 03 (count, length of "b,c"), a, "b,c"; then 02 02, 7, "xy";
    // then the two local labels of the two calls.
    EXPECT_EQ(asmtest::hex(r.obj[0].code), "030301622c63" "02020778790000020008");
    auto missing = asmtest::assemble("kas020", asmtest::psect(std::string(showmac) + " show 1\n"), {"-Q"});
    EXPECT_EQ(asmtest::messages(missing.run.out),
              (std::vector<std::string>{"*** error - no param for arg ***", "*** error - bad operand ***",
                                        "*** error - no param for arg ***"}));
    auto tenargs = asmtest::assemble("kas020", asmtest::psect("m macro\n endm\n m 1,2,3,4,5,6,7,8,9,10\n"), {"-Q"});
    EXPECT_EQ(asmtest::messages(tenargs.run.out), std::vector<std::string>{"*** error - too many args ***"});
    auto quote = asmtest::assemble("kas020", asmtest::psect("m macro\n endm\n m 'abc\n"), {"-Q"});
    EXPECT_EQ(asmtest::messages(quote.run.out), std::vector<std::string>{"*** error - unmatched quotes ***"});
}

TEST(macros, a_macro_may_replace_an_instruction)
{
    auto r = asmtest::assemble("kas", asmtest::psect("NOP macro\n dc.b 1\n endm\n NOP\n nop\n"), {"-O", "-Q"});
    ASSERT_EQ(r.obj.size(), 1u);
    EXPECT_EQ(asmtest::hex(r.obj[0].code), "01004e71");
}

TEST(macros, directive_errors)
{
    struct row {
        const char *body;
        std::vector<std::string> msgs;
    };
    const row rows[] = {
        {" macro\n endm\n", {"*** error - label missing ***", "*** error - \"endm\" without \"macro\" ***"}},
        {"a macro\nb macro\n endm\n", {"*** error - nested \"macro\" ***"}},
        {" endm\n", {"*** error - \"endm\" without \"macro\" ***"}},
        {" endr\n", {"*** error - \"endr\" without \"rept\" ***"}},
        // The inner rept line is part of the body: reported on each pass through it.
        {" rept 2\n rept 2\n endr\n", {"*** error - nested \"rept\" ***", "*** error - nested \"rept\" ***"}},
        {"m macro\n endm\n dc.w m\n", {"*** error - illegal macro reference ***"}},
    };
    for (const row &w : rows) {
        auto r = asmtest::assemble("kas020", asmtest::psect(w.body), {"-Q"});
        EXPECT_EQ(asmtest::messages(r.run.out), w.msgs) << w.body;
    }
}

TEST(macros, repeat_blocks)
{
    auto r = asmtest::assemble("kas020", asmtest::psect(" rept 3\n dc.b 9\n endr\n rept 0\n dc.b 8\n endr\n"
                                                         " rept -1\n dc.b 6\n endr\n"
                                                         "m macro\n rept 2\n dc.b \\1\n endr\n endm\n m 5\n"),
                               {"-O", "-Q"});
    ASSERT_EQ(r.obj.size(), 1u);
    EXPECT_EQ(asmtest::hex(r.obj[0].code), "090909060505");
}

// A repeat block belongs to the file or macro call that opened it: an
// endr read elsewhere cannot seek back into that stream. Seeking the
// other file to the block's position once read its lines round without
// end (the first row; found by fuzzing).
TEST(macros, repeat_block_ends_in_its_own_stream)
{
    struct row {
        const char *body;
        const char *include; // b.a
        std::string code;
        int endrs;           // "endr" errors
    };
    const row rows[] = {
        {" use b.a\n endr\n use b.a\n endr\n", " rept 3\n dc.b 2\n", "0202", 2},
        {"m macro\n rept 3\n dc.b 1\n endm\n m\n dc.b 2\n endr\n", "", "0102", 1},
        {" rept 2\n use b.a\n endr\n", " dc.b 3\n endr\n", "0300", 2}, // the code area ends even
    };
    for (const row &w : rows) {
        auto r = asmtest::assemble("kas020", asmtest::psect(w.body), {"-O", "-Q"}, {{"b.a", w.include}});
        ASSERT_FALSE(r.run.timedout) << w.body;
        EXPECT_EQ(r.run.status, 1) << w.body;
        ASSERT_EQ(r.obj.size(), 1u) << w.body;
        EXPECT_EQ(asmtest::hex(r.obj[0].code), w.code) << w.body;
        std::vector<std::string> msgs(w.endrs, "*** error - \"endr\" without \"rept\" ***");
        EXPECT_EQ(asmtest::messages(r.run.out), msgs) << w.body;
    }
}

TEST(macros, nesting_limit_and_work_file)
{
    std::string body = "m1 macro\n dc.b 1\n endm\n";
    for (int i = 2; i <= 9; ++i) {
        std::string n = std::to_string(i), prev = std::to_string(i - 1);
        body.append("m").append(n).append(" macro\n m").append(prev).append("\n endm\n");
    }
    ktest::tempdir d;
    d.write("eight.a", asmtest::psect(body + " m8\n"));
    d.write("nine.a", asmtest::psect(body + " m9\n"));
    auto ok = ktest::run("kas020", {"-Q", "eight.a"}, "", d.path, 20);
    EXPECT_EQ(ok.status, 0) << ok.out;
    auto deep = ktest::run("kas020", {"-Q", "nine.a"}, "", d.path, 20);
    EXPECT_EQ(deep.out, ktest::binpath("kas020") + " fatal: macro nesting too deep\n");
    EXPECT_EQ(deep.status, 1);
    // No work file stays behind, after a normal run or a fatal one.
    EXPECT_EQ(d.list(), (std::vector<std::string>{"eight.a", "nine.a"}));
}

TEST(macros, known_in_the_next_source_file)
{
    ktest::tempdir d;
    d.write("a.a", "twice macro\n dc.b \\1,\\1\n endm\n");
    d.write("b.a", asmtest::psect(" twice 4\n"));
    auto r = ktest::run("kas", {"-Q", "-O=b.r", "a.a", "b.a"}, "", d.path, 20);
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<rof::psect> obj;
    std::string why;
    ASSERT_TRUE(rof::read(d.read("b.r"), obj, why)) << why;
    ASSERT_EQ(obj.size(), 1u);
    EXPECT_EQ(asmtest::hex(obj[0].code), "0404");
}

} // namespace

namespace {

// A macro defined while another expands (its directives escaped in the
// outer body) leaves the outer expansion intact.
TEST(macros, definition_inside_an_expansion)
{
    auto r = asmtest::assemble("kas020", asmtest::psect("outer macro\ninner \\macro\n dc.b 5\n \\endm\n dc.b 1\n endm\n"
                                                         " outer\n inner\n"),
                               {"-O"});
    EXPECT_EQ(r.run.status, 0) << r.run.out;
    ASSERT_EQ(r.obj.size(), 1u);
    EXPECT_EQ(asmtest::hex(r.obj[0].code), "0105");
}

} // namespace

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// An interrupt ends the run with the signal number as status and takes
// the half-written object file and the macro work file with it.
TEST(macros, interrupt_removes_work_and_object_files)
{
    ktest::tempdir d;
    std::string src = " psect t,0,0,0,0,0\nm macro\n rept 30000\n nop\n endr\n endm\n";
    for (int i = 0; i < 200; ++i) src += " m\n";
    src += " ends\n";
    d.write("t.a", src);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(d.path.c_str()) != 0) _exit(127);
        int null = open("/dev/null", 1);
        dup2(null, 1);
        std::string prog = ktest::binpath("kas020");
        execl(prog.c_str(), prog.c_str(), "-O=t.r", "t.a", static_cast<char *>(nullptr));
        _exit(127);
    }
    // Wait until the run is under way: the work file exists.
    bool started = false;
    for (int i = 0; i < 2000 && !started; ++i) {
        for (auto &n : d.list())
            if (n.rfind("qmx.", 0) == 0) started = true;
        if (!started) usleep(1000);
    }
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(started);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), SIGINT);
    EXPECT_EQ(d.list(), std::vector<std::string>{"t.a"});
}

} // namespace
