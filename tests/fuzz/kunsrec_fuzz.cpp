// kunsrec's input: S-records, from a file into a file or from standard
// input to standard output as the first byte's low bit chooses. With its next bit set the rest of the
// input is data instead: written as S-records of one of the three
// address widths by the rules ksrec follows, it must come back byte for
// byte.
#include "harness.h"
#include "kunsrec.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string srecords(const std::string &data, int type)
{
    std::string out = "S0030000FC\n";
    char buf[16];
    std::uint32_t addr = 0;
    for (std::size_t at = 0; at < data.size(); at += 32) {
        std::size_t n = std::min<std::size_t>(32, data.size() - at);
        unsigned count = static_cast<unsigned>(n) + static_cast<unsigned>(type) + 2;
        unsigned sum = count;
        std::snprintf(buf, sizeof buf, "S%d%02X", type, count);
        out += buf;
        for (int k = type; k >= 0; --k) {
            unsigned b = (addr >> (8 * k)) & 0xFF;
            sum += b;
            std::snprintf(buf, sizeof buf, "%02X", b);
            out += buf;
        }
        for (std::size_t i = 0; i < n; ++i) {
            unsigned b = static_cast<unsigned char>(data[at + i]);
            sum += b;
            std::snprintf(buf, sizeof buf, "%02X", b);
            out += buf;
        }
        std::snprintf(buf, sizeof buf, "%02X\n", ~sum & 0xFF);
        out += buf;
        addr += static_cast<std::uint32_t>(n);
    }
    static const char *const ends[] = {"S9030000FC\n", "S804000000FB\n", "S70500000000FA\n"};
    return out + ends[type - 1];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    kfuzz::input in = kfuzz::split(data, size, 1);
    const bool roundtrip = in.choice & 2;
    std::string text = roundtrip ? srecords(in.parts[0], 1 + static_cast<int>(in.choice >> 2) % 3) : in.parts[0];
    int status;
    if (in.choice & 1)
        status = kfuzz::run(kunsrec::main, "kunsrec", {}, {{"t.s", text}}, "t.s", "out");
    else
        status = kfuzz::run(kunsrec::main, "kunsrec", {"t.s", "out"}, {{"t.s", text}});
    if (roundtrip && (status != 0 || kfuzz::output("out") != in.parts[0]))
        kfuzz::fault("S-records of the data did not convert back to the same bytes");
    return 0;
}
