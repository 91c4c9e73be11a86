// kmend's input: a file of memory modules and a -z list of names, under
// an option set that the first byte chooses; its top bit makes the first
// module's parity and CRC right first, so the checks behind them are
// reached too. A clean update of a file that holds one whole module
// must leave a module that passes its own checks.
#include "harness.h"
#include "kmend.h"
#include "modfix.h"
#include "modwriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const std::vector<std::vector<std::string>> optsets = {
        {"m"}, {"-u", "m"}, {"-ua=8001", "m"}, {"-uo=1.2", "m", "-up=777"}, {"-ub", "m"}, {"-z=l"}, {"-uz=l", "m"},
    };
    kfuzz::input in = kfuzz::split(data, size, 2);
    in.parts.resize(2);
    if (in.choice & 0x80)
        kfuzz::fixmodule(in.parts[0]);
    const std::size_t set = (in.choice & 0x7F) % optsets.size();
    int status = kfuzz::run(kmend::main, "kmend", optsets[set], {{"m", in.parts[0]}, {"l", in.parts[1]}});
    const std::string &m = in.parts[0];
    if (set == 1 && status == 0 && m.size() >= 72 && m.size() % 2 == 0 && m[0] == '\x4a' && m[1] == '\xfc') {
        std::uint32_t modsize = 0;
        for (int i = 4; i < 8; ++i)
            modsize = modsize << 8 | static_cast<unsigned char>(m[i]);
        // An odd length draws a warning and leaves the last byte out of the CRC.
        if (modsize == m.size() && !ktest::validmodule(kfuzz::output("m")))
            kfuzz::fault("kmend -u left a module that fails its own checks");
    }
    return 0;
}
