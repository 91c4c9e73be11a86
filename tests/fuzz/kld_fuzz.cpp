// The linker's input: two object files, a library and a -z file of
// further names and options, under an option set that the first byte
// chooses. A clean run that writes a memory module must leave one that
// passes its own checks.
#include "harness.h"
#include "kld.h"
#include "modwriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const std::vector<std::vector<std::string>> optsets = {
        {}, {"-a"}, {"-r=400"}, {"-a", "-g"}, {"-ar"}, {"-m", "-s"}, {"-s", "-w", "-j", "-a"},
        {"-n=named", "-e=7", "-p=555"}, {"-M=4K", "-S"}, {"-g", "-E=3"}, {"-z=d.z"},
    };
    kfuzz::input in = kfuzz::split(data, size, 4);
    in.parts.resize(4);
    std::vector<std::string> args = optsets[in.choice % optsets.size()];
    args.insert(args.end(), {"-o=out", "a.r", "b.r", "-l=c.l"});
    int status = kfuzz::run(kld::kldmain, "kld", args,
                            {{"a.r", in.parts[0]}, {"b.r", in.parts[1]}, {"c.l", in.parts[2]}, {"d.z", in.parts[3]}});
    bool raw = false;
    for (auto &a : args)
        raw |= a.rfind("-r", 0) == 0 || a.rfind("-ar", 0) == 0;
    if (status == 0 && !raw) {
        // A -z file may ask for raw output too; only its module form is checked.
        std::string mod = kfuzz::output("out");
        if (in.parts[3].find("-r") == std::string::npos && !ktest::validmodule(mod))
            kfuzz::fault("a clean run wrote a module that fails its own checks");
    }
    return 0;
}
