// kunsrec's input: S-records, from a file or from standard input as the
// first byte chooses.
#include "harness.h"
#include "kunsrec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    kfuzz::input in = kfuzz::split(data, size, 1);
    if (in.choice & 1)
        kfuzz::run(kunsrec::main, "kunsrec", {"-", "out"}, {{"t.s", in.parts[0]}}, "t.s");
    else
        kfuzz::run(kunsrec::main, "kunsrec", {"t.s", "out"}, {{"t.s", in.parts[0]}});
    return 0;
}
