// kmend's input: a file of memory modules and a -z list of names, under
// an option set that the first byte chooses; its top bit makes the first
// module's parity and CRC right first, so the checks behind them are
// reached too.
#include "harness.h"
#include "kmend.h"
#include "modfix.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const std::vector<std::vector<std::string>> optsets = {
        {"m"}, {"-u", "m"}, {"-ua=8001", "m"}, {"-uo=1.2", "m", "-up=777"}, {"-ub", "m"}, {"-z=l"}, {"-uz=l", "m"},
    };
    kfuzz::input in = kfuzz::split(data, size, 2);
    in.parts.resize(2);
    if (in.choice & 0x80)
        kfuzz::fixmodule(in.parts[0]);
    kfuzz::run(kmend::main, "kmend", optsets[(in.choice & 0x7F) % optsets.size()], {{"m", in.parts[0]}, {"l", in.parts[1]}});
    return 0;
}
