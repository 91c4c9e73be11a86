#include "reference.h"

#include <unistd.h>

namespace ztest {

namespace {

const char *const gcc = "/usr/bin/m68k-linux-gnu-gcc";
const char *const qemu = "/usr/bin/qemu-m68k";

// No C library: write and exit are Linux system calls (trap #0 with the
// call number in d0 and the arguments from d1 up), and _start hands main's
// result to exit as the stand-in's start-up does.
const char *const prelude = R"(
int write(path, buf, n) int path; char *buf; int n;
{
    register long d0 __asm__("d0") = 4;
    register long d1 __asm__("d1") = path;
    register long d2 __asm__("d2") = (long)buf;
    register long d3 __asm__("d3") = n;
    __asm__ volatile("trap #0" : "+d"(d0) : "d"(d1), "d"(d2), "d"(d3) : "memory");
    return d0;
}
void exit(status) int status;
{
    register long d0 __asm__("d0") = 1;
    register long d1 __asm__("d1") = status;
    for (;;)
        __asm__ volatile("trap #0" : : "d"(d0), "d"(d1));
}
int main();
void _start() { exit(main()); }
)";

} // namespace

std::string refmissing()
{
    std::string why;
    if (access(gcc, X_OK) != 0)
        why = std::string(gcc) + " (gcc-m68k-linux-gnu)";
    if (access(qemu, X_OK) != 0)
        why += (why.empty() ? "" : " and ") + std::string(qemu) + " (qemu-user)";
    return why.empty() ? "" : "the reference needs " + why;
}

refrun runref(const std::string &csrc, bool m68000)
{
    refrun r;
    ktest::tempdir dir;
    dir.write("prelude.c", prelude);
    dir.write("t.c", csrc);
    // -w: K&R text draws warnings that say nothing here. -fno-builtin keeps
    // gcc from reading write and exit as the library's.
    auto cc = ktest::run(gcc,
                         {"-std=gnu89", "-O0", "-w", "-fno-builtin", "-ffreestanding", "-static", "-nostdlib",
                          m68000 ? "-m68000" : "-m68020", "-o", "prog", "prelude.c", "t.c", "-lgcc"},
                         "", dir.path, 120);
    r.log = cc.out + cc.err;
    r.built = cc.status == 0;
    if (r.built)
        r.run = ktest::run(qemu, {"./prog"}, "", dir.path, 60);
    return r;
}

} // namespace ztest
