// The compilers as programs: options, the input protocol's records,
// diagnostics, and how each kind of run ends.
#include "progcheck.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using ktest::any;
using ktest::progcase;
using kcctest::checkclean;
using kcctest::usagetext;

namespace {

// The tests below loop over both program names, since the two builds share nearly all expected
// output. Where they differ, the test branches on the name, as for -t881, -b and an unclosed quote
// in an asm record.
const char *const builds[] = {"kcc020", "kcc"};

// Ending of a run that read its whole input but counted errors: the usual end line still comes
// first, then the fail line. Each use appends the error count itself. Runs stopped early, by a
// fatal record or the error limit, have no " ends" line and so spell out their own ending.
const std::string failtail = " ends\n fail source errors\n";

// Most rows feed empty input, so an accepted option shows as a bare " ends" and status 0. The
// letters of one argument are taken in turn: -gz accepts g and then reports only -z. The final
// list in a row holds the output files expected afterwards, so rows with -o=out.a and an empty
// list pin that a failed start leaves none.
TEST(KccOptions, UsageAndOptionErrors)
{
    for (std::string p : builds) {
        // The usage text differs by build and follows every unknown flag message, so it is fetched
        // once for each program.
        std::string u = usagetext(p);
        bool is020 = p == "kcc020";
        std::vector<progcase> cases = {
            {"usage", p, {"-?"}, "", {}, u, "", 1, {}},
            {"unknown letter", p, {"-x"}, "", {}, "unknown flag : -x\n" + u, "", 1, {}},
            {"unknown after good", p, {"-gz"}, "", {}, "unknown flag : -z\n" + u, "", 1, {}},
            {"c with qualifier", p, {"-cg"}, "", {}, "no 'c' option qualifiers implemented\n", "", 1, {}},
            // -g ends the compilation with the end-of-file record.
            {"c last", p, {"-gc"}, "", {}, " debug.w 5\n ends\n", "", 0, {}},
            {"lone dash", p, {"-"}, "", {}, " ends\n", "", 0, {}},
            {"t8", p, {"-t8"}, "", {}, "unknown flag : -8\n" + u, "", 1, {}},
            {"bad output path", p, {"-o=nodir/out.a"}, "", {}, "can't open nodir/out.a\n", "", 1, {}},
            {"missing input", p, {"nosuch.i"}, "", {}, "can't open input file\n", "", 1, {}},
            {"missing input leaves no output file", p, {"-o=out.a", "nosuch.i"}, "", {},
             "can't open input file\n", "", 1, {}},
            {"read error", p, {"."}, "", {}, "INPUT FILE ERROR : TEMPORARY FILE\n\n fail source errors\n", "", 1, {}},
            {"bad option leaves no output file", p, {"-o=out.a", "-q"}, "", {},
             "unknown flag : -q\n" + u, "", 1, {}},
            {"o without equals", p, {"-ofile"}, "", {}, " ends\n", "", 0, {}},
            {"o alone", p, {"-o"}, "", {}, " ends\n", "", 0, {}},
            {"second file ignored", p, {"a.i", "nosuch.i"}, "", {{"a.i", "#6\nx\n"}}, "* x\n ends\n", "", 0, {}},
        };
        // Only kcc020 accepts -t881 and -b, and it refuses them together. Both orders are tried
        // because the clash has to be noticed whichever option is read second.
        if (is020) {
            cases.push_back({"t881 then b", p, {"-t881", "-b"}, "", {}, "CPU32 has no coprocessor interface\n", "", 1, {}});
            cases.push_back({"b then t881", p, {"-b", "-t881"}, "", {}, "CPU32 has no coprocessor interface\n", "", 1, {}});
            cases.push_back({"t881", p, {"-t881"}, "", {}, " ends\n", "", 0, {}});
            cases.push_back({"b", p, {"-b"}, "", {}, " ends\n", "", 0, {}});
        } else {
            // Here t takes no 881 qualifier, so scanning goes on to the next letter and the
            // message names -8, not -t881.
            cases.push_back({"no t881", p, {"-t881"}, "", {}, "unknown flag : -8\n" + u, "", 1, {}});
            cases.push_back({"no b", p, {"-b"}, "", {}, "unknown flag : -b\n" + u, "", 1, {}});
        }
        // Taken by reference because the name is changed in place; the prefix tells which build
        // failed.
        for (auto &c : cases) {
            c.name = p + ": " + c.name;
            checkclean(c);
        }
    }
}

// With -o the standard output must stay empty and the assembly text must land in the named file.
// The psect line carries the module record's two values, here name m and edition 2.
TEST(KccOptions, OutputFile)
{
    for (std::string p : builds) {
        checkclean({p + ": -o=out.a", p, {"-o=out.a"}, "#P\nm\n2\n", {}, "", "", 0,
                    {{"out.a", " psect m,0,0,2,0,0\n nam m\n ends\n"}}});
        // Only out.a is listed as a result: the earlier name is to be replaced, not opened as
        // well.
        checkclean({p + ": the last -o wins", p, {"-o=first.a", "-o=out.a"}, "#P\nm\n2\n", {}, "", "", 0,
                    {{"out.a", " psect m,0,0,2,0,0\n nam m\n ends\n"}}});
        checkclean({p + ": input in a folder", p, {"sub/in.i"}, "", {{"sub/in.i", "#P\nm\n2\n"}},
                    " psect m,0,0,2,0,0\n nam m\n ends\n", "", 0, {}});
    }
}

// A record is a line with # and one character, followed by its own lines: two for P, 7 and 8, four
// for 0 and 1 (source text, line, column, message), one for 2, 5 and 6. The unknown record 9
// swallows one line and prints nothing. Many rows use a lone $ as a probe, because its "bad
// character" diagnostic shows the file name, line number and column the compiler holds at that
// point.
TEST(KccRecords, ControlRecords)
{
    // The whole first line after #7, time included, becomes the name shown in diagnostics.
    const std::string fileline = "#7\nmain.c 12:00:00\nx\n";
    for (std::string p : builds) {
        std::vector<progcase> cases = {
            {"module comment asm unknown", p, {},
             "#P\nprog\n40000\n#6\nhello\n#2\n move.l d0,d1\n#9\ndrop\n", {},
             " psect prog,0,0,-25536,0,0\n nam prog\n* hello\n move.l d0,d1\n ends\n", "", 0, {}},
            {"module edition low 16 bits", p, {}, "#P\nprog\n3\n#P\nq\n65537\n", {},
             " psect prog,0,0,3,0,0\n nam prog\n psect q,0,0,1,0,0\n nam q\n ends\n", "", 0, {}},
            {"message record", p, {}, "#7\nmain.c\nx\n#0\n  int y;\n3\n2\nwatch out\n", {},
             "main.c : line 3 **** watch out ****\n  int y;\n  ^\n ends\n", "", 0, {}},
            {"message at line 0", p, {}, "#0\nsrc\n0\n0\nbad option\n", {},
             "argument : **** bad option ****\nsrc\n^\n ends\n", "", 0, {}},
            {"message with empty text line", p, {}, "#0\n\n5\n1\nm\n", {},
             " : line 5 **** m ****\n\n ^\n ends\n", "", 0, {}},
            {"message column past the line", p, {}, "#0\nint y;\n3\n2147483647\nm\n", {},
             " : line 3 **** m ****\nint y;\n" + std::string(255, ' ') + "^\n ends\n", "", 0, {}},
            {"message line past 16 bits", p, {}, "#0\nx\n70000\n0\nm\n", {},
             " : line 70000 **** m ****\nx\n^\n ends\n", "", 0, {}},
            {"message cut short by the end", p, {}, "#0\n", {},
             "argument : ****  ****\n ends\n", "", 0, {}},
            {"fatal record", p, {}, "#P\nm\n1\n#1\nsrc\n4\n0\nno such include\n#6\nnever\n", {},
             " psect m,0,0,1,0,0\n nam m\n : line 4 **** no such include ****\nsrc\n^\n"
             "\n fail source errors\n", "", 1, {}},
            {"line number record", p, {}, "#5\n100\n$\n", {},
             "\"\", line 101: ****  bad character ****\n$\n^\n" + failtail +
             "errors in compilation : 1\n", "", 1, {}},
            {"line numbers past 15 bits", p, {}, "#5\n40000\n$\n", {},
             "\"\", line 40001: ****  bad character ****\n$\n^\n" + failtail +
             "errors in compilation : 1\n", "", 1, {}},
            {"line numbers past 16 bits", p, {}, "#5\n70000\n$\n#5\n4000000000\n$\n", {},
             "\"\", line 70001: ****  bad character ****\n$\n^\n"
             "\"\", line 4000000001: ****  bad character ****\n$\n^\n" + failtail +
             "errors in compilation : 2\n", "", 1, {}},
            {"file end brings back the includer", p, {},
             "#7\nmain.c\n\n#7\nh.h\n\n#7\ni.h\n\n$\n#8\ni.h\n\n$\n#8\nh.h\n\n#5\n9\n$\n", {},
             "\"i.h\", line 1: ****  bad character ****\n$\n^\n"
             "\"h.h\", line 2: ****  bad character ****\n$\n^\n"
             "\"main.c\", line 10: ****  bad character ****\n$\n^\n" + failtail +
             "errors in compilation : 3\n", "", 1, {}},
            {"file record names diagnostics", p, {}, fileline + "  $\n", {},
             "\"main.c 12:00:00\", line 1: ****  bad character ****\n  $\n  ^\n" + failtail +
             "errors in compilation : 1\n", "", 1, {}},
            {"file end record", p, {}, "#8\ninc.h\nx\n$\n", {},
             "\"inc.h\", line 1: ****  bad character ****\n$\n^\n" + failtail +
             "errors in compilation : 1\n", "", 1, {}},
            {"caret keeps tabs", p, {}, "\t \t$\n", {},
             "\"\", line 1: ****  bad character ****\n\t \t$\n\t \t^\n" + failtail +
             "errors in compilation : 1\n", "", 1, {}},
            {"asm star line unchanged", p, {}, "#2\n* a `b` c\n", {}, "* a `b` c\n ends\n", "", 0, {}},
            {"asm backquote in quotes", p, {}, "#2\n dc.b \"`x`\",'`'\n", {},
             " dc.b \"`x`\",'`'\n ends\n", "", 0, {}},
            {"asm unknown tag path", p, {}, "#2\n move.l `nosuch`(a0),d0\n", {},
             " move.l 0(a0),d0\n ends\n", "", 0, {}},
            {"asm record counts a line", p, {}, "#2\n nop\n$\n", {},
             " nop\n\"\", line 2: ****  bad character ****\n$\n^\n" + failtail +
             "errors in compilation : 1\n", "", 1, {}},
            {"comment record keeps the line", p, {}, "#6\nc\n$\n", {},
             "* c\n\"\", line 1: ****  bad character ****\n$\n^\n" + failtail +
             "errors in compilation : 1\n", "", 1, {}},
            {"last line without newline", p, {}, "#6\nc\n$", {}, "* c\n ends\n", "", 0, {}},
            {"file names are cut to 127", p, {}, "#7\n" + std::string(200, 'n') + "\nx\n$\n", {},
             "\"" + std::string(127, 'n') + "\", line 1: ****  bad character ****\n$\n^\n" + failtail +
             "errors in compilation : 1\n", "", 1, {}},
        };
        // A quoted run cut off by the line's end: the 68000 build closes it.
        cases.push_back({"asm open quote", p, {}, "#2\n dc.b \"ab`\n", {},
                         p == "kcc020" ? " dc.b \"ab`\n ends\n" : " dc.b \"ab`\"\n ends\n", "", 0, {}});
        for (auto &c : cases) {
            c.name = p + ": " + c.name;
            checkclean(c);
        }
    }
}

// The module record comes first so that assembly text is already under way when the fatal record
// stops the run. With -o the diagnostic still goes to standard output, while the psect and fail
// lines belong to the assembly file and vanish with it.
TEST(KccRecords, FatalRecordRemovesOutputFile)
{
    for (std::string p : builds)
        checkclean({p + ": fatal record with -o", p, {"-o=out.a"}, "#P\nm\n1\n#1\nsrc\n4\n0\nstop\n", {},
                    " : line 4 **** stop ****\nsrc\n^\n", "", 1, {}});
}

// Thirty errors are reported and the run still reaches its normal ending; the thirty-first is
// printed and then stops the compiler.
TEST(KccDiagnostics, ErrorLimit)
{
    std::string thirty, thirtyone;
    std::string expect30;
    // Each $ line yields one diagnostic whose line number equals i, so input and expected text
    // grow together.
    for (int i = 1; i <= 31; i++) {
        std::string diag = "\"\", line " + std::to_string(i) + ": ****  bad character ****\n$\n^\n";
        // The thirty-first diagnostic stays out of expect30 because the abort text follows it
        // directly; it is spelled out in last below.
        if (i <= 30) {
            thirty += "$\n";
            expect30 += diag;
        }
        thirtyone += "$\n";
    }
    for (std::string p : builds) {
        checkclean({p + ": thirty errors", p, {}, thirty, {}, expect30 + failtail +
                    "errors in compilation : 30\n", "", 1, {}});
        ktest::tempdir dir;
        // A comment record follows the last error, so input is still waiting when the run stops.
        ktest::runresult r = ktest::run(p, {"-o=out.a"}, thirtyone + "#6\nmore\n", dir.path, 20);
        std::string last = "\"\", line 31: ****  bad character ****\n$\n^\ntoo many errors - ABORT";
        // The output ends right after ABORT, without a newline, because the fail line goes to the
        // assembly stream, which is out.a here.
        EXPECT_EQ(r.out, expect30 + last) << p;
        EXPECT_NE(r.status, 0) << p;
        EXPECT_FALSE(r.signaled) << p;
        EXPECT_EQ(dir.list(), std::vector<std::string>{}) << p << ": the failed output stays";

        // Without -o both streams share standard output, so the fail line now shows after ABORT.
        // There is still no " ends" line and no error count.
        r = ktest::run(p, {}, thirtyone, dir.path, 20);
        EXPECT_EQ(r.out, expect30 + last + "\n fail source errors\n") << p;
        EXPECT_NE(r.status, 0) << p;
    }
}

TEST(KccDiagnostics, LongLines)
{
    // A line of any length is read whole; the caret column is kept in 16 bits.
    std::string blanks(70000, ' ');
    // The printed caret column is the real one modulo 65536: 70000 blanks before the $ give 70000
    // - 65536 = 4464 blanks before the caret.
    std::string caret(70000 - 65536, ' ');
    std::string text(70000, 'a');
    for (std::string p : builds) {
        checkclean({p + ": long comment", p, {}, "#6\n" + text + "\n", {}, "* " + text + "\n ends\n", "", 0, {}});
        // The unknown name in backquotes turns into 0, so the line is rewritten rather than
        // copied, and the 70000 letters after it must still come through whole.
        checkclean({p + ": long asm", p, {}, "#2\n dc.b `x`," + text + "\n", {},
                    " dc.b 0," + text + "\n ends\n", "", 0, {}});
        // The source line is echoed at full length; only the caret below it wraps.
        checkclean({p + ": long C line", p, {}, blanks + "$\n", {},
                    "\"\", line 1: ****  bad character ****\n" + blanks + "$\n" + caret + "^\n" +
                    failtail + "errors in compilation : 1\n", "", 1, {}});
        // Longer than the 127 characters kept of a name in a file record, to show that the input
        // path is not cut that way.
        std::string dir(200, 'd');
        checkclean({p + ": 200-character folder", p, {dir + "/x.i"}, "", {{dir + "/x.i", "#P\nm\n1\n"}},
                    " psect m,0,0,1,0,0\n nam m\n ends\n", "", 0, {}});
    }
}

TEST(KccDiagnostics, WriteFailureAtClose)
{
    // The output is small enough to stay in the stream's buffer until the
    // close, where the full disk shows.
    for (std::string p : builds) {
        ktest::tempdir dir;
        // /dev/full opens normally but fails every write for lack of space, so the error can
        // appear only once the buffer is flushed.
        ktest::runresult r = ktest::run(p, {"-o=/dev/full"}, "#P\nm\n1\n", dir.path, 20);
        EXPECT_NE(r.status, 0) << p;
        EXPECT_FALSE(r.signaled) << p;
        // Searched for rather than compared whole, so other text around the message does not
        // matter.
        EXPECT_NE(r.out.find("****  error writing assembly code file ****"), std::string::npos) << r.out;
    }
}

// The parent holds the write end of a pipe open, so the child blocks reading standard input
// instead of seeing its end. The interrupt then arrives with out.a already created, and the test
// expects a failing exit and an empty folder.
TEST(KccDiagnostics, InterruptRemovesOutput)
{
    // The compiler waits for more input when the interrupt comes.
    for (std::string p : builds) {
        ktest::tempdir dir;
        int in[2];
        ASSERT_EQ(pipe(in), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child makes the pipe its standard input and closes both original descriptors; a
        // write end left open here would keep the pipe from ever reaching its end.
        if (pid == 0) {
            dup2(in[0], 0);
            close(in[0]);
            close(in[1]);
            // _exit, not exit, so the forked copy does not flush the test program's buffers or run
            // its exit handlers.
            if (chdir(dir.path.c_str()) != 0)
                _exit(126);
            std::string path = ktest::binpath(p);
            execl(path.c_str(), path.c_str(), "-o=out.a", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(in[0]);
        const char head[] = "#P\nm\n1\n";
        // One is taken off the size to leave out the string's terminating null.
        ASSERT_EQ(write(in[1], head, sizeof head - 1), ssize_t(sizeof head - 1));
        // Waits at most 200 * 10 ms = 2 seconds for the output file; a signal sent before it
        // exists would prove nothing about its removal.
        for (int i = 0; i < 200 && !dir.exists("out.a"); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Gives the compiler time to get from creating the file to waiting for input.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(pid, SIGINT);
        int st = 0;
        waitpid(pid, &st, 0);
        // Closed only after the wait: closing it earlier would give the compiler the end of its
        // input and could let it finish normally.
        close(in[1]);
        // False if the signal's default action killed the process, so this shows that the
        // interrupt was caught.
        EXPECT_TRUE(WIFEXITED(st)) << p << ": ends by its handler";
        EXPECT_NE(WEXITSTATUS(st), 0) << p;
        EXPECT_EQ(dir.list(), std::vector<std::string>{}) << p;
    }
}

} // namespace

TEST(KccDiagnostics, AbsurdNesting)
{
    // Nesting and chains far past anything written by hand draw one
    // diagnostic and a failed run, never a crash; depths that real code
    // reaches still compile.
    auto rep = [](const std::string &s, int n) {
        std::string r;
        for (int i = 0; i < n; i++)
            r += s;
        return r;
    };
    // The last character of expect chooses the check. Text ending in a newline is assembly output
    // that must appear with status 0; other text is a diagnostic, without its stars, that must
    // appear exactly once with status 1.
    struct row {
        std::string what, line, expect;
    };
    // Blocks and struct bodies use 100 in their fair rows instead of 500.
    const int deep = 100000, fair = 500;
    // The fair results can be worked out by hand: the sum is 1 + 2 * 500 = 1001, and 500 minus
    // signs cancel in pairs to leave 3. The blank in "- " keeps two signs from joining into a
    // decrement. The struct row opens 100 bodies and closes 99 as members and one as s, with a
    // single int inside, hence size 4.
    std::vector<row> rows = {
        {"parentheses", "int x = " + rep("(", deep) + "1" + rep(")", deep) + ";", "expression too complex"},
        {"a chain of sums", "int x = 1" + rep("+1", deep) + ";", "expression too complex"},
        {"a chain of conditionals", "int x = 1" + rep("?1:1", deep) + ";", "expression too complex"},
        {"unary operators", "int x = " + rep("- ", deep) + "1;", "expression too complex"},
        {"casts", "int x = " + rep("(int)", deep) + "1;", "expression too complex"},
        {"arguments", "int x = sizeof f(1" + rep(",1", deep) + ");", "expression too complex"},
        {"indexes", "int *p; int x = p" + rep("[0]", deep) + ";", "expression too complex"},
        {"declarator parentheses", "int " + rep("(", deep) + "x" + rep(")", deep) + ";", "illegal type combination"},
        {"struct bodies", rep("struct {", deep) + "int x;", "illegal type combination"},
        {"blocks", "void f() " + rep("{", deep) + rep("}", deep), "too many braces"},
        {"fair parentheses", "int x = " + rep("(", fair) + "7" + rep(")", fair) + ";", "x:  dc.l 7\n"},
        {"fair sum", "int x = 1" + rep("+2", fair) + ";", "x:  dc.l " + std::to_string(1 + 2 * fair) + "\n"},
        {"fair unary", "int x = " + rep("- ", fair) + "3;", "x:  dc.l 3\n"},
        {"fair declarator", "int " + rep("(", fair) + "x" + rep(")", fair) + ";", "x:  ds.l 1\n"},
        {"fair blocks", "void f() " + rep("{", 100) + rep("}", 100) + " int z = 5;", "z:  dc.l 5\n"},
        {"fair struct bodies", rep("struct {", 100) + "int x;" + rep("} a;", 99) + "} s; int z = sizeof s;", "z:  dc.l 4\n"},
    };
    for (std::string p : builds) {
        for (const row &c : rows) {
            ktest::tempdir dir;
            ktest::runresult r = ktest::run(p, {}, "#P\nm\n1\n" + c.line + "\n", dir.path, 20);
            EXPECT_FALSE(r.signaled) << p << ": " << c.what;
            if (c.expect.back() == '\n') {
                EXPECT_EQ(r.status, 0) << p << ": " << c.what;
                EXPECT_NE(r.out.find(c.expect), std::string::npos) << p << ": " << c.what;
                continue;
            }
            EXPECT_EQ(r.status, 1) << p << ": " << c.what;
            std::string msg = "****  " + c.expect + " ****\n";
            size_t at = r.out.find(msg);
            // Only the first 300 characters are shown on failure, since the echoed source line can
            // run to hundreds of thousands.
            EXPECT_NE(at, std::string::npos) << p << ": " << c.what << "\n" << r.out.substr(0, 300);
            // Without a first match, at + 1 would wrap round to 0 and the second search would mean
            // nothing.
            if (at != std::string::npos) {
                EXPECT_EQ(r.out.find(msg, at + 1), std::string::npos) << p << ": " << c.what << " reported once";
            }
        }
    }
}
