// zrun's loader: the checks of a memory module and the data area image
// built from a module that passes them. Both are plain functions of the
// file's bytes, so they run in this process. The first byte's low bit
// makes the module's parity and CRC right first.
#include "harness.h"
#include "modfix.h"
#include "zrun.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    kfuzz::input in = kfuzz::split(data, size, 1);
    if (in.choice & 1)
        kfuzz::fixmodule(in.parts[0]);
    zrun::module m;
    if (zrun::checkmodule(in.parts[0], m).empty()) {
        std::string image = zrun::dataimage(m, zrun::modbase, zrun::dataend - m.datasize);
        if (image.size() != m.datasize)
            __builtin_trap();
    }
    return 0;
}
